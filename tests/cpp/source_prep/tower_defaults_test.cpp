/*
 * Tests for apply_source_tower_defaults, which copies a target's
 * package_dialect.wipe_tower_placement.native_defaults into a project. Only keys the project lacks
 * are added, malformed defaults are refused, and a target without defaults leaves the project
 * unchanged. The last test runs the function over every packaged target file.
 */
#include "data/project_settings_error.hpp"
#include "source_prep/tower_defaults.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using vornix::detail::apply_source_tower_defaults;

// Builds the smallest target that nests the given placement value under package_dialect.
json target_with_placement(json placement) {
    return json{{"package_dialect", {{"wipe_tower_placement", std::move(placement)}}}};
}

TEST(ApplySourceTowerDefaults, AddsOnlyMissingScalarDefaults) {
    // A key counts as present even when its value is empty text or null, so those keep their
    // values. Added defaults keep their JSON types, including false and 0.
    json project = {{"prime_tower_brim_width", ""}, {"wipe_tower_x", nullptr}};
    apply_source_tower_defaults(project, target_with_placement({{"native_defaults",
                                                                 {{"prime_tower_brim_width", "3"},
                                                                  {"wipe_tower_x", "15"},
                                                                  {"prime_volume", 45},
                                                                  {"enable", false},
                                                                  {"width", 0}}}}));
    EXPECT_EQ(project, (json{{"prime_tower_brim_width", ""},
                             {"wipe_tower_x", nullptr},
                             {"prime_volume", 45},
                             {"enable", false},
                             {"width", 0}}));
}

TEST(ApplySourceTowerDefaults, IgnoresTargetsWithoutDefaults) {
    // There is no throw and no change when the target or its dialect is not an object, or when the
    // placement is absent or has no native_defaults.
    for (const json& target : {json::object(), json::array(), json{{"package_dialect", "x"}},
                               json{{"package_dialect", json::object()}}, target_with_placement(json::object())}) {
        json project = {{"a", 1}};
        apply_source_tower_defaults(project, target);
        EXPECT_EQ(project, (json{{"a", 1}}));
    }
}

TEST(ApplySourceTowerDefaults, RefusesMalformedDefaults) {
    struct Case {
        json target;
        const char* message;
    };
    // Null counts as non-scalar here, as do arrays and objects. A placement that is not an object
    // is refused before its defaults are looked at.
    const Case cases[] = {
        {target_with_placement("geometry"), "wipe tower placement_geometry must be an object"},
        {target_with_placement({{"native_defaults", json::array()}}),
         "wipe tower placement native_defaults must be an object"},
        {target_with_placement({{"native_defaults", {{"a", nullptr}}}}),
         "wipe tower placement native defaults must be scalar values"},
        {target_with_placement({{"native_defaults", {{"a", json::array()}}}}),
         "wipe tower placement native defaults must be scalar values"},
        {target_with_placement({{"native_defaults", {{"a", json::object()}}}}),
         "wipe tower placement native defaults must be scalar values"},
    };
    for (const Case& c : cases) {
        json project = json::object();
        EXPECT_THROW_MESSAGE(apply_source_tower_defaults(project, c.target), ProjectSettingsError, c.message);
    }
}

}  // namespace

namespace {

TEST(ApplySourceTowerDefaults, PackagedTargetsDeclareScalarDefaults) {
    // Each pass checks that an existing width survives. It also fails if a packaged target's
    // placement data is malformed, since the call would then throw.
    for (const auto& file :
         std::filesystem::directory_iterator(vornix::test::packaged_data_root() / "translations" / "targets")) {
        const json target = json::parse(std::ifstream(file.path()));
        json project = {{"prime_tower_width", "20"}};
        apply_source_tower_defaults(project, target);
        EXPECT_EQ(project.at("prime_tower_width"), "20") << file.path();
    }
}

}  // namespace
