/*
 * Tests the helpers that template import builds on. XML metadata is collected into key/value pairs
 * plus a search text, and guarded XML and JSON parsing maps every failure to the caller's message.
 * Case-insensitive text tests touch only ASCII letters, and target JSON lookups either return a
 * member or throw a message naming the key. The XML tests pin document order, which attribute
 * supplies the key and the value, and the rejection of empty, truncated, malformed-reference,
 * entity-using and very deep input. The JSON test pins that any root type parses and that a
 * duplicate key keeps its last value.
 */
#include "templates/template_metadata.hpp"

#include <string>

#include <gtest/gtest.h>

#include "templates/template_import_error.hpp"
#include "test_support.hpp"

namespace vornix::detail {
namespace {

// Holds both outputs of one collection call. Every collect starts from empty.
struct Collected {
    MetadataPairs pairs;
    std::string search_text;
};

Collected collect(std::string_view xml) {
    Collected collected;
    read_xml_metadata_pairs(xml, collected.pairs, collected.search_text);
    return collected;
}

// Converts to std::pair so EXPECT_EQ can compare and print the result.
std::vector<std::pair<std::string, std::string>> as_pairs(const MetadataPairs& pairs) {
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& pair : pairs) {
        result.emplace_back(pair.key, pair.value);
    }
    return result;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(TemplateMetadataPairs, CollectsMetadataAndHeaderItemsInDocumentOrder) {
    // Only elements named exactly metadata or header_item, with any namespace prefix, are
    // collected. A value attribute wins over text, nested elements follow their parent, and an
    // element with no attributes still adds an empty pair.
    const Collected collected = collect(R"(<model xmlns:v="urn:v">
  <metadata name="Application">BambuStudio-02.08.02.61</metadata>
  <Metadata name="Ignored">upper case</Metadata>
  <metadata_x name="Ignored">other name</metadata_x>
  <resources>
    <object id="1"><v:metadata name="Designer" value="attr wins">text</v:metadata></object>
  </resources>
  <metadata key="outer">
    <metadata name="inner" value="nested"/>
  </metadata>
  <header_item key="X-Key"/>
  <metadata/>
</model>)");
    EXPECT_EQ(as_pairs(collected.pairs), (Pairs{{"Application", "BambuStudio-02.08.02.61"},
                                               {"Designer", "attr wins"},
                                               {"outer", ""},
                                               {"inner", "nested"},
                                               {"X-Key", ""},
                                               {"", ""}}));
    // Each piece is appended after one space, the first included. Element text is searched even
    // when value supplied the pair, and the empty element adds nothing.
    EXPECT_EQ(collected.search_text, " Application BambuStudio-02.08.02.61 Designer attr wins text outer inner nested X-Key");
}

TEST(TemplateMetadataPairs, NameWinsOverKeyAndEveryAttributeValueIsSearchable) {
    // The pair takes name over key, while the search text lists every attribute value in document
    // order and then the text.
    const Collected collected = collect(R"(<config><header_item name="n" key="k" value="1" extra="2">t</header_item></config>)");
    EXPECT_EQ(as_pairs(collected.pairs), (Pairs{{"n", "1"}}));
    EXPECT_EQ(collected.search_text, " n k 1 2 t");
}

TEST(TemplateMetadataPairs, WalkCoversFollowingSiblingsOfTheStartElement) {
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse("<a><metadata name='1'/></a><b><metadata name='2'/></b>"), tinyxml2::XML_SUCCESS);
    Collected collected;
    // Starting at the inner metadata covers only it and its siblings. Starting at a also reaches
    // the sibling b, and a null start adds nothing.
    collect_metadata_pairs(document.FirstChildElement()->FirstChildElement(), collected.pairs, collected.search_text);
    EXPECT_EQ(as_pairs(collected.pairs), (Pairs{{"1", ""}}));
    collected = {};
    collect_metadata_pairs(document.FirstChildElement(), collected.pairs, collected.search_text);
    EXPECT_EQ(as_pairs(collected.pairs), (Pairs{{"1", ""}, {"2", ""}}));
    collect_metadata_pairs(nullptr, collected.pairs, collected.search_text);
    EXPECT_EQ(collected.pairs.size(), 2u);
}

TEST(TemplateMetadataPairs, AbsentMemberCollectsNothing) {
    Collected collected;
    // An absent member leaves both outputs untouched instead of failing.
    read_xml_metadata_pairs(std::nullopt, collected.pairs, collected.search_text);
    EXPECT_TRUE(collected.pairs.empty());
    EXPECT_TRUE(collected.search_text.empty());
}

TEST(TemplateXml, MalformedOrUnsafeTextIsInvalidXml) {
    std::string deep;
    for (int level = 0; level < 100000; ++level) {
        deep += "<metadata>";
    }
    // The rejected cases include empty or whitespace-only text, a declaration without a root, an
    // unclosed element, trailing bytes after a NUL, and character references to forbidden or
    // overflowing code points. They also include deep nesting.
    const std::vector<std::string> cases = {
        "",
        "   ",
        "<?xml version=\"1.0\"?>",
        "<model><metadata></model>",
        std::string("<model><metadata name=\"Application\">BambuStudio</metadata>\0<garbage", 64),
        "<model><metadata name=\"a\" value=\"x&#0;y\"/></model>",
        "<model><metadata name=\"a\">x&#x000;y</metadata></model>",
        "<model><metadata name=\"a\">x&#x;y</metadata></model>",
        "<model><metadata name=\"a\">x&#x100000000;y</metadata></model>",
        "<model><metadata name=\"a\">x&#4294967296;y</metadata></model>",
        "<model><metadata name=\"a\" value=\"x&#xD800;y\"/></model>",
        "<model><metadata name=\"a\">x&#57343;y</metadata></model>",
        deep,
    };
    for (const auto& text : cases) {
        Collected collected;
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_THROW_MESSAGE(read_xml_metadata_pairs(text, collected.pairs, collected.search_text), TemplateImportError,
                             "The 3MF project contains invalid XML");
        // A failed parse leaves pairs empty, so no partial result escapes before the error.
        EXPECT_TRUE(collected.pairs.empty());
    }
}

TEST(TemplateXml, DeclaredEntitiesAreRefusedNotExpanded) {
    Collected collected;
    EXPECT_THROW_MESSAGE(read_xml_metadata_pairs(R"(<!DOCTYPE model [<!ENTITY app "Snapmaker Orca-2.4.0">]>
<model><metadata name="Application">&app;</metadata></model>)",
                                                 collected.pairs, collected.search_text),
                         TemplateImportError, "The 3MF project contains invalid XML");
    EXPECT_TRUE(collected.pairs.empty());
    // A declared but unused entity is allowed, numeric and predefined references still decode to
    // A&B, and the entity's text never reaches the search text.
    const Collected declared_unused = collect(R"(<!DOCTYPE model [<!ENTITY app "Snapmaker Orca-2.4.0">]>
<model><metadata name="b" value="&#65;&amp;&#x42;"/></model>)");
    EXPECT_EQ(as_pairs(declared_unused.pairs), (Pairs{{"b", "A&B"}}));
    EXPECT_EQ(declared_unused.search_text.find("Snapmaker"), std::string::npos);
}

