/*
 * End-to-end tests of compose on filament slots: compact palettes drawn from chosen source slots,
 * preserved numbering, trimming of the flush matrix, cut retraction, native material presets, and
 * a registry machine template. Each test edits the project or request and checks project_settings
 * or the raised error.
 */
#include <string>

#include "composer_fixtures.hpp"
#include "data/project_settings_error.hpp"
#include "test_support.hpp"

namespace vornix::test {
namespace {

using nlohmann::json;

// filament_source_slots maps each output position to a source slot index, and null takes
// default_filament_source_slot. There is one colour per output slot.
json compact_request(const json& colours, int default_slot, const json& source_slots) {
    json request = fixture_request();
    request["filament_slot_mode"] = "compact";
    request["filament_colour"] = colours;
    request["default_filament_source_slot"] = default_slot;
    request["filament_source_slots"] = source_slots;
    return request;
}

TEST(ComposerSlots, TwoSourceSlotsIntoACompactPaletteOfThree) {
    // Positions 0 and 2 are null, so they take slot 1 (Src PETG, 240), and position 1 takes slot 0
    // (Src PLA, 210). The flush matrix stays 2x2, while the vector grows to six entries, two per
    // output slot. Each slot's difference entry follows its source slot, and the machine entry ""
    // moves to the end.
    const json request = compact_request({"#0000AA", "#0000BB", "#0000CC"}, 1, {nullptr, 0, nullptr});
    const json settings = compose(fixture_project(), request)["project_settings"];
    const json expected = detail::parse_json_text(R"json({
      "curr_bed_type": "Textured PEI Plate", "default_filament_profile": ["Src PLA"],
      "different_settings_to_system": [
        "filament_colour;filament_self_index;filament_settings_id;filament_type;flush_volumes_vector;layer_height;nozzle_temperature",
        "filament_colour", "filament_colour;nozzle_temperature", "filament_colour", ""],
      "filament_colour": ["#0000AA", "#0000BB", "#0000CC"],
      "filament_self_index": ["1", "2", "3"],
      "filament_settings_id": ["Src PETG", "Src PLA", "Src PETG"],
      "filament_type": ["PETG", "PLA", "PETG"],
      "flush_volumes_matrix": ["0", "100", "200", "0"],
      "flush_volumes_vector": ["70", "70", "70", "70", "70", "70"],
      "layer_height": "0.2", "nozzle_diameter": ["0.4"], "nozzle_temperature": ["240", "210", "240"],
      "printer_model": "X1C", "printer_settings_id": "X1C 0.4 nozzle", "version": "1.9.0.0"
    })json");
    EXPECT_EQ(settings, expected);
}

TEST(ComposerSlots, ArraysAlreadySizedForThePaletteInheritNoTrailingEntry) {
    // The temperatures already hold one entry per output slot: the third output
    // position is no source slot, so it must not draw on the machine entry.
    json project = fixture_project();
    project["nozzle_temperature"] = {"210", "240", "230"};
    project["different_settings_to_system"] = {"layer_height", "", "", "enable_long_retraction_when_cut"};
    const json settings = compose(project, compact_request({"#0000AA", "#0000BB", "#0000CC"}, 0,
                                                           {nullptr, nullptr, nullptr}))["project_settings"];
    // The three given temperatures are kept as they are instead of being rebuilt from source slot
    // 0.
    EXPECT_EQ(settings["nozzle_temperature"], json::array({"210", "240", "230"}));
    // The old machine entry at index 3 moves to index 4, and index 3 becomes the third slot's own
    // entry.
    EXPECT_EQ(settings["different_settings_to_system"][3], "filament_colour;nozzle_temperature");
    EXPECT_EQ(settings["different_settings_to_system"][4], "enable_long_retraction_when_cut");
}

TEST(ComposerSlots, CompactPaletteKeepsTheFlushMatrixCorner) {
    json project = fixture_project();
    project["filament_settings_id"].push_back("Src PLA 2");
    project["filament_type"].push_back("PLA");
    project["filament_colour"].push_back("#0000FF");
    project["nozzle_temperature"].push_back("215");
    project["filament_self_index"].push_back("3");
    // A 3x3 matrix in row order, with source slots {2, null} and default 0.
    project["flush_volumes_matrix"] = {"0", "1", "2", "3", "0", "5", "6", "7", "0"};
    project["flush_volumes_vector"] = {"70", "70", "70", "70", "70", "70"};
    project["different_settings_to_system"].push_back("");
    const json settings =
        compose(project, compact_request({"#0000AA", "#0000BB"}, 0, {2, nullptr}))["project_settings"];
    // Rows and columns 0 and 1 are kept, giving 0,1 / 3,0, not the rows of source slots 2 and 0,
    // which would give 0,6 / 2,0.
    EXPECT_EQ(settings["flush_volumes_matrix"], json::array({"0", "1", "3", "0"}));
    EXPECT_EQ(settings["filament_settings_id"], json::array({"Src PLA 2", "Src PLA"}));
    // The first output slot took its preset and temperature from source slot 2.
    EXPECT_EQ(settings["different_settings_to_system"][1], "filament_colour");
}

TEST(ComposerSlots, PreservedNumberingWithAnUnmappedSlot) {
    json request = fixture_request();
    // The fixture request uses preserved numbering. The unmapped first position still takes slot
    // 0's preset and temperature, and filament_self_index counts 1, 2.
    request["filament_colour"] = {"#0000AA", "#0000BB"};
    request["filament_source_slots"] = {nullptr, 0};
    const json settings = compose(fixture_project(), request)["project_settings"];
    EXPECT_EQ(settings["filament_settings_id"], json::array({"Src PLA", "Src PLA"}));
    EXPECT_EQ(settings["nozzle_temperature"], json::array({"210", "210"}));
    EXPECT_EQ(settings["filament_colour"], json::array({"#0000AA", "#0000BB"}));
    EXPECT_EQ(settings["filament_self_index"], json::array({"1", "2"}));
    // Both output slots record filament_colour and nozzle_temperature, and the machine entry stays
    // "".
    EXPECT_EQ(settings["different_settings_to_system"],
              json::array({"filament_colour;filament_settings_id;filament_type;layer_height;nozzle_temperature",
                           "filament_colour;nozzle_temperature", "filament_colour;nozzle_temperature", ""}));
}

TEST(ComposerSlots, CutRetractionInCompactMode) {
    json project = fixture_project();
    project["filament_retraction_distances_when_cut"] = {"18", "18"};
    project["enable_long_retraction_when_cut"] = {"2"};
    // One output slot is requested, with cut retraction disabled.
    json request = compact_request({"#0000AA"}, 1, json::array({nullptr}));
    request["disable_cut_retraction"] = true;
    const json settings = compose(project, request)["project_settings"];
    // Distances become "nil" per output slot. The long retraction flag is reset to "0", and this
    // is recorded in the machine difference entry.
    EXPECT_EQ(settings["filament_retraction_distances_when_cut"], json::array({"nil"}));
    EXPECT_EQ(settings["enable_long_retraction_when_cut"], json::array({"0"}));
    EXPECT_EQ(settings["different_settings_to_system"][1], "filament_colour;filament_retraction_distances_when_cut");
    EXPECT_EQ(settings["different_settings_to_system"][2], "enable_long_retraction_when_cut");
}

TEST(ComposerSlots, NativePresetsEndToEnd) {
    json request = fixture_request();
    request["material_mode"] = "target_native_preset";
    // Each material uid selects a target-native preset, which supplies ids, vendors, start G-code
    // and temperatures. The nozzle_temperature listed for source slot 1 no longer appears in its
    // difference entry.
    request["material_uids"] = {"material:petg", "material:pla"};
    json project = fixture_project();
    project["different_settings_to_system"][1] = "nozzle_temperature;filament_colour";
    const json expected = detail::parse_json_text(R"json({
      "curr_bed_type": "Textured PEI Plate", "default_filament_profile": ["Generic PETG @X1C"],
      "different_settings_to_system": ["layer_height", "filament_colour", "", "default_filament_profile"],
      "filament_colour": ["#FF0000", "#00FF00"],
      "filament_compatible_printers": ["X1C 0.4 nozzle", "X1C 0.4 nozzle"],
      "filament_ids": ["GFG99", "GFL99"], "filament_self_index": ["1", "2"],
      "filament_settings_id": ["Generic PETG @X1C", "Generic PLA @X1C"],
      "filament_start_gcode": ["; petg start", "; pla start"], "filament_type": ["PETG", "PLA"],
      "filament_vendor": ["Generic", "Generic"], "flush_volumes_matrix": ["0", "100", "200", "0"],
      "flush_volumes_vector": ["70", "70", "70", "70"], "layer_height": "0.2", "nozzle_diameter": ["0.4"],
      "nozzle_temperature": ["250", "220"], "printer_model": "X1C", "printer_settings_id": "X1C 0.4 nozzle",
      "version": "1.9.0.0"
    })json");
    const json result = compose(project, request);
    EXPECT_EQ(result["project_settings"], expected);
    EXPECT_EQ(result["effective_settings"]["material_mode"], "target_native_preset");

