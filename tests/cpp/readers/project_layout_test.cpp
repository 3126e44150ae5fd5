/*
 * Tests read_project_layout and read_layout_inputs, which turn a project settings object and a
 * target description into one layout object. The layout covers printer identity, bed and exclusion
 * polygons, nozzles and layer heights, and wipe tower placement, size, brims, volumes and rib
 * options. The target names the slicer in target_contract.slicer_id and may carry
 * package_dialect.wipe_tower_placement, which renames the keys read, adds defaults or turns on
 * extras, so what is read depends on both. Settings that are absent or unreadable fall back to
 * fixed defaults. Malformed inputs raise labelled errors or nlohmann type errors.
 */
#include <cmath>
#include <stdexcept>
#include <string>

#include "data/project_settings_error.hpp"
#include "prusa/native_project_fixture.hpp"
#include "readers/project_layout.hpp"
#include "readers/source_material_slots_error.hpp"
#include "test_support.hpp"

namespace {

using namespace vornix::detail;
using vornix::SourceMaterialSlotsError;
using nlohmann::json;

// Builds the smallest target accepted here. A non-null placement is stored under
// package_dialect.wipe_tower_placement, and the application version is fixed.
json target_for(const std::string& slicer_id, const json& placement = nullptr) {
    json target = {{"target_contract", {{"slicer_id", slicer_id}, {"application_version", "1.0"}}}};
    if (!placement.is_null()) {
        target["package_dialect"]["wipe_tower_placement"] = placement;
    }
    return target;
}

// Reads a project against a target, by default QIDIStudio with no placement.
json layout_of(json project, const json& target = target_for("QIDIStudio")) {
    return read_layout_inputs(project, target);
}

TEST(ProjectLayout, EmptyProjectTakesEveryDefault) {
    // Pins every key an empty project yields. These are no printer identity, empty shapes, one
    // extruder with a zero nozzle, layer height 0.08, and a tower at (15, 220) with width 35.
    // Purge volume is 45 and every tower option is off.
    const json expected = json::parse(R"({
        "printer_model": null, "printer_settings_id": null, "bed_type": null,
        "printable_area": [], "bed_exclusions": [], "extruder_printable_areas": [],
        "nozzle_diameters": [0.0], "extruder_count": 1, "layer_height": 0.08, "initial_layer_height": null,
        "min_layer_height": null, "max_layer_height": null, "model_brim": 0.0,
        "tower_x": 15.0, "tower_y": 220.0, "tower_width": 35.0, "tower_rotation": 0.0,
        "tower_brim_width": 0.0, "tower_brim_auto": false, "purge_volume": 45.0, "filament_change_volume": 0.0,
        "tower_infill_spacing_ratio": 1.0, "tower_cyclic_toolchanges": false, "uses_rib_wall": false,
        "tower_wall_types": [], "tower_rib_width": 0.0, "tower_extra_rib_length": 0.0,
        "tower_square_rib_body": null, "tower_preview_x_guard_enabled": false, "tower_preview_x_guard_margin": 0.0})");
    const std::string text = vornix::read_project_layout("{}", target_for("QIDIStudio").dump());
    EXPECT_EQ(json::parse(text), expected);
    // Checks the written text, which json equality cannot show: whole doubles keep ".0" and the
    // extruder count is written as an integer.
    EXPECT_NE(text.find("\"tower_x\":15.0"), std::string::npos);
    EXPECT_NE(text.find("\"extruder_count\":1,"), std::string::npos);
}

