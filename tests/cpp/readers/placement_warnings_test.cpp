/*
 * Checks that read_placement_warnings turns optional JSON text into a JSON array text holding at
 * most one warning code, trimmed of spaces, tabs, CR and LF. Absent, unparsable, non-object or
 * unflagged input gives "[]", as does a code that is blank or not a string.
 */
#include <optional>
#include <string>
#include <vector>

#include "readers/placement_warnings.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

// Absent text and every malformed, truncated, non-object or very deeply nested document gives the
// empty array rather than throwing. Only the first 40 characters are printed on failure because
// one case is 200000 characters long.
TEST(PlacementWarnings, TextsThatCarryNoWarning) {
    EXPECT_EQ(read_placement_warnings(std::nullopt), "[]");
    const std::vector<std::string> texts = {"", "not json", "[1]", "\"x\"", "null", "{\"requires_manual_adjustment\": true", "\xff",
          std::string(100000, '[') + std::string(100000, ']'), std::string("{\"a\":\0}", 7)};
    for (const std::string& text : texts) {
        EXPECT_EQ(read_placement_warnings(text), "[]") << text.substr(0, 40);
    }
}

// Any non-zero number, any string (even empty or "false") and any non-empty array or object count
// as set. False, zero of either sign, null, empty containers and a missing flag do not.
TEST(PlacementWarnings, TruthOfTheAdjustmentFlag) {
    for (const std::string flag : {"true", "1", "0.5", "-3", "\"no\"", "\"\"", "\"false\"", "[0]", "{\"a\": 0}"}) {
        const std::string text = R"({"requires_manual_adjustment": )" + flag + R"(, "warning_code": "  W1 \t"})";
        EXPECT_EQ(read_placement_warnings(text), R"(["W1"])") << flag;
    }
    for (const std::string flag : {"false", "0", "0.0", "-0.0", "null", "[]", "{}"}) {
        const std::string text = R"({"requires_manual_adjustment": )" + flag + R"(, "warning_code": "W1"})";
        EXPECT_EQ(read_placement_warnings(text), "[]") << flag;
    }
    EXPECT_EQ(read_placement_warnings(R"({"warning_code": "W1"})"), "[]");
}

// A code that trims to nothing, is a number, or is absent yields no warning even when the flag is
// set.
TEST(PlacementWarnings, CodeMustBeNonBlankText) {
    EXPECT_EQ(read_placement_warnings(R"({"requires_manual_adjustment": true, "warning_code": " \t\r\n"})"), "[]");
    EXPECT_EQ(read_placement_warnings(R"({"requires_manual_adjustment": true, "warning_code": 7})"), "[]");
    EXPECT_EQ(read_placement_warnings(R"({"requires_manual_adjustment": true})"), "[]");
    // Only space, TAB, CR and LF are trimmed; UTF-8 is kept as it stands.
    EXPECT_EQ(read_placement_warnings(R"({"requires_manual_adjustment": true, "warning_code": "\u000bW\u00e9"})"),
              "[\"\\u000bW\xc3\xa9\"]");
}

}  // namespace
}  // namespace vornix
