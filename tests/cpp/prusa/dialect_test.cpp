/*
 * Tests is_target, which accepts a target only when its project_format is exactly prusa3. It lets
 * the JSON library's type errors through when the target is not an object or its format is not
 * text.
 */
#include "prusa/dialect.hpp"
#include "test_support.hpp"

namespace {

using vornix::detail::prusa::is_target;

TEST(PrusaIsTarget, RecognisesOnlyTheProjectFormatPrusa3) {
    EXPECT_TRUE(is_target(nlohmann::json{{"project_format", "prusa3"}}));
    EXPECT_FALSE(is_target(nlohmann::json::object()));
    // Matching is case-sensitive, and a missing project_format is simply false rather than an
    // error.
    EXPECT_FALSE(is_target(nlohmann::json{{"project_format", "Prusa3"}}));
    EXPECT_FALSE(is_target(nlohmann::json{{"project_format", "bambu"}}));
}

TEST(PrusaIsTarget, ReportsWrongShapesWithTheLibraryTypeErrors) {
    EXPECT_THROW_MESSAGE(is_target(nlohmann::json::array()), nlohmann::json::type_error,
                         "[json.exception.type_error.306] cannot use value() with array");
    EXPECT_THROW_MESSAGE(is_target(nlohmann::json()), nlohmann::json::type_error,
                         "[json.exception.type_error.306] cannot use value() with null");
    EXPECT_THROW_MESSAGE(is_target(nlohmann::json{{"project_format", 3}}), nlohmann::json::type_error,
                         "[json.exception.type_error.302] type must be string, but is number");
}

}  // namespace
