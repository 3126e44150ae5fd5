/*
 * Tests parse_xml_text, which parses text into a tinyxml2 document and returns false for input it
 * rejects. Rejected input includes embedded NUL bytes and character references to zero, to
 * surrogates, past 0x10FFFF, or without their semicolon. It also includes an '&' that begins no
 * predefined entity, more than 128 attributes on one element, misplaced or malformed comments and
 * DOCTYPE, and nesting past the library's depth. References are checked only where the library
 * decodes them, so content in CDATA, comments, processing instructions and DOCTYPE passes through.
 */
#include "data/xml_text.hpp"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace vornix::detail {
namespace {

bool parses(const std::string& text) {
    // Entity processing on and whitespace preserved, the same settings the direct checks below
    // use.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    return parse_xml_text(document, text);
}

TEST(ParseXmlText, RefusesWhatTheLibraryWouldCutShortOrDecodeToNonUtf8) {
    // Hex and decimal references up to the highest code point are accepted in both attributes and
    // text.
    EXPECT_TRUE(parses("<a v=\"&#x41;&#10;\">&#233;&#x10FFFF;</a>"));
    // Byte or reference that would end the value early, however it is spelled.
    EXPECT_FALSE(parses(std::string("<a>1</a>\0<b", 11)));
    EXPECT_FALSE(parses("<a>5&#0;7</a>"));
    EXPECT_FALSE(parses("<a v=\"&#x000;\"/>"));
    // 4294967296 is 2^32 and 18446744073709551617 is 2^64 + 1. Both are too large for 32-bit and
    // 64-bit integers respectively.
    EXPECT_FALSE(parses("<a>&#4294967296;</a>"));
    EXPECT_FALSE(parses("<a>&#18446744073709551617;</a>"));
    // A surrogate, and a value one past the Unicode range, cannot be encoded as UTF-8.
    EXPECT_FALSE(parses("<a>&#xD800;</a>"));
    EXPECT_FALSE(parses("<a>&#x110000;</a>"));
    EXPECT_FALSE(parses("<a>"));
}

// Names a0, a1 and so on keep the attributes distinct. Odd-numbered ones hold a reference, so
// elements near the bound also carry decoded values.
std::string element_with_attributes(std::size_t count) {
    std::string text = "<a";
    for (std::size_t i = 0; i < count; ++i) {
        text += " a" + std::to_string(i) + "=\"" + (i % 2 == 0 ? "x" : "&#233;") + "\"";
    }
    return text + "/>";
}

TEST(ParseXmlText, RefusesReferencesWithoutTheirSemicolon) {
    // Each reference lacks its semicolon or has a malformed body. The list covers text,
    // attributes, the end of input and before the root.
    for (const char* text : {"<a>&#</a>", "<a>&#x</a>", "<a>&#;</a>", "<a>&#x;</a>", "<a>&#12</a>", "<a>&#12 ;</a>",
                             "<a>&#x1g;</a>", "<a>&#a;</a>", "<a v=\"&#12\"/>", "<a v='&#x4'/>", "<a>&#", "&#65<a/>"}) {
        EXPECT_FALSE(parses(text)) << text;
    }
    // A thousand unterminated references in a single value.
    std::string many = "<a>";
    for (int i = 0; i < 1000; ++i) {
        many += "&#1";
    }
    EXPECT_FALSE(parses(many + "</a>"));
}

// The library skips an '&' that begins no reference it knows without copying
// it, so past a reference that shortened the value a stale byte is read.
TEST(ParseXmlText, RefusesAnAmpersandThatBeginsNoReference) {
    // Each value mixes known entities or numeric references with an '&' that is bare, unknown,
    // wrongly cased or unterminated.
    for (const char* value : {"&lt;x & y", "&amp;&nbsp;b", "&gt;&gt;&zz;q", "&#65;&#66;& c",
                              "&lt;\xC3\xA9\xC3\xA9&x", "& before &lt;", "tail &", "&AMP;", "&amp", "&e;"}) {
        EXPECT_FALSE(parses(std::string("<a>") + value + "</a>")) << value;
        EXPECT_FALSE(parses(std::string("<a v=\"") + value + "\"/>")) << value;
    }
    // An entity the document declares for itself is not expanded either.
    EXPECT_FALSE(parses("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"));

    // The five predefined entities and numeric references decode the same way in text and
    // attributes, with non-ASCII code points as UTF-8.
    const std::pair<const char*, const char*> read_as[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"},
        {"&#65;", "A"}, {"&#x41;&#xe9;", "A\xC3\xA9"}, {"x &lt;&#233;&amp;&gt;y &#x10FFFF;", "x <\xC3\xA9&>y \xF4\x8F\xBF\xBF"},
    };
    for (const auto& [value, expected] : read_as) {
        tinyxml2::XMLDocument text_document(true, tinyxml2::PRESERVE_WHITESPACE);
        ASSERT_TRUE(parse_xml_text(text_document, std::string("<a>") + value + "</a>")) << value;
        EXPECT_STREQ(text_document.RootElement()->GetText(), expected) << value;
        tinyxml2::XMLDocument attribute_document(true, tinyxml2::PRESERVE_WHITESPACE);
        ASSERT_TRUE(parse_xml_text(attribute_document, std::string("<a v='") + value + "'/>")) << value;
        EXPECT_STREQ(attribute_document.RootElement()->Attribute("v"), expected) << value;
    }
}

TEST(ParseXmlText, ChecksReferencesOnlyWhereTheLibraryDecodesThem) {
    const char* const texts[] = {
        "<a><![CDATA[&#0;&#12 &#]]></a>",
        "<a><!-- &#0; &# --></a>",
        "<?xml version=\"1.0\"?><?pi &#0;?><a/>",
        "<!DOCTYPE a SYSTEM \"&#0;\"><a/>",
        // A quote in text or in a comment opens no attribute value.
        "<a>it's &#65;</a>",
        "<a><!-- it's --><b v='&#66;'/></a>",
        // Markup characters inside an attribute value start nothing.
        "<a v=\"<!-- > \" w='\"'>&#67;</a>",
    };
    for (const char* text : texts) {
        EXPECT_TRUE(parses(text)) << text;
    }
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    ASSERT_TRUE(parse_xml_text(document, texts[0]));
    // CDATA content comes back verbatim, with its references undecoded.
    EXPECT_STREQ(document.RootElement()->GetText(), "&#0;&#12 &#");
    // Once a CDATA section or comment closes, references are checked again.
    EXPECT_FALSE(parses("<a><![CDATA[x]]>&#0;</a>"));
    EXPECT_FALSE(parses("<a><!-- x -->&#0;</a>"));
    // The "<!--" inside v opens no comment, so the reference in w is still checked.
    EXPECT_FALSE(parses("<a v=\"<!--\" w=\"&#0;\"/>"));
}

TEST(ParseXmlText, RefusesAnElementWithMoreThanItsBoundOfAttributes) {
    // The bound is 128 attributes per element and is not shared across elements, as two elements
    // of 128 each show.
    EXPECT_TRUE(parses(element_with_attributes(128)));
    EXPECT_FALSE(parses(element_with_attributes(129)));
    EXPECT_TRUE(parses("<r>" + element_with_attributes(128) + element_with_attributes(128) + "</r>"));
}

TEST(ParseXmlText, RefusesMarkupXmlDoesNotAllowWhereItStands) {
    EXPECT_TRUE(parses("<?xml version=\"1.0\"?><!DOCTYPE a><!-- fine - here --><a><!-- x --><b/></a>"));
    // A double hyphen inside a comment, or a comment that ends in "--->", is not allowed in XML.
    EXPECT_FALSE(parses("<a><b><!-- a -- b --></b></a>"));
    EXPECT_FALSE(parses("<a><!-- ends with ---></a>"));
    // A DOCTYPE may stand only before the root element.
    EXPECT_FALSE(parses("<a><b/><c><!DOCTYPE x></c></a>"));
}

TEST(ParseXmlText, RefusesNestingBeyondTheLibraryDepth) {
    std::string text;
    // Twice the library's element depth, opened and then closed.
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
