/*
 * These tests cover the Prusa number helpers: the error thrower, format_decimal,
 * native_numeric_value and native_count. Each test feeds plain doubles or JSON values and checks
 * either the result or the exact exception text, which always starts with the "PrusaSlicer 3: "
 * prefix. Two tests switch the C++ stream locale or the process C locale to a decimal comma. They
 * then check that numbers are still written and read with a dot.
 */
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

#include "data/project_settings_error.hpp"
#include "prusa/dialect.hpp"
#include "prusa/native_numbers.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using namespace vornix::detail::prusa;

// The thrower adds the prefix to the message and leaves detail empty, so callers compare only
// what().
TEST(PrusaSettingsError, PrefixesTheMessageAndLeavesNoDetail) {
    try {
        throw_prusa_settings_error("something failed");
    } catch (const ProjectSettingsError& error) {
        EXPECT_EQ(std::string(error.what()), "PrusaSlicer 3: something failed");
        EXPECT_EQ(error.detail, "");
    }
}

// One table is shared so the same forms can be checked under the default and the comma locale. Six
// significant digits give "1.23457e+06" for 1234567, because seven digits do not fit. The same
// rule turns 0.1 + 0.2 into "0.3".
void expect_decimal_forms() {
    const std::pair<double, const char*> cases[] = {
        {0.4, "0.4"},          {100, "100"},     {1234567, "1.23457e+06"}, {0.00001, "1e-05"},
        {0.25, "0.25"},        {0.1 + 0.2, "0.3"}, {0.1234567, "0.123457"},  {-2.5, "-2.5"},
        {123456, "123456"},    {0.0001, "0.0001"}, {0, "0"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(format_decimal(value), text) << value;
    }
}

TEST(FormatDecimal, WritesSixSignificantDigits) { expect_decimal_forms(); }

TEST(FormatDecimal, IgnoresTheGlobalStreamLocale) {
    const vornix::test::DecimalCommaStreams comma;
    std::ostringstream plain;
    plain << 0.5;
    // This proves the guard really made ordinary streams write a comma, so the following checks
    // are meaningful.
    ASSERT_EQ(plain.str(), "0,5");
    expect_decimal_forms();
}

TEST(NativeNumericValue, IgnoresTheProcessLocale) {
    const vornix::test::TempDir scratch;
    // Building a comma locale can fail on some machines, so the test is skipped rather than
    // failed.
    if (!vornix::test::decimal_comma_locale(scratch)) {
        GTEST_SKIP() << "no locale with a decimal comma can be made on this machine";
    }
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    EXPECT_EQ(native_numeric_value(json("1.5")), 1.5);
    EXPECT_THROW(native_numeric_value(json("1,5")), ProjectSettingsError);
    // Restore the C locale and clear LOCPATH so later tests in this process do not run with a
    // decimal comma.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
}

// Strings are trimmed of surrounding whitespace. An array yields its first element and an object
// its "value" member, and this is repeated. For example, {"value": [" 1.5"]} goes through [" 1.5"]
// and " 1.5" to reach 1.5, while [[2], 3] goes through [2] to reach 2.
TEST(NativeNumericValue, ReadsEveryNativeForm) {
    const std::pair<json, double> cases[] = {
        {json(2), 2},
        {json(std::uint64_t{7}), 7},
        {json(-0.5), -0.5},
        {json(" 7 "), 7},
        {json("\t1e2\n"), 100},
        {json::parse(R"({"value": [" 1.5"]})"), 1.5},
        {json::parse("[[2], 3]"), 2},
        {json::parse(R"({"value": {"value": 4}})"), 4},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(native_numeric_value(value), expected) << value.dump();
    }
}

// An empty array gets its own message. Text with units or comments, overflow to infinity, an
// embedded NUL, JSON-quoted text, booleans and null all share the generic message. An object
// without "value" lets the library's out_of_range escape unwrapped.
TEST(NativeNumericValue, RefusesWhatIsNoFiniteNumber) {
    EXPECT_THROW_MESSAGE(native_numeric_value(json::array()), ProjectSettingsError, "PrusaSlicer 3: empty numeric array");
    EXPECT_THROW_MESSAGE(native_numeric_value(json::parse(R"({"value": []})")), ProjectSettingsError,
                         "PrusaSlicer 3: empty numeric array");
    const json refused[] = {
        json("7 mm"), json("1e999"), json("abc"), json(""), json("[1]"), json("\"1\""), json("1 // one"),
        json(true),   json(nullptr), json(std::numeric_limits<double>::infinity()), json(std::string("1\0", 2)),
    };
    for (const json& value : refused) {
        EXPECT_THROW_MESSAGE(native_numeric_value(value), ProjectSettingsError,
                             "PrusaSlicer 3: expected finite numeric value");
    }
    EXPECT_THROW_PREFIX(native_numeric_value(json::object()), json::out_of_range,
                        "[json.exception.out_of_range.403] key 'value' not found");
}

// Unsigned values up to the 64-bit maximum pass. A float passes only when it is whole, nonnegative
// and in range: 18446744073709551616.0 is 2^64, one past the maximum. Booleans and strings reach
// the library's own type_error instead of the settings error.
TEST(NativeCount, ReadsOnlyNonnegativeWholeNumbers) {
    EXPECT_EQ(native_count(json(3)), 3u);
    EXPECT_EQ(native_count(json(std::uint64_t{18446744073709551615u})), 18446744073709551615u);
    EXPECT_EQ(native_count(json(2.0)), 2u);
    for (const json& value : {json(-1), json(2.5), json(-1.0), json(1e30), json(18446744073709551616.0)}) {
        EXPECT_THROW_MESSAGE(native_count(value), ProjectSettingsError,
                             "PrusaSlicer 3: native hardware count must be a nonnegative integer");
    }
    EXPECT_THROW_MESSAGE(native_count(json(true)), json::type_error,
                         "[json.exception.type_error.302] type must be number, but is boolean");
    EXPECT_THROW_MESSAGE(native_count(json("2")), json::type_error,
                         "[json.exception.type_error.302] type must be number, but is string");
}

}  // namespace
