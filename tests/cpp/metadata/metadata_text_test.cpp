/*
 * Tests the text helpers used when writing package metadata. validate_relative_resource_path
 * checks resource paths. validate_xml_text checks UTF-8 bytes for characters allowed in XML 1.0
 * and reports the byte offset of the first bad one. parse_finite_number_list and
 * format_finite_number read and write whitespace-separated numbers. print_xml_document serializes
 * a tinyxml2 document, writing whitespace in attribute values as character references while
 * leaving comments, CDATA, processing instructions and DOCTYPE text as they were.
 */
#include <clocale>
#include <limits>
#include <string>

#include <tinyxml2.h>

#include "metadata/metadata_components_error.hpp"
#include "metadata/metadata_text.hpp"
#include "test_support.hpp"

namespace {

using namespace vornix::detail;
using vornix::MetadataComponentsError;

TEST(MetadataText, RelativeResourcePaths) {
    // Accepted forms include "." segments, empty segments from doubled or trailing slashes, and
    // the single letter "C", which is accepted because no colon follows it.
    for (const char* good : {"Metadata/model_settings.config", "a/./b", "a//b", "./a", "C", "a/"}) {
        EXPECT_NO_THROW(validate_relative_resource_path(good, "P")) << good;
    }
    // An empty path, a leading slash, a drive-style "C:" prefix, a backslash and an embedded NUL
    // all share one message. The NUL case is built with an explicit length so the byte survives.
    for (const std::string bad : {std::string(), std::string("/a"), std::string("C:a"), std::string("a\\b"),
                                  std::string("a\0b", 3)}) {
        EXPECT_THROW_MESSAGE(validate_relative_resource_path(bad, "P"), MetadataComponentsError,
                             "P must be a non-empty relative resource path");
    }
    // A ".." segment is refused wherever it appears, with a different message from the malformed
    // cases above.
    for (const char* bad : {"a/../b", "..", "a/.."}) {
        EXPECT_THROW_MESSAGE(validate_relative_resource_path(bad, "P"), MetadataComponentsError,
                             "P must not contain a parent directory segment");
    }
}

TEST(MetadataText, XmlCharacters) {
    // Tab, line feed and carriage return are accepted, and so is byte 0x7f, even though the other
    // control bytes below 0x20 are refused.
    EXPECT_NO_THROW(validate_xml_text("a\tb\nc\rd\x7f", "X"));
    EXPECT_NO_THROW(validate_xml_text("\xF4\x8F\xBF\xBF \xEF\xBF\xBD \xC3\xA9", "X"));  // U+10FFFF, U+FFFD, é
    // Each offset is the byte index where the first rejected sequence begins, not where its bad
    // byte lies. For example, in "abc\xE2" the incomplete sequence starts at index 3, and in "x"
    // followed by U+FFFE the offset is 1. The entries without a note are also refused at offset 0.
    const struct {
        std::string text;
        std::size_t offset;
    } bad[] = {
        {std::string("abc\x01"), 3},      {std::string("ab\0", 3), 2},   {"x\xEF\xBF\xBE", 1},  // U+FFFE
        {"\xED\xA0\x80", 0},  // surrogate
        {"ab\xC0\x80", 2},    // overlong
        {"abc\xE2", 3},       // cut off
        {"\xF4\x90\x80\x80", 0}, {"\xF5\x80\x80\x80", 0}, {"\xE0\x9F\xBF", 0}, {"\x80", 0},
    };
    for (const auto& entry : bad) {
        EXPECT_THROW_MESSAGE(validate_xml_text(entry.text, "X"), MetadataComponentsError,
                             "X contains an invalid XML 1.0 character at byte " + std::to_string(entry.offset));
    }
}

TEST(MetadataText, NumberLists) {
    // Spaces, tabs and newlines all act as separators, and whitespace at either end is ignored.
    EXPECT_NO_THROW(parse_finite_number_list(" 1\t2\n3 ", 3, "N"));
    // "1,2,3" fails on the count rather than as a bad value, so commas are not separators. An
    // empty string yields zero values.
    for (const char* wrong_count : {"1 2", "", "1,2,3", "1 2 3 4"}) {
        EXPECT_THROW_MESSAGE(parse_finite_number_list(wrong_count, 3, "N"), MetadataComponentsError,
                             "N must contain exactly 3 finite numeric values");
    }
    // The position in the message is the zero-based token index, so "x" as the second token is
    // reported at 1.
    EXPECT_THROW_MESSAGE(parse_finite_number_list("1 x 3", 3, "N"), MetadataComponentsError,
                         "N contains an invalid finite numeric value at 1");
    // 1e999 overflows a double, so it is refused as a non-finite value at index 2.
    EXPECT_THROW_MESSAGE(parse_finite_number_list("1 2 1e999", 3, "N"), MetadataComponentsError,
                         "N contains an invalid finite numeric value at 2");
    // The literal is split so that "\x0b" does not swallow the following "2" as another hex digit.
    // A vertical tab is not a separator, so "1\x0b2" is one bad token at index 0.
    EXPECT_THROW_MESSAGE(parse_finite_number_list("1\x0b" "2 3", 2, "N"), MetadataComponentsError,
                         "N contains an invalid finite numeric value at 0");
}

TEST(MetadataText, NumberTextIsClassicWhateverTheLocale) {
    // The current numeric locale is saved so it can be restored afterwards. If the query returns
    // null, "C" is used instead.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string restore = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // may be missing; the check holds either way
    // The expected strings match printf "%.17g" output in the classic locale: 17 significant
    // digits with trailing zeros dropped, a '.' separator, and exponent form below 1e-4 and from
    // 1e17 upward.
    const struct {
        double value;
        const char* text;
    } cases[] = {{1, "1"},
                 {0.5, "0.5"},
                 {0.1, "0.10000000000000001"},
                 {0.3, "0.29999999999999999"},
                 {0.0001, "0.0001"},
                 {1e16, "10000000000000000"},
                 {1e17, "1e+17"},
                 {1e-5, "1.0000000000000001e-05"},
                 {-0.0, "-0"},
                 {-1234.5, "-1234.5"}};
    for (const auto& entry : cases) {
        EXPECT_EQ(format_finite_number("F", entry.value), entry.text);
    }
    // The locale is restored before the remaining checks so the German setting does not leak into
    // later tests.
    std::setlocale(LC_NUMERIC, restore.c_str());
    // Infinity and NaN are both refused with the caller's label, in place of producing text.
    EXPECT_THROW_MESSAGE(format_finite_number("F", std::numeric_limits<double>::infinity()), MetadataComponentsError,
                         "F must be finite");
    EXPECT_THROW_MESSAGE(format_finite_number("F", std::nan("")), MetadataComponentsError, "F must be finite");
}

TEST(MetadataText, PrintedAttributesKeepTabsAndLineBreaks) {
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration(R"(xml version="1.0" encoding="UTF-8")"));
    auto* root = document.NewElement("config");
    document.InsertEndChild(root);
    auto* child = document.NewElement("metadata");
    // The attribute value mixes tab, line feed and carriage return with the characters that need
    // escaping in attributes.
    child->SetAttribute("key", "a\tb\nc\rd'>\"&");
    root->InsertEndChild(child);
    auto* text = document.NewElement("text");
    text->SetText("line\nnext\t>");
    root->InsertEndChild(text);
    // In the attribute, tab, line feed and carriage return become &#x9; &#xA; &#xD;, because XML
    // attribute-value normalization would otherwise turn them into spaces on reading. The same
    // characters stay raw in element text, where only '>' is escaped. Nesting is indented by four
    // spaces.
    EXPECT_EQ(print_xml_document(document),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<config>\n"
              "    <metadata key=\"a&#x9;b&#xA;c&#xD;d&apos;&gt;&quot;&amp;\"/>\n"
              "    <text>line\nnext\t&gt;</text>\n"
              "</config>\n");
    tinyxml2::XMLDocument reread;
    // Parsing the printed text again and reading the attribute back proves the references restore
    // the original bytes exactly.
    ASSERT_EQ(reread.Parse(print_xml_document(document).c_str()), tinyxml2::XML_SUCCESS);
    EXPECT_STREQ(reread.RootElement()->FirstChildElement("metadata")->Attribute("key"), "a\tb\nc\rd'>\"&");
}