TEST(ProjectLayout, PrinterIdentityAndBedShapes) {
    // Identity values pass through as given, even a number, and curr_bed_type feeds bed_type.
    // Exclusions and extruder areas keep only the texts that give a polygon, dropping "50x50", the
    // two-point "0x0,5x5" and the number 3. A printable_area given as one string reads as empty.
    const json layout = layout_of({{"printer_model", "Bambu Lab X1"},
                                   {"printer_settings_id", 7},
                                   {"curr_bed_type", "Textured PEI Plate"},
                                   {"printable_area", {"0x0", "256x0", "256x256", "0x256"}},
                                   {"bed_exclude_area", {"0x0,18x0,18x28,0x28", "50x50"}},
                                   {"extruder_printable_area", {"0x0,10x0,10x10", "0x0,5x5", 3}}});
    EXPECT_EQ(layout["printer_model"], "Bambu Lab X1");
    EXPECT_EQ(layout["printer_settings_id"], 7);
    EXPECT_EQ(layout["bed_type"], "Textured PEI Plate");
    EXPECT_EQ(layout["printable_area"], json::parse("[[0.0,0.0],[256.0,0.0],[256.0,256.0],[0.0,256.0]]"));
    EXPECT_EQ(layout["bed_exclusions"], json::parse("[[[0.0,0.0],[18.0,0.0],[18.0,28.0],[0.0,28.0]]]"));
    EXPECT_EQ(layout["extruder_printable_areas"], json::parse("[[[0.0,0.0],[10.0,0.0],[10.0,10.0]]]"));
    EXPECT_EQ(layout_of({{"printable_area", "0x0,1x0,1x1"}})["printable_area"], json::array());
}

TEST(ProjectLayout, NozzlesAndLayerHeights) {
    // The extruder count is the length of the nozzle list, and an unreadable diameter becomes 0.
    // The minimum layer height is the largest of the minima, so 0.08 and 0.12 give 0.12. The
    // maximum is the smallest of the maxima, so 0.28 and 0.3 give 0.28. A layer height of 0.005 is
    // raised to 0.01.
    json layout = layout_of({{"nozzle_diameter", {"0.4", "abc"}},
                             {"min_layer_height", {"0.08", "0.12"}},
                             {"max_layer_height", {"0.28", "0.3"}},
                             {"layer_height", "0.005"},
                             {"initial_layer_print_height", "0.2"}});
    EXPECT_EQ(layout["nozzle_diameters"], json({0.4, 0.0}));
    EXPECT_EQ(layout["extruder_count"], 2);
    EXPECT_EQ(layout["min_layer_height"], 0.12);
    EXPECT_EQ(layout["max_layer_height"], 0.28);
    EXPECT_EQ(layout["layer_height"], 0.01);
    EXPECT_EQ(layout["initial_layer_height"], 0.2);

    // An empty nozzle list still counts one extruder. Minima of 0 and -1 give null, NaN maxima are
    // skipped so the remaining values give 0.25, and a NaN layer height becomes 0.01.
    layout = layout_of({{"nozzle_diameter", json::array()},
                        {"min_layer_height", {0, -1}},
                        {"max_layer_height", {"nan", "inf", "0.3", "0.25"}},
                        {"layer_height", "nan"}});
    EXPECT_EQ(layout["nozzle_diameters"], json::array());
    EXPECT_EQ(layout["extruder_count"], 1);
    EXPECT_EQ(layout["min_layer_height"], nullptr);
    EXPECT_EQ(layout["max_layer_height"], 0.25);
    EXPECT_EQ(layout["layer_height"], 0.01);
    EXPECT_EQ(layout_of({{"layer_height", 0.2}})["layer_height"], 0.2);
}