TEST(TemplateXml, NestingUpToTheLibraryLimitParsesPrintsAndClones) {
    std::string text;
    // The library refuses a few levels below its depth constant.
    const int depth = TINYXML2_MAX_ELEMENT_DEPTH - 10;
    for (int level = 0; level < depth; ++level) {
        text += "<metadata name=\"" + std::to_string(level) + "\">";
    }
    for (int level = 0; level < depth; ++level) {
        text += "</metadata>";
    }
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLElement* root = parse_template_xml(document, text, "invalid");
    MetadataPairs pairs;
    std::string search_text;
    collect_metadata_pairs(root, pairs, search_text);
    // One pair per level, with the innermost last, confirms depth-first order at full depth.
    EXPECT_EQ(pairs.size(), static_cast<std::size_t>(depth));
    EXPECT_EQ(pairs.back().key, std::to_string(depth - 1));
    // Printing and deep-cloning check that the document stays usable at this depth. The printer's
    // output is expected to be longer than the input.
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    tinyxml2::XMLDocument copy;
    copy.InsertEndChild(root->DeepClone(&copy));
    EXPECT_GT(printer.CStrSize(), text.size());
}

TEST(TemplateXml, ParseFailureCarriesTheCallersMessage) {
    tinyxml2::XMLDocument document;
    EXPECT_THROW_MESSAGE(parse_template_xml(document, "<config>", "custom message"), TemplateImportError,
                         "custom message");
}

