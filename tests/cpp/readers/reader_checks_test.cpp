/*
 * Tests the shared reader checks. parse_labelled_json and parse_project_settings_config wrap
 * nlohmann parse errors in SourceMaterialSlotsError, prefixed with a label. The required and
 * optional member accessors name the failing path in their messages, and optional_text_at reads
 * slot arrays. The tinyxml2 helpers parse a member and compare element names with or without a
 * namespace prefix.
 */
#include <limits>
#include <string>

#include "readers/reader_checks.hpp"
#include "readers/source_material_slots_error.hpp"
#include "test_support.hpp"

namespace {

using namespace vornix::detail;
using vornix::SourceMaterialSlotsError;
using nlohmann::json;

TEST(ReaderParse, LabelledJsonKeepsTheLastRepeatAndAnyRoot) {
    // Duplicate keys keep the last value, and any root is accepted, including an array or a
    // number.
    EXPECT_EQ(parse_labelled_json(R"({"a":1,"a":2})", "target data"), json({{"a", 2}}));
    EXPECT_EQ(parse_labelled_json("[1,2]", "target data"), json({1, 2}));
    EXPECT_EQ(parse_labelled_json(" 7 ", "target data"), json(7));
}

TEST(ReaderParse, LabelledJsonRefusesWhatDoesNotParse) {
    // Empty text, truncated or trailing input, comments, out-of-range numbers, an embedded NUL,
    // 600 levels of nesting and a string with an invalid byte all fail. The message keeps
    // nlohmann's own text after the label.
    for (const std::string text : {std::string(), std::string("{"), std::string("{} x"), std::string("{/*c*/}"),
                                   std::string("[1e999]"), std::string("{\"a\":1}\0", 8), std::string(600, '['),
                                   std::string("\"\xff\"")}) {
        EXPECT_THROW_PREFIX(parse_labelled_json(text, "project settings"), SourceMaterialSlotsError,
                            "project settings is invalid JSON: [json.exception.");
    }
}

TEST(ReaderParse, ProjectSettingsMustBeAnObject) {
    // The config must parse as an object; both failures are labelled with the config's path.
    EXPECT_EQ(parse_project_settings_config("{}"), json::object());
    EXPECT_THROW_MESSAGE(parse_project_settings_config("[]"), SourceMaterialSlotsError,
                         "Metadata/project_settings.config must be a JSON object");
    EXPECT_THROW_PREFIX(parse_project_settings_config("{"), SourceMaterialSlotsError,
                        "Metadata/project_settings.config is invalid JSON: ");
}

TEST(ReaderChecks, RequiredObjectMember) {
    const json target = {{"package_dialect", {{"a", 1}}}, {"text", "x"}};
    // The accessor returns a reference to the member itself, checked by address. A non-object
    // member, a missing member and a non-object parent all give the same message.
    EXPECT_EQ(&required_object_member(target, "package_dialect", "target"), &target.at("package_dialect"));
    EXPECT_THROW_MESSAGE(required_object_member(target, "text", "target"), SourceMaterialSlotsError,
                         "target.text must be an object");
    EXPECT_THROW_MESSAGE(required_object_member(target, "missing", "target"), SourceMaterialSlotsError,
                         "target.missing must be an object");
    EXPECT_THROW_MESSAGE(required_object_member(json::array(), "package_dialect", "target"), SourceMaterialSlotsError,
                         "target.package_dialect must be an object");
}

TEST(ReaderChecks, RequiredTextMember) {
    const json contract = {{"blank", " "}, {"empty", ""}, {"number", 3}, {"null", nullptr}};
    // Any string with at least one character passes, even a blank one. Empty, non-string, null and
    // missing members, and a non-object parent, are refused.
    EXPECT_EQ(required_text_member(contract, "blank", "target.target_contract"), " ");
    for (const char* key : {"empty", "number", "null", "missing"}) {
        EXPECT_THROW_MESSAGE(required_text_member(contract, key, "target.target_contract"), SourceMaterialSlotsError,
                             "target.target_contract." + std::string(key) + " must be non-empty text");
    }
    EXPECT_THROW_MESSAGE(required_text_member(json("x"), "slicer_id", "c"), SourceMaterialSlotsError,
                         "c.slicer_id must be non-empty text");
}

TEST(ReaderChecks, OptionalArrayMember) {
    const json project = {{"list", {1, "a"}}, {"null", nullptr}, {"text", "x"}, {"object", json::object()}};
    // Null, a missing member or a non-object parent gives an empty array, while a member of
    // another type throws; the message always uses the project_settings label.
    EXPECT_EQ(optional_array_member(project, "list"), json({1, "a"}));
    EXPECT_EQ(optional_array_member(project, "null"), json::array());
    EXPECT_EQ(optional_array_member(project, "missing"), json::array());
    EXPECT_EQ(optional_array_member(json(5), "list"), json::array());
    EXPECT_THROW_MESSAGE(optional_array_member(project, "text"), SourceMaterialSlotsError,
                         "project_settings.text must be an array");
    EXPECT_THROW_MESSAGE(optional_array_member(project, "object"), SourceMaterialSlotsError,
                         "project_settings.object must be an array");
}

TEST(ReaderChecks, OptionalTextAtAnIndex) {
    const json slots = json::parse(R"([null,"","#FF0000",7,false,[1,"b"]," "])");
    // Null, empty strings, indexes past the end (even the largest 64-bit value) and a non-array
    // give nullopt. Strings come back unquoted, and any other value comes back as its compact JSON
    // dump.
    EXPECT_EQ(optional_text_at(slots, 0), std::nullopt);
    EXPECT_EQ(optional_text_at(slots, 1), std::nullopt);
    EXPECT_EQ(optional_text_at(slots, 2), "#FF0000");
    EXPECT_EQ(optional_text_at(slots, 3), "7");
    EXPECT_EQ(optional_text_at(slots, 4), "false");
    EXPECT_EQ(optional_text_at(slots, 5), "[1,\"b\"]");
    EXPECT_EQ(optional_text_at(slots, 6), " ");
    EXPECT_EQ(optional_text_at(slots, 7), std::nullopt);
    EXPECT_EQ(optional_text_at(slots, std::numeric_limits<std::uint64_t>::max()), std::nullopt);
    EXPECT_EQ(optional_text_at(json("abc"), 0), std::nullopt);
}

TEST(ReaderXml, ElementNamesLocalAndExact) {
    tinyxml2::XMLDocument document;
    // The local name drops a namespace prefix and the exact name keeps it; the element named a:b:
    // has an empty local name.
    ASSERT_TRUE(parse_xml_member(document, R"(<p:part xmlns:p="u"><object/><a:b:/></p:part>)"));
    const tinyxml2::XMLElement& root = *document.RootElement();
    EXPECT_TRUE(has_local_name(root, "part"));
    EXPECT_FALSE(has_exact_name(root, "part"));
    EXPECT_TRUE(has_exact_name(root, "p:part"));
    const tinyxml2::XMLElement& object = *root.FirstChildElement();
    EXPECT_TRUE(has_local_name(object, "object"));
    EXPECT_TRUE(has_exact_name(object, "object"));
    EXPECT_EQ(xml_local_name(*object.NextSiblingElement()), "");
}

TEST(ReaderXml, MalformedMembers) {
    // Empty text, a declaration with no element, an unclosed tag, an embedded NUL and a character
    // reference to zero are all refused.
    for (const std::string text : {std::string(), std::string("<?xml version=\"1.0\"?>"), std::string("<a>"),
                                   std::string("<a>\0</a>", 8), std::string("<a>&#0;</a>")}) {
        tinyxml2::XMLDocument document;
        EXPECT_FALSE(parse_xml_member(document, text)) << text;
    }
    tinyxml2::XMLDocument document;
    // The 24-character view ends at the closing tag, so the trailing text is never parsed. The
    // entity in the attribute is decoded, and the element text keeps its surrounding spaces.
    ASSERT_TRUE(parse_xml_member(document, std::string_view("<a v=\"x &amp; y\"> t </a>trailing", 24)));
    EXPECT_STREQ(document.RootElement()->Attribute("v"), "x & y");
    EXPECT_STREQ(document.RootElement()->GetText(), " t ");
}

}  // namespace