TEST(ProjectLayout, TowerPositionSizeAndBrims) {
    // A tower width of 1 is raised to 2 and an unreadable y falls back to 220. A brim width of -1
    // is kept and marks the tower brim as automatic. A brim type of " No_Brim ", matched after
    // trimming, zeroes the model brim.
    json layout = layout_of({{"prime_tower_width", 1},
                             {"wipe_tower_x", "100.5"},
                             {"wipe_tower_y", "x"},
                             {"wipe_tower_rotation_angle", 90},
                             {"prime_tower_brim_width", -1},
                             {"brim_type", " No_Brim "},
                             {"brim_width", 5}});
    EXPECT_EQ(layout["tower_width"], 2.0);
    EXPECT_EQ(layout["tower_x"], 100.5);
    EXPECT_EQ(layout["tower_y"], 220.0);
    EXPECT_EQ(layout["tower_rotation"], 90.0);
    EXPECT_EQ(layout["tower_brim_width"], -1.0);
    EXPECT_EQ(layout["tower_brim_auto"], true);
    EXPECT_EQ(layout["model_brim"], 0.0);
    // An unreadable tower width falls back to 35. A negative model brim width becomes 0, while the
    // text "4" is read as 4.
    EXPECT_EQ(layout_of({{"prime_tower_width", "abc"}})["tower_width"], 35.0);
    EXPECT_EQ(layout_of({{"brim_type", "outer_only"}, {"brim_width", -3}})["model_brim"], 0.0);
    EXPECT_EQ(layout_of({{"brim_type", "outer_only"}, {"brim_width", "4"}})["model_brim"], 4.0);
    // Infinite numbers reach the text as null.
    const std::string text = vornix::read_project_layout(R"({"wipe_tower_x":"inf"})", target_for("QIDIStudio").dump());
    EXPECT_EQ(json::parse(text)["tower_x"], nullptr);
}

TEST(ProjectLayout, SpacingRatio) {
    // Expected ratios for prime_tower_infill_gap: "150%" gives 1.5, " 50 % " gives 0.5, "15" gives
    // 0.15, but "8" stays 8. Values such as "0.001", "nan" and a lone "%" are floored to 0.01.
    // "abc" and an empty array fall back to 1.0, and an array is read through its first element.
    const std::vector<std::pair<json, double>> cases = {
        {"150%", 1.5}, {"8", 8.0}, {"15", 0.15}, {"%", 0.01}, {"abc", 1.0}, {json{"20%", "x"}, 0.2},
        {"0.001", 0.01}, {" 50 % ", 0.5}, {"nan", 0.01}, {json::array(), 1.0}, {0.5, 0.5},
    };
    for (const auto& [gap, ratio] : cases) {
        EXPECT_DOUBLE_EQ(layout_of({{"prime_tower_infill_gap", gap}})["tower_infill_spacing_ratio"].get<double>(),
                         ratio)
            << gap.dump();
    }
    // A depth_spacing_key names the project key to read instead, so tower_gap wins over
    // prime_tower_infill_gap.
    const json placement = {{"depth_spacing_key", "tower_gap"}};
    EXPECT_EQ(layout_of({{"tower_gap", "30%"}, {"prime_tower_infill_gap", "8"}},
                        target_for("QIDIStudio", placement))["tower_infill_spacing_ratio"],
              0.3);
}

