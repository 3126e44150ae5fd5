#include <string>

#include "source_prep/ascii_text.hpp"
#include "test_support.hpp"

namespace {

using namespace vornix::detail;

TEST(AsciiText, OnlyAsciiBytesAreClassifiedOrChanged) {
    // Latin-1 and UTF-8 bytes above 0x7F pass unchanged; a C library that
    // classified them by locale (or as negative chars) could change or reject them.
    const std::string mixed = "pla \xE9\x80\x8F\xE6\x98\x8E \xC3\xA9t\xE9 z\xFF";
    EXPECT_EQ(to_upper_copy(mixed), "PLA \xE9\x80\x8F\xE6\x98\x8E \xC3\xA9T\xE9 Z\xFF");
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const char c = static_cast<char>(byte);
        EXPECT_FALSE(is_ascii_alnum(c));
        EXPECT_FALSE(is_ascii_blank(c));
        EXPECT_FALSE(is_c_space(c));
    }
    for (const char c : std::string(" \t\n\v\f\r")) {
        EXPECT_TRUE(is_c_space(c));
    }
    EXPECT_FALSE(is_c_space('\0'));
    EXPECT_EQ(ascii_alnum_only("PETG-CF \xC3\x89 9"), "PETGCF9");
}

TEST(AsciiText, TrimsOnlyTheFourBlanks) {
    EXPECT_EQ(trim_whitespace(" \t\r\nPLA Basic\n\r\t "), "PLA Basic");
    EXPECT_EQ(trim_whitespace(" \t\r\n"), "");
    EXPECT_EQ(trim_whitespace(""), "");
    // Vertical tab, form feed and a no-break space are kept.
    EXPECT_EQ(trim_whitespace("\vPLA\f"), "\vPLA\f");
    EXPECT_EQ(trim_whitespace("\xC2\xA0PLA"), "\xC2\xA0PLA");
}

TEST(AsciiText, WordBoundariesApplyToTheFirstOccurrenceOnly) {
    EXPECT_TRUE(first_occurrence_on_word_boundaries("GENERIC PLA-CF", "PLA"));
    EXPECT_TRUE(first_occurrence_on_word_boundaries("PLA", "PLA"));
    EXPECT_FALSE(first_occurrence_on_word_boundaries("PLATINUM 1", "PLA"));
    EXPECT_FALSE(first_occurrence_on_word_boundaries("XPLA PLA", "PLA"));
    EXPECT_TRUE(first_occurrence_on_word_boundaries("\xC3\x89PLA\xC3\x89", "PLA"));
    EXPECT_FALSE(first_occurrence_on_word_boundaries("ABS", "PLA"));
}

}  // namespace