TEST(TemplateText, CaseInsensitiveTestsChangeOnlyAsciiLetters) {
    // Only the ASCII letters are lowered, and every byte above 0x7F passes through unchanged.
    EXPECT_EQ(ascii_lower("BaMbU Studio \xC3\x89\xC0\xFF"), "bambu studio \xC3\x89\xC0\xFF");
    EXPECT_TRUE(contains_ignore_case("made by bAMBU sTUDIO 2", "Bambu Studio"));
    EXPECT_TRUE(contains_ignore_case("anything", ""));
    // A byte above 0x7F never matches a letter in another case.
    EXPECT_FALSE(contains_ignore_case("\xC3\xA9", "\xC3\x89"));
    EXPECT_TRUE(starts_with_ignore_case("ORCASLICER-2.4", "OrcaSlicer-"));
    EXPECT_TRUE(starts_with_ignore_case("ab", ""));
    EXPECT_FALSE(starts_with_ignore_case("ab", "abc"));
    // The value is matched ignoring case but otherwise exactly, so a trailing space fails.
    EXPECT_TRUE(is_elegoo_client_header({"X-BBL-Client-Name", "ELEGOOSLICER"}));
    EXPECT_FALSE(is_elegoo_client_header({"X-BBL-Client-Name", "ElegooSlicer "}));
}

TEST(TemplateJson, AnyRootParsesAndEveryParseFailureTakesTheCallersMessage) {
    // Any root type is accepted, and the duplicate key keeps its last value, 2.
    EXPECT_EQ(parse_template_json("[1,{\"a\":1,\"a\":2}]", "m"), nlohmann::json::parse("[1,{\"a\":2}]"));
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // The inputs fail as empty text, trailing content, an extra brace, a byte that is not valid
    // UTF-8, a number beyond double range, a comment, and a 600-deep array. All of them are
    // expected to raise the caller's message.
    for (const std::string text : {"", "{} x", "{\"a\":1}}", "{\"a\":\"\xFF\"}", "1e999", "// c\n{}", deep.c_str()}) {
        SCOPED_TRACE(text);
        EXPECT_THROW_MESSAGE(parse_template_json(text, "caller message"), TemplateImportError, "caller message");
    }
}

TEST(TemplateTarget, RequiredMembersFailWithTheMissingMessage) {
    // A slicer_id that is a number rather than text, or a container that is not an object, gets
    // the same missing-member message as an absent key.
    const nlohmann::json target = {{"target_contract", {{"slicer_id", 5}, {"name", "x"}}}, {"list", nlohmann::json::array()}};
    EXPECT_EQ(require_target_text(target.at("target_contract"), "name"), "x");
    EXPECT_THROW_MESSAGE(require_target_text(target.at("target_contract"), "slicer_id"), TemplateImportError,
                         "Vornix target is missing slicer_id");
    EXPECT_THROW_MESSAGE(require_target_text(nlohmann::json::array(), "name"), TemplateImportError,
                         "Vornix target is missing name");
    // The address check shows that the helper returns a reference to the member, not a copy.
    EXPECT_EQ(&require_target_object(target, "target_contract"), &target.at("target_contract"));
    EXPECT_THROW_MESSAGE(require_target_object(target, "list"), TemplateImportError, "Vornix target is missing list");
    EXPECT_THROW_MESSAGE(require_target_object(target, "absent"), TemplateImportError,
                         "Vornix target is missing absent");
}

TEST(TemplateTarget, EntriesOfAListTakeObjectsInKeyOrderAndScalarsAsOneEntry) {
    const nlohmann::json object = {{"b", 2}, {"a", 1}};
    // nlohmann::json keeps object keys sorted, so a's value comes first. Null yields no entries, a
    // scalar one, and an array one entry per element.
    const auto entries = target_entries(object);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(*entries[0], 1);
    EXPECT_EQ(*entries[1], 2);
    EXPECT_TRUE(target_entries(nullptr).empty());
    EXPECT_EQ(target_entries(nlohmann::json("x")).size(), 1u);
    EXPECT_EQ(target_entries(nlohmann::json::array({1, 2, 3})).size(), 3u);
}

}  // namespace
}  // namespace vornix::detail
