/*
 * Checks the decimal-text helpers: a strict parser that accepts only finite plain decimals, a
 * formatter that writes doubles without exponents, a lenient prefix reader, a negative-zero
 * literal test and a JSON whitespace skipper. One shared table, walked by expect_decimal_table, is
 * checked once under the default locale and again under a decimal-comma locale, so the parser and
 * formatter must not depend on the process locale. Each formatted row is also parsed back to prove
 * that its text gives the same double.
 */
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "source_prep/decimal_text.hpp"
#include "test_support.hpp"

namespace {

using namespace vornix::detail;

// One row of the parser table: the input text and, when it is accepted, the exact double it must
// yield.
struct DecimalCase {
    const char* text;
    std::optional<double> value;  // absent: refused
};

// Underflow is accepted and rounds to zero ("1e-400"), but anything beyond the largest double
// ("1e309", "1.8e308") is refused, as are hex, infinities, NaN, commas, signs without digits and
// surrounding spaces.
const DecimalCase decimal_cases[] = {
    {"5.", 5.0},
    {".5", 0.5},
    {"-.5", -0.5},
    {"+.5e-3", 0.0005},
    {"007", 7.0},
    {"1E5", 100000.0},
    {"+1", 1.0},
    {"5.25", 5.25},
    {"1e308", 1e308},
    {"1.7976931348623157e308", std::numeric_limits<double>::max()},
    {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
    {"1e-400", 0.0},
    {"", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {".", std::nullopt},
    {"+.", std::nullopt},
    {"e5", std::nullopt},
    {".e5", std::nullopt},
    {"1e", std::nullopt},
    {"1e+", std::nullopt},
    {"1e5.5", std::nullopt},
    {"1.2.3", std::nullopt},
    {"--1", std::nullopt},
    {"+-1", std::nullopt},
    {"1,5", std::nullopt},
    {" 1", std::nullopt},
    {"1 ", std::nullopt},
    {"0x10", std::nullopt},
    {"0x1p3", std::nullopt},
    {"inf", std::nullopt},
    {"Infinity", std::nullopt},
    {"NaN", std::nullopt},
    {"nan", std::nullopt},
    {"1e309", std::nullopt},
    {"-1e309", std::nullopt},
    {"1.8e308", std::nullopt},
};

// In these rows mark only matters for zero: 0.0 with mark true is written "-0", while 12.5 stays
// "12.5".
struct FormatCase {
    double value;
    bool mark;
    std::string text;
};

std::string zeros(std::size_t count) { return std::string(count, '0'); }

// The rows use plain positional notation at every magnitude with the shortest digits that
// round-trip: 0.1 + 0.2 needs 17 significant digits, denorm_min becomes 323 zeros after the point
// then 5, and max is 17 digits then 292 zeros.
const FormatCase format_cases[] = {
    {1.0, false, "1"},
    {250.0, false, "250"},
    {218.0, false, "218"},
    {100000.0, false, "100000"},
    {35.7, false, "35.7"},
    {0.5, false, "0.5"},
    {-2.25, false, "-2.25"},
    {0.1 + 0.2, false, "0.30000000000000004"},
    {1e-7, false, "0.0000001"},
    {1.5e-5, false, "0.000015"},
    {1e16, false, "1" + zeros(16)},
    {1e22, false, "1" + zeros(22)},
    {1.5e20, false, "15" + zeros(19)},
    {-1.5e20, false, "-15" + zeros(19)},
    {0.0, false, "0"},
    {0.0, true, "-0"},
    {-0.0, false, "-0"},
    {-0.0, true, "-0"},
    {12.5, true, "12.5"},
    {std::numeric_limits<double>::denorm_min(), false, "0." + zeros(323) + "5"},
    {std::numeric_limits<double>::max(), false, "17976931348623157" + zeros(292)},
    {-std::numeric_limits<double>::max(), false, "-17976931348623157" + zeros(292)},
};

void expect_decimal_table() {
    for (const DecimalCase& c : decimal_cases) {
        double value = 42.0;
        const bool accepted = parse_finite_decimal_string(c.text, value);
        EXPECT_EQ(accepted, c.value.has_value()) << '"' << c.text << '"';
        // Values are compared only when both sides accepted, so a wrong accept or refuse is
        // reported once, by the check above.
        if (c.value && accepted) {
            EXPECT_EQ(value, *c.value) << c.text;
        }
    }
    // Negative zero is tested apart because EXPECT_EQ treats -0.0 and 0.0 as equal; signbit proves
    // that the sign survived.
    double negative_zero = 1.0;
    ASSERT_TRUE(parse_finite_decimal_string("-0", negative_zero));
    EXPECT_TRUE(negative_zero == 0.0 && std::signbit(negative_zero));

    // 5,000 digits are read in full.
    double long_value = 0.0;
    // 5,000 ones after the point approach 1/9 within 1e-16, while 5,000 nines form an integer far
    // above the largest double and so are refused.
    EXPECT_TRUE(parse_finite_decimal_string("0." + std::string(5000, '1'), long_value));
    EXPECT_NEAR(long_value, 1.0 / 9.0, 1e-16);
    EXPECT_FALSE(parse_finite_decimal_string(std::string(5000, '9'), long_value));

    for (const FormatCase& c : format_cases) {
        EXPECT_EQ(format_patch_decimal(c.value, c.mark), c.text) << c.value;
    }

    // The prefix reader skips leading whitespace and stops at the first byte that cannot continue
    // the number, so "2.5mm" gives 2.5 and "1,5" gives 1.0. It throws invalid_argument when no
    // number starts the text and out_of_range on overflow.
    EXPECT_EQ(read_decimal_prefix(" \t2.5mm"), 2.5);
    EXPECT_EQ(read_decimal_prefix("1,5"), 1.0);
    EXPECT_EQ(read_decimal_prefix("140"), 140.0);
    EXPECT_THROW(read_decimal_prefix(""), std::invalid_argument);
    EXPECT_THROW(read_decimal_prefix("mm"), std::invalid_argument);
    EXPECT_THROW(read_decimal_prefix("1e309"), std::out_of_range);
}

TEST(DecimalText, ParsesOnlyFiniteDecimalTexts) {
    for (const DecimalCase& c : decimal_cases) {
        if (!c.value) {
            // 42.0 is a sentinel that no refused row could produce, so any other finite value left
            // here shows the parser wrote before refusing.
            double untouched = 42.0;
            parse_finite_decimal_string(c.text, untouched);
            // Only an overflowing conversion may leave its infinity behind.
            EXPECT_TRUE(untouched == 42.0 || std::isinf(untouched)) << c.text;
        }
    }
    expect_decimal_table();
}

// EXPECT_EQ cannot tell -0.0 from 0.0, so this round trip checks magnitude only; the sign of a
// parsed "-0" is checked in the table test.
TEST(DecimalText, FormatsEveryValueBackToTheSameDouble) {
    for (const FormatCase& c : format_cases) {
        double read_back = 0.0;
        ASSERT_TRUE(parse_finite_decimal_string(format_patch_decimal(c.value, c.mark), read_back));
        EXPECT_EQ(read_back, c.value);
    }
}

TEST(DecimalText, IgnoresTheProcessLocale) {
    const vornix::test::TempDir scratch;
    // A scratch directory holds a locale built with a decimal comma, and the test is skipped where
    // none can be made.
    const std::optional<std::string> locale = vornix::test::decimal_comma_locale(scratch);
    if (!locale) {
        GTEST_SKIP() << "no locale with a decimal comma can be made on this machine";
    }
    // Confirms that the comma locale is really active before rerunning the table; otherwise a pass
    // would prove nothing.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    expect_decimal_table();
    double comma = 0.0;
    // Under this locale "1,5" must still be refused, since the parser takes only '.' as the
    // decimal point.
    EXPECT_FALSE(parse_finite_decimal_string("1,5", comma));
    // Restores the C locale and clears LOCPATH so that later tests in the same process do not
    // inherit the comma locale.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
}

// is_negative_zero_literal looks at text[position]. It is true for "-0" with an optional all-zero
// fraction and an optional exponent of zeros, followed by end of text, ',' ']' '}' or whitespace.
// A nonzero digit ("-0.5", "-0e5", "-01"), an incomplete exponent ("-0e"), a following 'x', or a
// position at or past the end gives false. The byte before the position is not looked at ("x-0" at
// 1).
TEST(IsNegativeZeroLiteral, RecognisesNegativeZeroBeforeADelimiter) {
    struct Case {
        std::string text;
        std::size_t position;
        bool expected;
    };
    const Case cases[] = {
        {"-0", 0, true},       {"[-0,1]", 1, true},    {"[-0]", 1, true},      {"{\"a\":-0}", 5, true},
        {"-0 ", 0, true},      {"-0\n", 0, true},      {"-0.00}", 0, true},    {"-0.0", 0, true},
        {"-0e0", 0, true},     {"-0E+00", 0, true},    {"-0.0e-0", 0, true},   {"-0.5", 0, false},
        {"-0e5", 0, false},    {"-0e", 0, false},      {"-01", 0, false},      {"0", 0, false},
        {"-0x", 0, false},     {"-1", 0, false},       {"-0", 2, false},       {"-0", 7, false},
        {"-0.01", 0, false},   {"x-0", 1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_negative_zero_literal(c.text, c.position), c.expected) << c.text << " @" << c.position;
    }
}

// Indexes 0 to 5 hold space, tab, CR, LF, vertical tab and form feed, all of which are skipped, so
// the scan stops on 'x' at 6. From 8, the byte 0xA0 is not skipped, and at the end of the text the
// position stays put.
TEST(SkipJsonWhitespace, StopsAtTheFirstOtherByte) {
    const std::string text = " \t\r\n\v\fx \xa0";
    std::size_t position = 0;
    skip_json_whitespace(text, position);
    EXPECT_EQ(position, 6u);
    position = 8;
    skip_json_whitespace(text, position);
    EXPECT_EQ(position, 8u);
    position = text.size();
    skip_json_whitespace(text, position);
    EXPECT_EQ(position, text.size());
}

}  // namespace
