/*
 * Tests three readers of a normalised PrusaSlicer 3 project. summary restates print, printer,
 * filament and bed settings under shared names next to some native ones.
 * native_multi_material_summary derives a prime volume from purge and ramming settings.
 * material_slots lists one record per material preset. Projects come from the fixture container,
 * with each change applied before normalisation, so changes address container paths. Bad values
 * raise either ProjectSettingsError or the JSON library's type_error and out_of_range.
 */
#include <functional>
#include <string>

#include "data/project_settings_error.hpp"
#include "prusa/native_project.hpp"
#include "prusa/native_project_fixture.hpp"
#include "prusa/prime_volume.hpp"
#include "prusa/project_summary.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using namespace vornix::detail::prusa;

// The change edits the bare container, so its paths start at configuration or preset, not at
// config_containers.
json project_with(const std::function<void(json&)>& change) {
    json container = vornix::test::native_container();
    change(container);
    return normalized_project(container);
}

json fixture_project() {
    return project_with([](json&) {});
}

TEST(ProjectSummary, ExpressesTheProjectInTheSharedVocabulary) {
    // The fixture's first-layer value 0.3 reappears as initial_layer_print_height, and wipe_tower
    // false reappears as the text "0". Tower width and brim are copied to prime_tower names, and
    // bed points are joined as "XxY" strings.
    const json expected = json::parse(R"({
        "layer_height": 0.2, "first_layer_height": {"value": 0.3}, "wipe_tower": false, "wipe_tower_width": 60,
        "wipe_tower_brim_width": 2, "wipe_tower_extra_spacing": 100, "perimeters": 2,
        "retract_length": 0.8,
        "printer_model": "CORE One", "printer_settings_id": "CORE One 0.4",
        "filament_settings_id": ["Prusament PLA", "Prusament PETG"],
        "filament_colour": ["#FF8000", "#000000"], "filament_type": ["PLA", "PETG"],
        "printable_area": ["0x0", "250x0", "250x210", "0x210"], "printable_height": 220,
        "nozzle_diameter": ["0.4", "0.6"], "initial_layer_print_height": 0.3, "enable_prime_tower": "0",
        "prime_tower_width": 60, "prime_tower_brim_width": 2, "prime_tower_infill_gap": 1, "prime_volume": 30,
        "curr_bed_type": "smooth", "min_layer_height": 0.07, "max_layer_height": null
    })");
    const json project = fixture_project();
    EXPECT_EQ(summary(project), expected);
    // Reading the summary leaves the project unchanged.
    EXPECT_EQ(project, fixture_project());
}

TEST(ProjectSummary, ReadsPerToolValuesPercentagesAndPoints) {
    const json project = project_with([](json& c) {
        json& print = c["configuration"]["print_settings"];
        // A percentage is taken of layer_height: "50" percent of 0.2 gives 0.1, with the text read
        // as a number.
        print["first_layer_height"] = {{"value", "50"}, {"is_percent", true}};
        print["wipe_tower"] = true;
        print["retract_length"] = 5;
        // An empty per-tool retract_length leaves the print value 5 in place. The per-tool nozzle
        // list contributes its first entry, "0.4".
        c["configuration"]["toolprint_settings"] = {{"retract_length", json::array()}, {"nozzle", {"0.4", "0.6"}}};
        // Coordinates may be numbers, numeric texts, {"value"} objects or one-element arrays.
        // 0.1234567 prints with six significant digits as 0.123457.
        c["configuration"]["printer_settings"]["bed_shape"] = json::parse(R"([[0.1234567, "2"], [{"value": 3}, [4]]])");
    });
    const json result = summary(project);
    EXPECT_DOUBLE_EQ(result.at("initial_layer_print_height").get<double>(), 0.1);
    EXPECT_EQ(result.at("enable_prime_tower"), "1");
    EXPECT_EQ(result.at("retract_length"), 5);
    EXPECT_EQ(result.at("nozzle"), "0.4");
    EXPECT_EQ(result.at("printable_area"), json({"0.123457x2", "3x4"}));
}

