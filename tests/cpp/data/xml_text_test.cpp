#include "data/xml_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace vornix::detail {
namespace {

bool parses(const std::string& text) {
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    return parse_xml_text(document, text);
}

TEST(ParseXmlText, RefusesWhatTheLibraryWouldCutShortOrDecodeToNonUtf8) {
    EXPECT_TRUE(parses("<a v=\"&#x41;&#10;\">&#233;&#x10FFFF;</a>"));
    // Byte or reference that would end the value early, however it is spelled.
    EXPECT_FALSE(parses(std::string("<a>1</a>\0<b", 11)));
    EXPECT_FALSE(parses("<a>5&#0;7</a>"));
    EXPECT_FALSE(parses("<a v=\"&#x000;\"/>"));
    EXPECT_FALSE(parses("<a>&#4294967296;</a>"));
    EXPECT_FALSE(parses("<a>&#18446744073709551617;</a>"));
    EXPECT_FALSE(parses("<a>&#xD800;</a>"));
    EXPECT_FALSE(parses("<a>&#x110000;</a>"));
    EXPECT_FALSE(parses("<a>"));
}

TEST(ParseXmlText, RefusesMarkupXmlDoesNotAllowWhereItStands) {
    EXPECT_TRUE(parses("<?xml version=\"1.0\"?><!DOCTYPE a><!-- fine - here --><a><!-- x --><b/></a>"));
    EXPECT_FALSE(parses("<a><b><!-- a -- b --></b></a>"));
    EXPECT_FALSE(parses("<a><!-- ends with ---></a>"));
    EXPECT_FALSE(parses("<a><b/><c><!DOCTYPE x></c></a>"));
}

TEST(ParseXmlText, RefusesNestingBeyondTheLibraryDepth) {
    std::string text;
    for (int level = 0; level < 2 * TINYXML2_MAX_ELEMENT_DEPTH; ++level) {
        text += "<a>";
    }
    for (int level = 0; level < 2 * TINYXML2_MAX_ELEMENT_DEPTH; ++level) {
        text += "</a>";
    }
    EXPECT_FALSE(parses(text));
}

}  // namespace
}  // namespace vornix::detail