TEST(ProjectLayout, PurgeAndFilamentChangeVolumes) {
    // For BambuStudio, a one-element filament_prime_volume wins over prime_volume, but a
    // two-element list is ignored. With a zero filament_prime_volume, a positive prime_volume is
    // used, otherwise the flush entries (280 from 140 and 280), otherwise 45.
    const json bambu = target_for("BambuStudio");
    EXPECT_EQ(layout_of({{"filament_prime_volume", {"30", "20"}}}, bambu)["purge_volume"], 45.0);
    EXPECT_EQ(layout_of({{"filament_prime_volume", {"60"}}, {"prime_volume", 12}}, bambu)["purge_volume"], 60.0);
    EXPECT_EQ(layout_of({{"filament_prime_volume", 0}, {"prime_volume", 12}}, bambu)["purge_volume"], 12.0);
    EXPECT_EQ(layout_of({{"filament_prime_volume", 0}, {"flush_volumes_vector", {"140", "280"}}}, bambu)["purge_volume"],
              280.0);
    EXPECT_EQ(layout_of({{"filament_prime_volume", 0}}, bambu)["purge_volume"], 45.0);
    // For the default QIDIStudio target, prime_volume wins when positive; at -1 the first
    // filament_prime_volume of 30 is used.
    EXPECT_EQ(layout_of({{"filament_prime_volume", {"30"}}, {"prime_volume", 12}})["purge_volume"], 12.0);
    EXPECT_EQ(layout_of({{"filament_prime_volume", {"30"}}, {"prime_volume", -1}})["purge_volume"], 30.0);

    // The change volume is length × π·d²/4, with d defaulting to 1.75 mm and a diameter of -2
    // replaced by it. With lengths 2 and 10 and diameters 2.85 and 0, the result uses 10 and 2.85.
    EXPECT_EQ(layout_of({{"filament_change_length", 10}})["filament_change_volume"],
              10 * 3.141592653589793 * 1.75 * 1.75 * 0.25);
    EXPECT_EQ(layout_of({{"filament_change_length", {"2", "10"}}, {"filament_diameter", {"2.85", "0"}}})
                  ["filament_change_volume"],
              10 * 3.141592653589793 * 2.85 * 2.85 * 0.25);
    EXPECT_EQ(layout_of({{"filament_change_length", 10}, {"filament_diameter", -2}})["filament_change_volume"],
              10 * 3.141592653589793 * 1.75 * 1.75 * 0.25);
}

TEST(ProjectLayout, RibWallDecision) {
    // flags sets three rib-wall spellings. BambuStudio honours prime_tower_rib_wall as "True",
    // true or 1, but ignores wipe_tower_rib_wall, which QIDIStudio accepts. SnapmakerOrca ignores
    // wipe_tower_rib_wall, and ElegooSlicer does not match a wall type of " rib".
    const json flags = {{"prime_tower_rib_wall", "True"}, {"wipe_tower_rib_wall", "1"}, {"wipe_tower_wall_type", "Rib"}};
    EXPECT_TRUE(layout_of(flags, target_for("BambuStudio"))["uses_rib_wall"]);
    EXPECT_TRUE(layout_of({{"prime_tower_rib_wall", true}}, target_for("BambuStudio"))["uses_rib_wall"]);
    EXPECT_TRUE(layout_of({{"prime_tower_rib_wall", 1}}, target_for("BambuStudio"))["uses_rib_wall"]);
    EXPECT_FALSE(layout_of({{"wipe_tower_rib_wall", true}}, target_for("BambuStudio"))["uses_rib_wall"]);
    EXPECT_TRUE(layout_of({{"wipe_tower_rib_wall", true}}, target_for("QIDIStudio"))["uses_rib_wall"]);
    EXPECT_TRUE(layout_of(flags, target_for("OrcaSlicer"))["uses_rib_wall"]);
    EXPECT_FALSE(layout_of({{"wipe_tower_rib_wall", true}}, target_for("SnapmakerOrca"))["uses_rib_wall"]);
    EXPECT_FALSE(layout_of({{"wipe_tower_wall_type", " rib"}}, target_for("ElegooSlicer"))["uses_rib_wall"]);

    // With a wall_type_key in the placement, only the named key decides, even when the built-in
    // flags are set. Its value matches wall_type_rib_value regardless of case, so "RIBBED" matches
    // "Ribbed", and without that value the text "rib" matches.
    const json keyed = {{"wall_type_key", "tower_walls"}, {"wall_type_rib_value", "Ribbed"}};
    for (const char* slicer : {"BambuStudio", "QIDIStudio", "OrcaSlicer"}) {
        EXPECT_FALSE(layout_of(flags, target_for(slicer, keyed))["uses_rib_wall"]) << slicer;
        EXPECT_TRUE(layout_of({{"tower_walls", "RIBBED"}}, target_for(slicer, keyed))["uses_rib_wall"]) << slicer;
    }
    EXPECT_TRUE(layout_of({{"tower_walls", "rib"}}, target_for("QIDIStudio", {{"wall_type_key", "tower_walls"}}))
                    ["uses_rib_wall"]);
}

