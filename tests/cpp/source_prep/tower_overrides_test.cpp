/*
 * Tests for apply_tower_overrides, which fills tower defaults, patches wipe tower scalars and
 * per-plate coordinates from a request, and records the touched keys in the filament snapshot's
 * difference list. Every case starts from the shared fixture target, with placement defaults
 * added, and from a two-slot, two-plate project. Each case runs through applied(), which works on
 * a copy. Failures raised while patching the project carry the prefix "wipe tower request:".
 */
#include <string>
#include <vector>

#include "data/project_settings_error.hpp"
#include "source_prep/tower_overrides.hpp"
#include "source_prep_fixture.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using vornix::detail::apply_tower_overrides;

json parse(const std::string& text) { return json::parse(text); }

constexpr const char* list_key = "different_settings_to_system";

json tower_target() {
    json target = vornix::test::source_prep_target("BambuStudio");
    target["package_dialect"]["wipe_tower_placement"] =
        parse(R"({"native_defaults": {"prime_tower_width": "35", "wipe_tower_rotation_angle": "0"}})");
    return target;
}

// Two filament slots and two plates. Plate 0's x is written "10.50", so a rewrite would show up as
// the normalised "10.5".
json two_plate_project() {
    return parse(R"({"filament_settings_id": ["a", "b"], "filament_type": ["PLA", "PLA"],
                     "wipe_tower_x": ["10.50", "30"], "wipe_tower_y": ["5", "5"]})");
}

// Takes the project by value, so every call patches its own copy and one project can feed several
// cases.
json applied(json project, const std::string& request) {
    apply_tower_overrides(project, parse(request), tower_target());
    return project;
}

TEST(TowerOverrides, WithoutTowerMembersOnlyDefaultsAreFilled) {
    json project = two_plate_project();
    project["wipe_tower_rotation_angle"] = "";
    // A request with no tower members still fills missing defaults. prime_tower_width gets "35",
    // the present but empty rotation angle keeps "", and no difference list is created.
    const json result = applied(project, R"({"layer_height": "0.2"})");
    json expected = project;
    expected["prime_tower_width"] = "35";
    EXPECT_EQ(result, expected);

    // The project's coordinate arrays are checked even for an empty object or array request: they
    // must be both present or both absent, both arrays, and of equal length.
    json one_array = two_plate_project();
    one_array.erase("wipe_tower_y");
    EXPECT_THROW_MESSAGE(applied(one_array, "{}"), ProjectSettingsError,
                         "wipe tower x/y coordinate arrays must be provided together");
    json not_arrays = two_plate_project();
    not_arrays["wipe_tower_y"] = "5";
    EXPECT_THROW_MESSAGE(applied(not_arrays, "{}"), ProjectSettingsError,
                         "wipe tower x/y coordinate fields must be arrays");
    json uneven = two_plate_project();
    uneven["wipe_tower_y"].erase(1);
    EXPECT_THROW_MESSAGE(applied(uneven, R"([])"), ProjectSettingsError,
                         "wipe tower x/y coordinate plate counts differ");
}

TEST(TowerOverrides, ScalarsArePatchedAndRecordedInANewDifferenceList) {
    // Numeric texts are normalised ("4.50" becomes "4.5"), but "-0" is kept. The new list has 1 +
    // 2 + 1 = 4 entries. Entry 0 holds the patched keys, sorted and joined by ';', and the other
    // entries stay empty.
    const json result =
        applied(two_plate_project(), R"({"wipe_tower_rotation_angle": "90", "enable_prime_tower": "0",
                                         "prime_tower_width": "4.50"})");
    EXPECT_EQ(result.at("wipe_tower_rotation_angle"), "90");
    EXPECT_EQ(result.at("enable_prime_tower"), "0");
    EXPECT_EQ(result.at("prime_tower_width"), "4.5");
    EXPECT_EQ(result.at(list_key).size(), 4u);
    EXPECT_EQ(result.at(list_key).at(0), "enable_prime_tower;prime_tower_width;wipe_tower_rotation_angle");
    EXPECT_EQ(result.at(list_key).at(1), "");
    EXPECT_EQ(applied(two_plate_project(), R"({"wipe_tower_rotation_angle": "-0"})").at("wipe_tower_rotation_angle"),
              "-0");

    struct Case {
        const char* request;
        const char* message;
    };
    // Scalar values must be JSON text. enable_prime_tower must be exactly "0" or "1", and the
    // width must be finite and above zero. "1e999" is refused because it is out of double range.
    const std::vector<Case> cases{
        {R"({"enable_prime_tower": 1})", "request.enable_prime_tower must be text"},
        {R"({"enable_prime_tower": "true"})", "request.enable_prime_tower must be exactly 0 or 1"},
        {R"({"enable_prime_tower": "01"})", "request.enable_prime_tower must be exactly 0 or 1"},
        {R"({"prime_tower_width": 35})", "request.prime_tower_width must be text"},
        {R"({"prime_tower_width": "0"})", "request.prime_tower_width must be finite and positive"},
        {R"({"prime_tower_width": "-1"})", "request.prime_tower_width must be finite and positive"},
        {R"({"prime_tower_width": "wide"})", "request.prime_tower_width must be a finite numeric string"},
        {R"({"wipe_tower_rotation_angle": null})", "request.wipe_tower_rotation_angle must be text"},
        {R"({"wipe_tower_rotation_angle": "1e999"})", "request.wipe_tower_rotation_angle must be a finite numeric string"},
    };
    for (const Case& c : cases) {
        EXPECT_THROW_MESSAGE(applied(two_plate_project(), c.request), ProjectSettingsError, c.message);
    }
}

