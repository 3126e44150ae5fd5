/*
 * Tests patch_tower, which normalises a native project and then writes wipe tower settings into
 * it: the enabled switch and width into print_settings, and positions and rotation into each bed's
 * wipe_tower. Most cases compare the result against two_bed_project() edited by hand to the
 * expected state. Refusals are checked by exact ProjectSettingsError messages, and missing or
 * mistyped position members by the JSON library's exceptions.
 */
#include <string>

#include "data/project_settings_error.hpp"
#include "prusa/native_project.hpp"
#include "prusa/native_project_fixture.hpp"
#include "prusa/tower_patch.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using namespace vornix::detail::prusa;

// Two beds: the first with a tower that carries a member of its own, the
// second without one.
json two_bed_project() {
    json project = normalized_project(vornix::test::native_container());
    json& beds = project["config_containers"][0]["beds"];
    // Bed 0's tower carries brim, a member that positions never set, so tests can see whether a
    // patch keeps or drops it.
    beds[0]["wipe_tower"] = {{"x", 1}, {"y", 2}, {"rotation_angle", 45}, {"brim", 3}};
    // Bed 1's tower is null, the form of a bed without a tower.
    beds.push_back({{"position_x", 300.0}, {"position_y", 0.0}, {"wipe_tower", nullptr}});
    return project;
}

json& print_settings(json& project) { return project["config_containers"][0]["configuration"]["print_settings"]; }
json& beds(json& project) { return project["config_containers"][0]["beds"]; }

TEST(PatchTower, EmptySettingsReturnTheNormalisedProject) {
    const json container = vornix::test::native_container();
    // Empty settings only normalise, so the result equals normalising the raw container.
    EXPECT_EQ(patch_tower(container, json::object()), normalized_project(container));
}

TEST(PatchTower, WritesSwitchWidthAndPositions) {
    json project = two_bed_project();
    // width_mm given as a string and y_mm as an object with value are both read as numbers; bed 0,
    // having no position entry, keeps its tower.
    const json patched = patch_tower(project, json::parse(R"({"enabled": true, "width_mm": "60.5",
        "positions": [{"plate_index": 1, "x_mm": 170, "y_mm": {"value": 140}}]})"));
    print_settings(project)["wipe_tower"] = true;
    print_settings(project)["wipe_tower_width"] = 60.5;
    // A position replaces the whole tower, with rotation 0 when none is given.
    beds(project)[1]["wipe_tower"] = {{"x", 170}, {"y", 140}, {"rotation_angle", 0}};
    EXPECT_EQ(patched, project);
    EXPECT_TRUE(patched["config_containers"][0]["configuration"]["print_settings"]["wipe_tower_width"].is_number());
}

TEST(PatchTower, PositionsReplaceTheWholeTowerWithTheGivenRotation) {
    const json patched = patch_tower(two_bed_project(), json::parse(R"({"enabled": false, "rotation_deg": 90,
        "positions": [{"plate_index": 0, "x_mm": 5, "y_mm": 6}]})"));
    const json& patched_beds = patched["config_containers"][0]["beds"];
    // brim is dropped and rotation_deg becomes the new rotation_angle.
    EXPECT_EQ(patched_beds[0]["wipe_tower"], json({{"x", 5}, {"y", 6}, {"rotation_angle", 90}}));
    // Bed 1 has no position entry, so its null tower stays null.
    EXPECT_EQ(patched_beds[1]["wipe_tower"], nullptr);
}

TEST(PatchTower, RotationAloneTurnsEveryExistingTower) {
    json project = two_bed_project();
    // A one-element array is accepted as the rotation; only bed 0's existing tower turns, bed 1's
    // null is left alone.
    const json patched = patch_tower(project, json::parse(R"({"rotation_deg": [90]})"));
    beds(project)[0]["wipe_tower"]["rotation_angle"] = 90;
    EXPECT_EQ(patched, project);

    // A bed with no wipe_tower key at all, unlike a null one, makes the rotation step fail on the
    // missing key.
    beds(project)[1].erase("wipe_tower");
    EXPECT_THROW_PREFIX(patch_tower(project, json::parse(R"({"rotation_deg": 90})")), json::out_of_range,
                        "[json.exception.out_of_range.403] key 'wipe_tower' not found");
}

