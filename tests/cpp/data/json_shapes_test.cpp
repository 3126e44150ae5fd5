/*
 * Tests two JSON number readers. json_unsigned_integer returns a value only for JSON integers that
 * are not negative. declared_count also takes whole doubles up to 2^53. For other numbers it
 * throws ProjectSettingsError, and the message starts with the label passed in.
 */
#include "data/json_shapes.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include "data/project_settings_error.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::detail::declared_count;
using vornix::detail::json_unsigned_integer;

TEST(JsonUnsignedInteger, TakesOnlyIntegersThatAreNotNegative) {
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(json_unsigned_integer(json(largest)), largest);
    EXPECT_EQ(json_unsigned_integer(json(std::int64_t{7})), 7u);
    // "-0" parses to an integer with value zero, which counts as not negative.
    EXPECT_EQ(json_unsigned_integer(json::parse("-0")), 0u);
    // 2.0 is refused even though it is whole: unlike declared_count, this reader takes no doubles.
    for (const json& refused : {json(-1), json(2.0), json("3"), json(true), json(nullptr)}) {
        SCOPED_TRACE(refused.dump());
        EXPECT_EQ(json_unsigned_integer(refused), std::nullopt);
    }
}

TEST(DeclaredCount, ReadsWholeNumbersUpToWhereDoublesCountOneByOne) {
    EXPECT_EQ(declared_count(json(5), "n"), 5u);
    EXPECT_EQ(declared_count(json(4.0), "n"), 4u);
    // 9007199254740992 is 2^53, the top of the range where every integer is an exact double.
    // 9007199254740994, in the refused list below, is the next double after it.
    EXPECT_EQ(declared_count(json(9007199254740992.0), "n"), 9007199254740992u);
    for (const json& refused : {json(-1), json(1.5), json(-0.5), json(9007199254740994.0),
                                json(std::numeric_limits<double>::infinity())}) {
        SCOPED_TRACE(refused.dump());
        EXPECT_THROW_MESSAGE(declared_count(refused, "slots"), vornix::ProjectSettingsError,
                             "slots must be a non-negative integer");
    }
    // A boolean is no count, though the library would convert it to 0 or 1.
    EXPECT_THROW_MESSAGE(declared_count(json(true), "slots"), json::type_error,
                         "[json.exception.type_error.302] type must be number, but is boolean");
    // Strings and booleans fail inside the library's own conversion, so they surface as
    // json::type_error and not as ProjectSettingsError.
    EXPECT_THROW_MESSAGE(declared_count(json("2"), "slots"), json::type_error,
                         "[json.exception.type_error.302] type must be number, but is string");
}

}  // namespace