TEST(TowerOverrides, CoordinatesPatchOnlyThePlatesWhoseTextsChange) {
    // Plate 0 is unchanged and keeps its own text; a patched plate would read 10.5.
    json result = applied(two_plate_project(), R"({"wipe_tower_x": ["10.50", "20"], "wipe_tower_y": ["5", "5"]})");
    EXPECT_EQ(result.at("wipe_tower_x"), parse(R"(["10.50", "20"])"));
    EXPECT_EQ(result.at("wipe_tower_y"), parse(R"(["5", "5"])"));
    // Both coordinate keys are recorded even though only an x value changed.
    EXPECT_EQ(result.at(list_key).at(0), "wipe_tower_x;wipe_tower_y");

    // Texts are compared, not values.
    result = applied(two_plate_project(), R"({"wipe_tower_x": ["10.5", "30.0"], "wipe_tower_y": ["5", "5"]})");
    // "10.5" differs from "10.50" as text, so plate 0 is rewritten. "30.0" differs from "30" and
    // is rewritten to its normalised form "30".
    EXPECT_EQ(result.at("wipe_tower_x"), parse(R"(["10.5", "30"])"));

    // Several changed plates each take their own values; unchanged ones keep their texts.
    json four_plates = two_plate_project();
    four_plates["wipe_tower_x"] = parse(R"(["1.0", "2.0", "3.0", "4.0"])");
    four_plates["wipe_tower_y"] = parse(R"(["5", "6", "7", "8"])");
    // Plates 1 and 3 change; "40.50" and "1e2" come back as "40.5" and "100".
    result = applied(four_plates,
                     R"({"wipe_tower_x": ["1.0", "-0", "3.0", "40.50"], "wipe_tower_y": ["5", "6", "7", "1e2"]})");
    EXPECT_EQ(result.at("wipe_tower_x"), parse(R"(["1.0", "-0", "3.0", "40.5"])"));
    EXPECT_EQ(result.at("wipe_tower_y"), parse(R"(["5", "6", "7", "100"])"));
    EXPECT_EQ(result.at(list_key).at(0), "wipe_tower_x;wipe_tower_y");

    json bare = two_plate_project();
    bare.erase("wipe_tower_x");
    bare.erase("wipe_tower_y");
    // With neither array present the project counts as one plate, so one coordinate each is
    // accepted here and two are refused below.
    result = applied(bare, R"({"wipe_tower_x": ["12"], "wipe_tower_y": ["-0"]})");
    EXPECT_EQ(result.at("wipe_tower_x"), parse(R"(["12"])"));
    EXPECT_EQ(result.at("wipe_tower_y"), parse(R"(["-0"])"));

    struct Case {
        json project;
        const char* request;
        const char* message;
    };
    // Counts and pairing are checked, then each element's text, where "" and "2,5" are not
    // numeric. In the last project case the project has one slot but three plates, so plate count
    // does not follow slot count.
    const std::vector<Case> cases{
        {bare, R"({"wipe_tower_x": ["1", "2"], "wipe_tower_y": ["1", "2"]})",
         "request wipe tower coordinate count must match existing plates"},
        {two_plate_project(), R"({"wipe_tower_x": ["1"], "wipe_tower_y": ["1"]})",
         "request wipe tower coordinate count must match existing plates"},
        {two_plate_project(), R"({"wipe_tower_x": ["1", "2"]})",
         "request wipe_tower_x and wipe_tower_y must be provided together"},
        {two_plate_project(), R"({"wipe_tower_x": ["1", "2"], "wipe_tower_y": ["1"]})",
         "request wipe tower x/y coordinate counts differ"},
        {two_plate_project(), R"({"wipe_tower_x": ["1", ""], "wipe_tower_y": ["1", "2"]})",
         "request.wipe_tower_x must be a finite numeric string"},
        {two_plate_project(), R"({"wipe_tower_x": ["1", "2"], "wipe_tower_y": ["1", "2,5"]})",
         "request.wipe_tower_y must be a finite numeric string"},
        {two_plate_project(), R"({"wipe_tower_x": ["1", 2], "wipe_tower_y": ["1", "2"]})",
         "request.wipe_tower_x must contain text values"},
        // The patch of the first changed plate refuses the project before a later slot is compared.
        {parse(R"({"filament_settings_id": ["a"], "filament_type": ["PLA"],
                   "wipe_tower_x": ["1", "2", 3], "wipe_tower_y": ["1", "2", "3"]})"),
         R"({"wipe_tower_x": ["9", "2", "3"], "wipe_tower_y": ["1", "2", "3"]})",
         "wipe tower request: wipe_tower_x must be an array of finite numeric strings"},
        {two_plate_project(), R"({"wipe_tower_positions": [], "wipe_tower_y": ["1"]})",
         "request cannot combine wipe_tower_positions with wipe_tower_x/y"},
    };
    for (const Case& c : cases) {
        EXPECT_THROW_MESSAGE(applied(c.project, c.request), ProjectSettingsError, c.message);
    }
}