TEST(ProjectSummary, ReportsTheFirstBedTowerOnly) {
    json project = fixture_project();
    json& beds = project["config_containers"][0]["beds"];
    beds[0]["wipe_tower"] = {{"x", 170}, {"y", 140}, {"rotation_angle", 90}};
    // A second bed's tower never reaches the summary.
    beds.push_back({{"wipe_tower", {{"x", 1}, {"y", 2}, {"rotation_angle", 3}}}});
    json result = summary(project);
    EXPECT_EQ(result.at("wipe_tower_x"), 170);
    EXPECT_EQ(result.at("wipe_tower_y"), 140);
    EXPECT_EQ(result.at("wipe_tower_rotation_angle"), 90);

    // An empty first bed, a null or non-object tower, or a null bed all leave out the tower keys.
    for (const json& first_bed : {json::object(), json({{"wipe_tower", nullptr}}), json({{"wipe_tower", 5}}),
                                  json(nullptr)}) {
        beds[0] = first_bed;
        EXPECT_FALSE(summary(project).contains("wipe_tower_x")) << first_bed.dump();
    }
    beds = json::array();
    EXPECT_FALSE(summary(project).contains("wipe_tower_x"));
    // A tower object without rotation_angle throws instead of being skipped.
    beds = json::array({{{"wipe_tower", {{"x", 1}, {"y", 2}}}}});
    EXPECT_THROW_PREFIX(summary(project), json::out_of_range,
                        "[json.exception.out_of_range.403] key 'rotation_angle' not found");
}

TEST(ProjectSummary, RefusesMalformedSettings) {
    struct Case {
        const char* description;
        std::function<void(json&)> change;
    };
    // Wrong shapes raise type_error: first_layer_height must be an object, is_percent and
    // wipe_tower must be booleans, and each bed point must be an array.
    const Case type_errors[] = {
        {"plain first layer height", [](json& c) { c["configuration"]["print_settings"]["first_layer_height"] = 0.3; }},
        {"percent flag not boolean",
         [](json& c) { c["configuration"]["print_settings"]["first_layer_height"]["is_percent"] = 1; }},
        {"wipe tower not boolean", [](json& c) { c["configuration"]["print_settings"]["wipe_tower"] = 1; }},
        {"point not an array", [](json& c) { c["configuration"]["printer_settings"]["bed_shape"][1] = 7; }},
    };
    for (const Case& c : type_errors) {
        SCOPED_TRACE(c.description);
        EXPECT_THROW(summary(project_with(c.change)), json::type_error);
    }
    // Missing elements raise out_of_range. These are a point's second coordinate, a preset name,
    // the layer_height a percentage scales, and the record for tool "1" of the fixture's two
    // tools.
    const Case range_errors[] = {
        {"short point", [](json& c) { c["configuration"]["printer_settings"]["bed_shape"][1] = json::array({1}); }},
        {"preset without name", [](json& c) { c["preset"]["materials"][1].erase("name"); }},
        {"percent without layer height",
         [](json& c) {
             json& print = c["configuration"]["print_settings"];
             print["first_layer_height"]["is_percent"] = true;
             print.erase("layer_height");
         }},
        {"tool without record", [](json& c) { c["preset"]["hw_config"]["tools"].erase("1"); }},
    };
    for (const Case& c : range_errors) {
        SCOPED_TRACE(c.description);
        EXPECT_THROW(summary(project_with(c.change)), json::out_of_range);
    }
    // A text that is not a number is refused as a non-finite value.
    EXPECT_THROW_MESSAGE(
        summary(project_with([](json& c) { c["configuration"]["print_settings"]["wipe_tower_extra_spacing"] = "a"; })),
        ProjectSettingsError, "PrusaSlicer 3: expected finite numeric value");
    // A point is read from its first coordinate on.
    EXPECT_THROW_MESSAGE(
        summary(project_with([](json& c) { c["configuration"]["printer_settings"]["bed_shape"][1] = {"x"}; })),
        ProjectSettingsError, "PrusaSlicer 3: expected finite numeric value");
}

json configuration_with(const json& printer, const json& filament, const json& project) {
    return {{"printer_settings", printer}, {"filament_settings", filament}, {"project_settings", project}};
}

TEST(PrimeVolume, AddsTheLargestPurgeAndRammingVolumes) {
    const json multitool = configuration_with(
        {{"single_extruder_multi_material", false}},
        {{"filament_minimal_purge_on_wipe_tower", {15, 20}},
         {"filament_multitool_ramming", {true, false}},
         {"filament_multitool_ramming_volume", {10, 40}}},
        json::object());
    // 30 is the largest minimal purge, 20, plus the ramming volume 10 of the only slot with
    // ramming on. Slot 1's 40 is ignored because its ramming is off.
    EXPECT_DOUBLE_EQ(native_multi_material_summary(multitool), 30);

    const json single = configuration_with(
        {{"single_extruder_multi_material", true}},
        {{"filament_purge_multiplier", {100, 50}},
         {"filament_minimal_purge_on_wipe_tower", {15}},
         {"filament_ramming_parameters", {"120 100 6.6 6.8 7.2| 0.05 6.6", "10 10"}}},
        {{"wiping_volumes_use_custom_matrix", false}, {"multimaterial_purging", 140}});
    // With a single extruder, 145.15 is multimaterial_purging 140, left at 140 by slot 0's
    // multiplier 100, plus 5.15 from the ramming texts. The minimal purge of 15 is smaller than
    // 140.
    EXPECT_DOUBLE_EQ(native_multi_material_summary(single), 145.15);

    json matrix = single;
    matrix["project_settings"] = {{"wiping_volumes_use_custom_matrix", true}, {"wiping_volumes_matrix", {0, 70, "90", 0}}};
    // With the custom matrix on, its largest entry, the text "90", takes the place of the 140,
    // giving 90 plus 5.15.
    EXPECT_DOUBLE_EQ(native_multi_material_summary(matrix), 95.15);
}