TEST(ProjectLayout, RibKeysSquareBodyAndCyclicToolchanges) {
    // BambuStudio reads the prime_tower_ rib keys and keeps a negative extra length. QIDIStudio
    // reads the wipe_tower_ keys and turns a rib width of -4 into 0. The square rib body and
    // cyclic toolchanges come from the placement, yet QIDIStudio reports no square body here.
    const json project = {{"prime_tower_rib_width", 8},         {"prime_tower_extra_rib_length", -2},
                          {"wipe_tower_rib_width", -4},         {"wipe_tower_extra_rib_length", 3},
                          {"prime_tower_rib_wall", "1"},        {"wipe_tower_rib_wall", "0"}};
    const json square = {{"rib_body_geometry", "square_from_planned_depth"}, {"cyclic_toolchanges", true}};
    json layout = layout_of(project, target_for("BambuStudio", square));
    EXPECT_EQ(layout["tower_rib_width"], 8.0);
    EXPECT_EQ(layout["tower_extra_rib_length"], -2.0);
    EXPECT_EQ(layout["tower_square_rib_body"], true);
    EXPECT_EQ(layout["tower_cyclic_toolchanges"], true);
    layout = layout_of(project, target_for("QIDIStudio", square));
    EXPECT_EQ(layout["tower_rib_width"], 0.0);
    EXPECT_EQ(layout["tower_extra_rib_length"], 3.0);
    EXPECT_EQ(layout["tower_square_rib_body"], false);
    // A rib_body_geometry that is not text reads as false rather than failing.
    EXPECT_EQ(layout_of(project, target_for("BambuStudio", {{"rib_body_geometry", {{"a", 1}}}}))["tower_square_rib_body"],
              false);
    // rib_width_key and extra_rib_length_key rename the keys read and override
    // prime_tower_rib_width.
    const json renamed = {{"rib_width_key", "ribs"}, {"extra_rib_length_key", "extra"}};
    layout = layout_of({{"ribs", "6"}, {"extra", "1.5"}, {"prime_tower_rib_width", 8}}, target_for("BambuStudio", renamed));
    EXPECT_EQ(layout["tower_rib_width"], 6.0);
    EXPECT_EQ(layout["tower_extra_rib_length"], 1.5);
}

TEST(ProjectLayout, PreviewGuardAndWallTypes) {
    // The guard is enabled simply by the object being present. Its margin is base_margin_mm plus
    // the value under brim_key, so 2 + 3 gives 5, and an empty object gives 0.
    const json guard = {{"native_preview_x_guard", {{"brim_key", "prime_tower_brim_width"}, {"base_margin_mm", 2}}}};
    json layout = layout_of({{"prime_tower_brim_width", "3"}}, target_for("QIDIStudio", guard));
    EXPECT_EQ(layout["tower_preview_x_guard_enabled"], true);
    EXPECT_EQ(layout["tower_preview_x_guard_margin"], 5.0);
    layout = layout_of(json::object(), target_for("QIDIStudio", {{"native_preview_x_guard", json::object()}}));
    EXPECT_EQ(layout["tower_preview_x_guard_enabled"], true);
    EXPECT_EQ(layout["tower_preview_x_guard_margin"], 0.0);

    json target = target_for("QIDIStudio");
    // Wall types are the keys of wall_type.values in sorted key order; a wipe_tower that is not an
    // object gives none.
    target["package_dialect"]["wipe_tower"]["wall_type"]["values"] = {{"rib", 1}, {"cone", 2}, {"rectangle", 0}};
    EXPECT_EQ(layout_of(json::object(), target)["tower_wall_types"], json({"cone", "rectangle", "rib"}));
    target["package_dialect"]["wipe_tower"] = "plain";
    EXPECT_EQ(layout_of(json::object(), target)["tower_wall_types"], json::array());
}