TEST(TowerOverrides, PositionsGoToThePatchWithTheirNegativeZeros) {
    // A numeric -0 from a position is written as "-0" and 7.25 as "7.25", while plate 0 keeps
    // "10.50".
    json result = applied(two_plate_project(),
                          R"({"wipe_tower_positions": [{"plate_index": 1, "x_mm": -0, "y_mm": 7.25}]})");
    EXPECT_EQ(result.at("wipe_tower_x"), parse(R"(["10.50", "-0"])"));
    EXPECT_EQ(result.at("wipe_tower_y"), parse(R"(["5", "7.25"])"));

    // A plate_index of -0 is refused, not read as 0. Index 2 is past the two existing coordinate
    // slots.
    EXPECT_THROW_MESSAGE(
        applied(two_plate_project(), R"({"wipe_tower_positions": [{"plate_index": -0, "x_mm": 1, "y_mm": 1}]})"),
        ProjectSettingsError, "wipe tower request: wipe tower plate_index must be a nonnegative integer");
    EXPECT_THROW_MESSAGE(
        applied(two_plate_project(), R"({"wipe_tower_positions": [{"plate_index": 2, "x_mm": 1, "y_mm": 1}]})"),
        ProjectSettingsError, "wipe tower request: wipe tower plate_index 2 has no existing coordinate slot");
    EXPECT_THROW_MESSAGE(applied(two_plate_project(), R"({"wipe_tower_positions": {"plate_index": 0}})"),
                         ProjectSettingsError, "request.wipe_tower_positions must be an array");
}

TEST(TowerOverrides, DifferenceListPreparation) {
    // Preserving the source skips the preparation, so the patch has no entry to record in.
    EXPECT_THROW_MESSAGE(
        applied(two_plate_project(), R"({"hardware_mode": "preserve_source", "enable_prime_tower": "1"})"),
        ProjectSettingsError, "wipe tower request: wipe tower requires the existing process difference-list entry");

    json listed = two_plate_project();
    listed[list_key] = parse(R"(["a", "", "", ""])");
    // An existing list of the right length gets the key appended to entry 0 after ';'. Three
    // entries do not match the 4 the slot layout needs.
    EXPECT_EQ(applied(listed, R"({"enable_prime_tower": "1"})").at(list_key).at(0), "a;enable_prime_tower");
    listed[list_key] = parse(R"(["a", "", ""])");
    EXPECT_THROW_MESSAGE(applied(listed, R"({"enable_prime_tower": "1"})"), ProjectSettingsError,
                         "filament snapshot difference-list entry count does not match the slot layout");

    // A merged project keeps a single-entry list on a target that asks for it.
    json target = tower_target();
    target["package_dialect"]["filament_snapshot"]["merged_difference_list_singleton"] = true;
    json merged = two_plate_project();
    apply_tower_overrides(merged, parse(R"({"merge_sources": [], "enable_prime_tower": "1"})"), target);
    EXPECT_EQ(merged.at(list_key), parse(R"(["enable_prime_tower"])"));

    // 1.0 is a floating JSON value, so even a whole-number offset is refused.
    target["package_dialect"]["filament_snapshot"]["filament_slot_offset"] = 1.0;
    json project = two_plate_project();
    EXPECT_THROW_MESSAGE(apply_tower_overrides(project, parse(R"({"enable_prime_tower": "1"})"), target),
                         ProjectSettingsError, "filament snapshot entry counts must be non-negative integers");
    // A project with ids but no filament_type fails once the request has a tower member, and the
    // failure is reported as a missing field.
    EXPECT_THROW_MESSAGE(applied(parse(R"({"filament_settings_id": []})"), R"({"enable_prime_tower": "1"})"),
                         ProjectSettingsError, "project is missing required field 'filament_type'");
}

}  // namespace