TEST(PatchTower, RefusesBadSettings) {
    // Objects iterate keys in sorted order, so 'beta' is reported before 'zeta' and before the bad
    // enabled value; plate index 2 is out of range for two beds, and the largest 64-bit unsigned
    // value counts as absent rather than overflowing.
    const std::pair<const char*, std::string> cases[] = {
        {"[]", "wipe tower settings require an object"},
        {R"({"wall_type": "rib"})", "unknown wipe tower field 'wall_type'"},
        {R"({"zeta": 1, "beta": 2, "enabled": 3})", "unknown wipe tower field 'beta'"},
        {R"({"enabled": 1})", "wipe tower enabled must be a boolean"},
        {R"({"width_mm": 0})", "wipe tower width must be positive"},
        {R"({"width_mm": -5})", "wipe tower width must be positive"},
        {R"({"width_mm": "wide"})", "expected finite numeric value"},
        {R"({"positions": {}})", "wipe tower positions must be an array"},
        {R"({"positions": [{"plate_index": 1.0, "x_mm": 1, "y_mm": 1}]})",
         "wipe tower plate index must be a nonnegative integer"},
        {R"({"positions": [{"plate_index": -1, "x_mm": 1, "y_mm": 1}]})",
         "wipe tower plate index must be a nonnegative integer"},
        {R"({"positions": [{"plate_index": "0", "x_mm": 1, "y_mm": 1}]})",
         "wipe tower plate index must be a nonnegative integer"},
        {R"({"positions": [{"plate_index": 2, "x_mm": 1, "y_mm": 1}]})", "wipe tower plate index is absent or duplicated"},
        {R"({"positions": [{"plate_index": 18446744073709551615, "x_mm": 1, "y_mm": 1}]})",
         "wipe tower plate index is absent or duplicated"},
        {R"({"positions": [{"plate_index": 0, "x_mm": 1, "y_mm": 1}, {"plate_index": 0, "x_mm": 1, "y_mm": 1}]})",
         "wipe tower plate index is absent or duplicated"},
        {R"({"positions": [{"plate_index": 0, "x_mm": 1, "y_mm": 1}], "rotation_deg": true})",
         "expected finite numeric value"},
    };
    for (const auto& [settings, message] : cases) {
        EXPECT_THROW_MESSAGE(patch_tower(two_bed_project(), json::parse(settings)), ProjectSettingsError,
                             "PrusaSlicer 3: " + message);
    }
    EXPECT_THROW_PREFIX(patch_tower(two_bed_project(), json::parse(R"({"positions": [{"plate_index": 0, "x_mm": 1}]})")),
                        json::out_of_range, "[json.exception.out_of_range.403] key 'y_mm' not found");
    // A position that is not an object fails the library's member access with type_error 304.
    EXPECT_THROW_PREFIX(patch_tower(two_bed_project(), json::parse(R"({"positions": [3]})")), json::type_error,
                        "[json.exception.type_error.304]");
}

TEST(PatchTower, NormalisesFirstAndChecksNamesBeforeWriting) {
    // Normalisation runs first: an empty project fails on its container, not on the settings
    // array.
    EXPECT_THROW_MESSAGE(patch_tower(json::object(), json::array()), ProjectSettingsError,
                         "PrusaSlicer 3: requires one native FFF config container; multi-configuration projects are "
                         "not yet supported");
    json no_beds = two_bed_project();
    no_beds["config_containers"][0]["beds"] = nullptr;
    // With null beds a position finds no plate, and this is refused before its missing x_mm and
    // y_mm are read.
    EXPECT_THROW_MESSAGE(patch_tower(no_beds, json::parse(R"({"positions": [{"plate_index": 0}]})")),
                         ProjectSettingsError, "PrusaSlicer 3: wipe tower plate index is absent or duplicated");
    no_beds["config_containers"][0].erase("beds");
    // With no beds key and no positions nothing is written, and renormalising the already
    // normalised project returns it unchanged.
    EXPECT_EQ(patch_tower(no_beds, json::parse(R"({"positions": []})")), no_beds);
}

}  // namespace