TEST(ProjectLayout, NativeDefaultsFillOnlyMissingKeys) {
    // Defaults apply only to missing keys: the project's wipe_tower_x of 10 stays, while the
    // absent prime_tower_width takes 60.
    const json placement = {{"native_defaults", {{"wipe_tower_x", 40}, {"prime_tower_width", 60}}}};
    const json layout = layout_of({{"wipe_tower_x", 10}}, target_for("QIDIStudio", placement));
    EXPECT_EQ(layout["tower_x"], 10.0);
    EXPECT_EQ(layout["tower_width"], 60.0);
    // A null project becomes an object once a default is copied into it.
    EXPECT_EQ(json::parse(vornix::read_project_layout("null", target_for("QIDIStudio", placement).dump()))["tower_x"],
              40.0);
}

TEST(ProjectLayout, RefusedInputs) {
    const std::string qidi = target_for("QIDIStudio").dump();
    // Invalid JSON is labelled by which input failed, including a number beyond double range and
    // 100000 levels of nesting. A non-object target or project surfaces nlohmann's value() type
    // error, and a missing contract or empty slicer_id is refused by its path.
    EXPECT_THROW_PREFIX(vornix::read_project_layout("{", qidi), SourceMaterialSlotsError,
                        "project settings is invalid JSON: ");
    EXPECT_THROW_PREFIX(vornix::read_project_layout("{}", "{\"a\":1e999}"), SourceMaterialSlotsError,
                        "target data is invalid JSON: ");
    EXPECT_THROW_PREFIX(vornix::read_project_layout("{}", std::string(100000, '[')), SourceMaterialSlotsError,
                        "target data is invalid JSON: ");
    EXPECT_THROW_PREFIX(vornix::read_project_layout("{}", "[]"), json::type_error, "[json.exception.type_error.306] "
                                                                                 "cannot use value() with array");
    EXPECT_THROW_MESSAGE(vornix::read_project_layout("{}", "{}"), SourceMaterialSlotsError,
                         "target.target_contract must be an object");
    EXPECT_THROW_MESSAGE(vornix::read_project_layout("{}", R"({"target_contract":{"slicer_id":""}})"),
                         SourceMaterialSlotsError, "target.target_contract.slicer_id must be non-empty text");
    EXPECT_THROW_PREFIX(vornix::read_project_layout("[1]", qidi), json::type_error,
                        "[json.exception.type_error.306] cannot use value() with array");

    // Placement options are type-checked. A non-object values or guard, a non-number margin, a
    // non-string key and a non-boolean cyclic flag all throw, and a placement that is not an
    // object throws ProjectSettingsError.
    json target = target_for("QIDIStudio");
    target["package_dialect"]["wipe_tower"]["wall_type"] = {{"values", {1, 2}}};
    EXPECT_THROW_MESSAGE(layout_of(json::object(), target), SourceMaterialSlotsError,
                         "wipe tower wall_type.values must be an object");
    EXPECT_THROW_MESSAGE(layout_of(json::object(), target_for("QIDIStudio", {{"native_preview_x_guard", 1}})),
                         SourceMaterialSlotsError,
                         "target.package_dialect.wipe_tower_placement.native_preview_x_guard must be an object");
    EXPECT_THROW_PREFIX(layout_of(json::object(), target_for("QIDIStudio", {{"native_preview_x_guard",
                                                                              {{"base_margin_mm", "2"}}}})),
                        json::type_error, "[json.exception.type_error.302] type must be number, but is string");
    EXPECT_THROW_PREFIX(layout_of(json::object(), target_for("QIDIStudio", {{"wall_type_key", 5}})), json::type_error,
                        "[json.exception.type_error.302] type must be string, but is number");
    EXPECT_THROW_PREFIX(layout_of(json::object(), target_for("QIDIStudio", {{"cyclic_toolchanges", "yes"}})),
                        json::type_error, "[json.exception.type_error.302] type must be boolean, but is string");
    EXPECT_THROW_MESSAGE(layout_of(json::object(), target_for("QIDIStudio", "placement")), vornix::ProjectSettingsError,
                         "wipe tower placement_geometry must be an object");
    // An out-of-range coordinate inside a point text escapes as stod's out_of_range instead of
    // being skipped.
    EXPECT_THROW_MESSAGE(layout_of({{"printable_area", {"1e999x0"}}}), std::out_of_range, "stod");
}