TEST(PrimeVolume, RefusesBadRammingTexts) {
    json configuration = configuration_with(
        {{"single_extruder_multi_material", true}},
        {{"filament_purge_multiplier", json::array()}, {"filament_minimal_purge_on_wipe_tower", json::array()}},
        {{"wiping_volumes_use_custom_matrix", false}});
    // A lone number, an empty text or a value overflowing a double is refused as bad parameters. A
    // negative flow value gets the flow message.
    const std::pair<const char*, const char*> cases[] = {
        {"120", "PrusaSlicer 3: invalid native ramming parameters"},
        {"", "PrusaSlicer 3: invalid native ramming parameters"},
        {"120 1e999", "PrusaSlicer 3: invalid native ramming parameters"},
        {"120 100 5 -1", "PrusaSlicer 3: invalid native ramming flow"},
    };
    for (const auto& [text, message] : cases) {
        configuration["filament_settings"]["filament_ramming_parameters"] = json::array({text});
        EXPECT_THROW_MESSAGE(native_multi_material_summary(configuration), ProjectSettingsError, message);
    }
    // A number instead of a ramming text raises type_error.
    configuration["filament_settings"]["filament_ramming_parameters"] = json::array({120});
    EXPECT_THROW(native_multi_material_summary(configuration), json::type_error);
    // The multiplier is read before the purging volume it scales.
    json purge = configuration;
    purge["filament_settings"]["filament_purge_multiplier"] = json::array({"x"});
    EXPECT_THROW_MESSAGE(native_multi_material_summary(purge), ProjectSettingsError,
                         "PrusaSlicer 3: expected finite numeric value");
    // single_extruder_multi_material must be a real boolean, so 1 raises type_error 302.
    configuration["printer_settings"]["single_extruder_multi_material"] = 1;
    EXPECT_THROW_MESSAGE(native_multi_material_summary(configuration), json::type_error,
                         "[json.exception.type_error.302] type must be boolean, but is number");
}

TEST(PrimeVolume, ReadsRammingTextsInTheClassicLocale) {
    // While comma lives the streams use a decimal comma, yet the ramming text with decimal points
    // must still parse.
    const vornix::test::DecimalCommaStreams comma;
    const json configuration = configuration_with(
        {{"single_extruder_multi_material", true}},
        {{"filament_purge_multiplier", json::array()},
         {"filament_minimal_purge_on_wipe_tower", json::array()},
         {"filament_ramming_parameters", {"1 50 0.5 1.5"}}},
        {{"wiping_volumes_use_custom_matrix", false}});
    EXPECT_DOUBLE_EQ(native_multi_material_summary(configuration), 0.25);
}

TEST(MaterialSlots, ListsOneRecordPerPreset) {
    // Each record holds the preset's index, its name, its preview colour and its preset id as
    // material_id.
    EXPECT_EQ(material_slots(fixture_project()), json::parse(R"([
        {"slot_id": 0, "slot_name": "Prusament PLA", "preview_color": "#FF8000", "material_id": "pla"},
        {"slot_id": 1, "slot_name": "Prusament PETG", "preview_color": "#000000", "material_id": "petg"}])"));
    // Checked separately because equality would also accept a signed slot_id.
    EXPECT_TRUE(material_slots(fixture_project())[1].at("slot_id").is_number_unsigned());
    // Slot colours are read from extruder_colour by index, so a one-entry list fails for slot 1
    // with the array-index error 401.
    EXPECT_THROW_PREFIX(
        material_slots(project_with([](json& c) { c["configuration"]["project_settings"]["extruder_colour"] = json::array({"#1"}); })),
        json::out_of_range, "[json.exception.out_of_range.401]");
    // A preset without an id fails with the key-not-found error 403.
    EXPECT_THROW_PREFIX(material_slots(project_with([](json& c) { c["preset"]["materials"][0].erase("id"); })),
                        json::out_of_range, "[json.exception.out_of_range.403] key 'id' not found");
}

}  // namespace