    // A filament_end_gcode in the source counts as a non-portable override and makes compose
    // refuse.
    project["filament_end_gcode"] = {"M400", "M400"};
    EXPECT_THROW_MESSAGE(compose(project, request), ProjectSettingsError,
                         "native material source override is non-portable: filament_end_gcode");
}

TEST(ComposerSlots, RegistryMachineTemplateWithNativePresets) {
    // A machine-typed template with inherits, without a filament_colour array, and with only one
    // difference entry.
    const json template_settings = detail::parse_json_text(R"json({
      "type": "machine", "inherits": "fdm_common", "printer_model": "X1C", "nozzle_diameter": ["0.4"],
      "printer_settings_id": "X1C 0.4 nozzle", "filament_type": ["PLA", "PLA"],
      "default_filament_profile": ["Src PLA"], "different_settings_to_system": ["layer_height"]
    })json");
    json request = fixture_request();
    request["material_mode"] = "target_native_preset";
    // The singular material_uid fills both filament slots with the same native preset.
    request["material_uid"] = "material:pla";
    const json settings = compose(template_settings, request)["project_settings"];
    // type and inherits are removed. name, print_sequence and layer_height are supplied, although
    // the template holds none of them.
    EXPECT_FALSE(settings.contains("type"));
    EXPECT_FALSE(settings.contains("inherits"));
    EXPECT_EQ(settings["name"], "project_settings");
    EXPECT_EQ(settings["print_sequence"], "by layer");
    EXPECT_EQ(settings["layer_height"], "0.28");
    EXPECT_EQ(settings["filament_settings_id"], json::array({"Generic PLA @X1C", "Generic PLA @X1C"}));
    EXPECT_EQ(settings["different_settings_to_system"],
              json::array({"layer_height", "", "", "default_filament_profile"}));
}

}  // namespace
}  // namespace vornix::test