TEST(ProjectLayout, PrusaSlicer3ProjectsAreReadThroughTheirSummary) {
    // With slicer PrusaSlicer and project_format prusa3, the project text is read as a packaged
    // project through its summary. The expected values come from the fixture; for example, nozzles
    // 0.4 and 0.6 give two extruders, and tower_x keeps the default 15.
    json target = target_for("PrusaSlicer");
    target["project_format"] = "prusa3";
    const json layout = json::parse(vornix::read_project_layout(vornix::test::native_container().dump(), target.dump()));
    EXPECT_EQ(layout["printer_model"], "CORE One");
    EXPECT_EQ(layout["printer_settings_id"], "CORE One 0.4");
    EXPECT_EQ(layout["bed_type"], "smooth");
    EXPECT_EQ(layout["printable_area"], json::parse("[[0.0,0.0],[250.0,0.0],[250.0,210.0],[0.0,210.0]]"));
    EXPECT_EQ(layout["nozzle_diameters"], json({0.4, 0.6}));
    EXPECT_EQ(layout["extruder_count"], 2);
    EXPECT_EQ(layout["layer_height"], 0.2);
    EXPECT_EQ(layout["initial_layer_height"], 0.3);
    EXPECT_EQ(layout["min_layer_height"], 0.07);
    EXPECT_EQ(layout["max_layer_height"], nullptr);
    EXPECT_EQ(layout["tower_width"], 60.0);
    EXPECT_EQ(layout["tower_brim_width"], 2.0);
    EXPECT_EQ(layout["purge_volume"], 30.0);
    EXPECT_EQ(layout["tower_x"], 15.0);

    // A flat settings object is not a packaged project, so it is refused with a "PrusaSlicer 3: "
    // prefix.
    EXPECT_THROW_PREFIX(vornix::read_project_layout(R"({"printer_model":"X"})", target.dump()),
                        vornix::ProjectSettingsError, "PrusaSlicer 3: ");
}

TEST(ProjectLayout, HostileProjectValuesFallBack) {
    // 100000 nozzles are all counted, and integers too large for an exact double come back as the
    // nearest double. A single megabyte-long number gives no polygon. Text containing a NUL is not
    // read, so the exclusion is empty and the layer height defaults to 0.08.
    json project = {{"nozzle_diameter", json::array()},
                    {"wipe_tower_x", "9223372036854775807"},
                    {"wipe_tower_y", 18446744073709551615ULL},
                    {"printable_area", {std::string(1 << 20, '9')}},
                    {"bed_exclude_area", {std::string("0x0\0" "5x5", 7)}},
                    {"layer_height", std::string("0.2\0" "9", 5)}};
    for (int index = 0; index < 100000; ++index) {
        project["nozzle_diameter"].push_back("0.4");
    }
    const json layout = layout_of(project);
    EXPECT_EQ(layout["extruder_count"], 100000);
    EXPECT_EQ(layout["tower_x"], 9223372036854775807.0);
    EXPECT_EQ(layout["tower_y"], 18446744073709551615.0);
    EXPECT_EQ(layout["printable_area"], json::array());
    EXPECT_EQ(layout["bed_exclusions"], json::array());
    EXPECT_EQ(layout["layer_height"], 0.08);
}

}  // namespace
