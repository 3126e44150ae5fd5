/*
 * Tests check_native_variant_mapping, which takes a result whose project_settings_json holds a
 * composed project, the selected material name per slot, and each slot's variant group. When
 * groups are given, it checks that the project's filament_settings_id and
 * filament_extruder_variant follow that selection, then rewrites filament_self_index. With no
 * groups it leaves the result alone. Each mismatch raises ProjectSettingsError.
 */
#include "native/variant_mapping.hpp"

#include "data/project_settings_error.hpp"
#include "test_support.hpp"

using nlohmann::json;
using vornix::ProjectSettingsError;
using vornix::detail::check_native_variant_mapping;

namespace {

using Groups = std::vector<std::vector<std::string>>;

// Builds a result with the project indented by two spaces and an extra effective_settings member,
// so the tests can see the project rewritten compactly and the other member left untouched.
json result_with(const json& project) {
    return {{"project_settings_json", project.dump(2)}, {"effective_settings", {{"k", 1}}}};
}

TEST(NativeVariantMapping, NumbersEveryVariantEntryWithItsSlot) {
    const json project = {{"filament_settings_id", {"A", "B", "A"}},
                          {"filament_extruder_variant", {"P", "P", "Q", "P"}},
                          {"filament_self_index", {"9"}},
                          {"layer_height", "0.2"}};
    json result = result_with(project);
    // Worked example: the groups give A one variant, B two and A one, which matches the four
    // variant entries P, P, Q, P. Each entry gets the 1-based slot of its material, so the stale
    // {"9"} becomes 1, 2, 2, 3.
    check_native_variant_mapping(result, {"A", "B", "A"}, Groups{{"P"}, {"P", "Q"}, {"P"}});

    json expected_project = project;
    expected_project["filament_self_index"] = {"1", "2", "2", "3"};
    // Rewritten compactly, every other member kept.
    EXPECT_EQ(result.at("project_settings_json"), expected_project.dump());
    EXPECT_EQ(result.at("effective_settings"), json({{"k", 1}}));
}

TEST(NativeVariantMapping, LeavesATargetWithoutVariantsUntouched) {
    json result = {{"project_settings_json", "not even JSON"}};
    const json before = result;
    // Empty groups skip every check, even the parsing of project_settings_json.
    check_native_variant_mapping(result, {"A"}, {});
    EXPECT_EQ(result, before);
}

TEST(NativeVariantMapping, RefusesProjectsThatDoNotFollowTheSelection) {
    const json good = {{"filament_settings_id", {"A", "B"}}, {"filament_extruder_variant", {"P", "P", "Q"}}};
    const Groups groups{{"P"}, {"P", "Q"}};
    const std::vector<std::string> names{"A", "B"};
    struct Case {
        json result;
        std::vector<std::string> names;
        Groups groups;
        std::string message;
    };
    // The cases, in order: one name against two groups; a result that is not an object; a non-text
    // project; the same name given two different groups; a missing variant list; identities that
    // are not an array; a non-text identity; an identity outside the names; and variants ordered
    // P, Q, P where A then B requires P, P, Q.
    const std::vector<Case> cases = {
        {result_with(good), {"A"}, groups, "native material variant mapping does not match the composed project"},
        {json::array(), names, groups, "native material variant mapping does not match the composed project"},
        {{{"project_settings_json", 1}}, names, groups,
         "native material variant mapping does not match the composed project"},
        {result_with(good), {"A", "A"}, groups, "native material profile 'A' has inconsistent variant groups"},
        {result_with({{"filament_settings_id", {"A"}}}), names, groups,
         "native variant-aware project has no final material identities or variant list"},
        {result_with({{"filament_settings_id", "A"}, {"filament_extruder_variant", {"P"}}}), names, groups,
         "native variant-aware project has no final material identities or variant list"},
        {result_with({{"filament_settings_id", {"A", 2}}, {"filament_extruder_variant", {"P"}}}), names, groups,
         "native variant-aware project has a non-text material identity"},
        {result_with({{"filament_settings_id", {"A", "C"}}, {"filament_extruder_variant", {"P"}}}), names, groups,
         "native variant-aware project has no selected profile map for 'C'"},
        {result_with({{"filament_settings_id", {"A", "B"}}, {"filament_extruder_variant", {"P", "Q", "P"}}}), names,
         groups, "native material variant fields were not projected in the same order as their identities"},
    };
    for (const auto& c : cases) {
        // Copies the case because the function rewrites result in place.
        json result = c.result;
        EXPECT_THROW_MESSAGE(check_native_variant_mapping(result, c.names, c.groups), ProjectSettingsError,
                             c.message);
    }
}

}  // namespace