// Quotation marks and line breaks in comments, CDATA sections and processing
// instructions belong to no attribute: those units come back unchanged, and
// attributes after them are still written with references.
TEST(MetadataText, PrintedMarkupWithoutAttributesIsUnchanged) {
    const struct {
        const char* source;
        const char* printed;
    } cases[] = {
        {"<c><!-- it's\na note --><a k=\"x&#xA;y\"/></c>",
         "<c>\n    <!-- it's\na note -->\n    <a k=\"x&#xA;y\"/>\n</c>\n"},
        {"<c><t><![CDATA[say \"hi\n' <b x='\t]]></t><a k=\"x&#x9;y\"/></c>",
         "<c>\n    <t><![CDATA[say \"hi\n' <b x='\t]]></t>\n    <a k=\"x&#x9;y\"/>\n</c>\n"},
        // The library takes processing instructions only before the root.
        {"<?pi a='1\n\"?><c><a k=\"x&#xD;y\"/></c>", "<?pi a='1\n\"?>\n<c>\n    <a k=\"x&#xD;y\"/>\n</c>\n"},
        {"<!DOCTYPE c SYSTEM \"it's\n\"><c><a k=\"\n\"/></c>",
         "<!DOCTYPE c SYSTEM \"it's\n\">\n<c>\n    <a k=\"&#xA;\"/>\n</c>\n"},
        // Each unit ends at its own closing, not at another kind's.
        {"<?pi --> <x '\n?><c><!-- ?> <y \"\n--><t><![CDATA[--> ?> <z '\n]]></t><a k=\"\t\"/></c>",
         "<?pi --> <x '\n?>\n<c>\n    <!-- ?> <y \"\n-->\n    <t><![CDATA[--> ?> <z '\n]]></t>\n    <a k=\"&#x9;\"/>\n</c>\n"},
    };
    // Each source is parsed and printed again. The expected output differs from the source only in
    // line breaks, indentation and attribute references.
    for (const auto& entry : cases) {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(entry.source), tinyxml2::XML_SUCCESS) << entry.source;
        EXPECT_EQ(print_xml_document(document), entry.printed) << entry.source;
    }
}

}  // namespace
