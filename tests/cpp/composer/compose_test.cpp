/*
 * Drives compose_project_settings through the fixture helper compose and checks either the parsed
 * result or the ProjectSettingsError message it throws. Each test starts from fresh fixture
 * project and request values and changes only the members under test. Full expected results are
 * compared after checked has confirmed that project_settings_json matches project_settings, so the
 * literals can leave out the text copy. The cases cover target binding, preserve_source, auto with
 * its fallbacks, source colour maps, the preserved default profile, the refusals and the prusa3
 * hand-off.
 */
#include <string>
#include <vector>

#include "composer_fixtures.hpp"
#include "data/project_settings_error.hpp"
#include "prusa/native_project_fixture.hpp"
#include "test_support.hpp"

namespace vornix::test {
namespace {

using nlohmann::json;

// The wipe_tower_dialect member that ends each of the three full expected results. It repeats the
// fixture target's package_dialect.wipe_tower keys and is appended as text so each expected
// literal does not restate it.
const char* const wipe_tower_dialect =
    R"("wipe_tower_dialect":{"enabled_key":"enable_prime_tower","process_difference_key":"different_settings_to_system","record_process_differences":true,"rotation_key":"wipe_tower_rotation_angle","width_key":"prime_tower_width","x_key":"wipe_tower_x","y_key":"wipe_tower_y"})";

// Two source materials whose colours replace the template's colours, giving filament_colour
// ["#112233","#445566"] in the preserve_source and auto cases.
json source_materials() {
    return detail::parse_json_text(
        R"([{"name": "PLA", "colour": "#112233"}, {"name": "PETG", "colour": "#445566"}])");
}

// The result with its project settings parsed; the text must be their compact form.
json checked(const json& result) {
    // The argument is const, so the text member is removed from a copy, and the expected literals
    // never contain it.
    json parsed = result;
    // Comparing with dump_json ties the text to the compact serialisation, not just to an equal
    // value.
    EXPECT_EQ(parsed.at("project_settings_json"), detail::dump_json(parsed.at("project_settings")));
    parsed.erase("project_settings_json");
    return parsed;
}

// The fixture request has no hardware_mode, yet effective_settings reports target_binding.
// preserve_template keeps the template's slot arrays and its layer_height "0.2", even though the
// machine binding's native_project_defaults list "0.28".
TEST(ComposerCompose, TargetBindingPreservingTheTemplate) {
    const json expected = detail::parse_json_text(std::string(R"({"build_item_properties":{},"effective_settings":{"build_plate_uid":"plate:pei","curr_bed_type":"Textured PEI Plate","flush_volumes_vector":["70","70","70","70"],"hardware_mode":"target_binding","layer_height":"0.2","machine_uid":"machine:x1c","material_mode":"preserve_template","nozzle_diameter":["0.4"],"nozzle_uid":"nozzle:0.4","printer_model":"X1C","printer_settings_id":"X1C 0.4 nozzle","version":"1.9.0.0"},"metadata_defaults":{"identify_id":"1","plate_summary":false,"plate_value":"textured_pei_plate","sidecar_bed_value":"Textured PEI Plate"},"project_settings":{"curr_bed_type":"Textured PEI Plate","default_filament_profile":["Src PLA"],"different_settings_to_system":["layer_height","nozzle_temperature","",""],"filament_colour":["#FF0000","#00FF00"],"filament_self_index":["1","2"],"filament_settings_id":["Src PLA","Src PETG"],"filament_type":["PLA","PETG"],"flush_volumes_matrix":["0","100","200","0"],"flush_volumes_vector":["70","70","70","70"],"layer_height":"0.2","nozzle_diameter":["0.4"],"nozzle_temperature":["210","240"],"printer_model":"X1C","printer_settings_id":"X1C 0.4 nozzle","version":"1.9.0.0"},)") + wipe_tower_dialect + "}");
    EXPECT_EQ(checked(compose(fixture_project(), fixture_request())), expected);
}

// preserve_source leaves machine_uid and nozzle_uid empty but still takes the plate and bed type
// from the source project. It turns on the prime tower and registers that key in the process entry
// ("enable_prime_tower;layer_height"). It writes the source colours to both colour arrays and adds
// print_compatible_printers from printer_settings_id.
TEST(ComposerCompose, PreserveSourceKeepsTheSourceHardware) {
    json request = fixture_request();
    request["hardware_mode"] = "preserve_source";
    request.erase("build_plate_uid");
    request.erase("material_mode");
    request["source_materials"] = source_materials();
    const json expected = detail::parse_json_text(std::string(R"({"build_item_properties":{},"effective_settings":{"build_plate_uid":"plate:pei","curr_bed_type":"Textured PEI Plate","enable_prime_tower":"1","flush_volumes_vector":["70","70","70","70"],"hardware_mode":"preserve_source","layer_height":"0.2","machine_uid":"","material_mode":"preserve_template","nozzle_diameter":["0.4"],"nozzle_uid":"","printer_model":"X1C","printer_settings_id":"X1C 0.4 nozzle","version":"1.9.0.0"},"metadata_defaults":{"identify_id":"1","plate_summary":false,"plate_value":"textured_pei_plate","sidecar_bed_value":"Textured PEI Plate"},"project_settings":{"curr_bed_type":"Textured PEI Plate","default_filament_profile":["Src PETG Basic"],"different_settings_to_system":["enable_prime_tower;layer_height","nozzle_temperature","",""],"enable_prime_tower":"1","filament_colour":["#112233","#445566"],"filament_multi_colour":["#112233","#445566"],"filament_self_index":["1","2"],"filament_settings_id":["Src PLA","Src PETG"],"filament_type":["PLA","PETG"],"flush_volumes_matrix":["0","100","200","0"],"flush_volumes_vector":["70","70","70","70"],"layer_height":"0.2","nozzle_diameter":["0.4"],"nozzle_temperature":["210","240"],"print_compatible_printers":["X1C 0.4 nozzle"],"printer_model":"X1C","printer_settings_id":"X1C 0.4 nozzle","single_extruder_multi_material":"1","version":"1.9.0.0"},)") + wipe_tower_dialect + "}");
    EXPECT_EQ(checked(compose(fixture_project(), request)), expected);

    // A named build plate sets the bed type and the effective plate.
    request["build_plate_uid"] = "plate:cool";
    // Only a build_plate_uid is added, so the source project's bed text "Textured PEI Plate" is
    // replaced by the cool plate binding's values.
    const json cool = compose(fixture_project(), request);
    EXPECT_EQ(cool["project_settings"]["curr_bed_type"], "Cool Plate");
    EXPECT_EQ(cool["effective_settings"]["build_plate_uid"], "plate:cool");
    EXPECT_EQ(cool["metadata_defaults"]["plate_value"], "cool_plate");

    // Native material bindings cannot be combined with preserve_source, and the refusal is a
    // ProjectSettingsError.
    request["material_mode"] = "target_native_preset";
    EXPECT_THROW_MESSAGE(compose(fixture_project(), request), ProjectSettingsError,
                         "preserve_source hardware requires source materials rather than native material bindings");
}

// Admitted whatever its value, the member is read by the source preparation as
// a map from "Slot <n>" (counted from 1) or the slot index to a colour.
TEST(ComposerCompose, SourceSlotColoursAreAColourMap) {
    // Only one source material is given, and the project's own colours are erased. Slot 1
    // therefore takes #112233 from the material, and slot 2 can only get its colour from the map.
    json request = fixture_request();
    request["hardware_mode"] = "preserve_source";
    request.erase("build_plate_uid");
    request.erase("material_mode");
    request["filament_slot_mode"] = "preserve";
    request["source_materials"] = json::array({source_materials()[0]});
    json project = fixture_project();
    project.erase("filament_colour");
    // "Slot 2" counts from 1 and "1" is a zero-based index, so both keys address the second slot
    // and give the same array.
    for (const json& colours : {json{{"Slot 2", "#ABCDEF"}}, json{{"1", "#ABCDEF"}}}) {
        request["source_slot_colours"] = colours;
        EXPECT_EQ(compose(project, request)["project_settings"]["filament_colour"],
                  json::array({"#112233", "#ABCDEF"}));
    }
}

// With every uid and the material mode removed, auto binds the source's X1C and its 0.4 nozzle and
// reports target_binding with target_native_preset. The native ids, vendors, start G-code and
// temperatures 220/250 come from the parameter sets. Both colour arrays are registered for each
// slot, and the trailing entry records default_filament_profile.
TEST(ComposerCompose, AutoBindsTheSourceHardwareOrFallsBack) {
    json request = fixture_request();
    for (const char* key : {"machine_uid", "nozzle_uid", "build_plate_uid", "material_mode"}) {
        request.erase(key);
    }
    request["hardware_mode"] = "auto";
    request["source_materials"] = source_materials();

    const json expected = detail::parse_json_text(std::string(R"({"build_item_properties":{},"effective_settings":{"build_plate_uid":"plate:pei","curr_bed_type":"Textured PEI Plate","enable_prime_tower":"1","flush_volumes_vector":["70","70","70","70"],"hardware_mode":"target_binding","layer_height":"0.2","machine_uid":"machine:x1c","material_mode":"target_native_preset","nozzle_diameter":["0.4"],"nozzle_uid":"nozzle:0.4","printer_model":"X1C","printer_settings_id":"X1C 0.4 nozzle","version":"1.9.0.0"},"metadata_defaults":{"identify_id":"1","plate_summary":false,"plate_value":"textured_pei_plate","sidecar_bed_value":"Textured PEI Plate"},"project_settings":{"curr_bed_type":"Textured PEI Plate","default_filament_profile":["Generic PLA @X1C"],"different_settings_to_system":["enable_prime_tower;filament_colour;filament_multi_colour;layer_height","filament_colour;filament_multi_colour","filament_colour;filament_multi_colour","default_filament_profile"],"enable_prime_tower":"1","filament_colour":["#112233","#445566"],"filament_compatible_printers":["X1C 0.4 nozzle","X1C 0.4 nozzle"],"filament_ids":["GFL99","GFG99"],"filament_multi_colour":["#112233","#445566"],"filament_self_index":["1","2"],"filament_settings_id":["Generic PLA @X1C","Generic PETG @X1C"],"filament_start_gcode":["; pla start","; petg start"],"filament_type":["PLA","PETG"],"filament_vendor":["Generic","Generic"],"flush_volumes_matrix":["0","100","200","0"],"flush_volumes_vector":["70","70","70","70"],"layer_height":"0.2","nozzle_diameter":["0.4"],"nozzle_temperature":["220","250"],"print_compatible_printers":["X1C 0.4 nozzle"],"printer_model":"X1C","printer_settings_id":"X1C 0.4 nozzle","version":"1.9.0.0"},)") + wipe_tower_dialect + "}");
    EXPECT_EQ(checked(compose(fixture_project(), request)), expected);

    // No binding for this printer: the source keeps its own settings.
    json other = fixture_project();
    // No machine binding has printer_model P1S, so auto drops to preserve_source instead of
    // refusing as target binding does.
    other["printer_model"] = "P1S";
    const json fallback = compose(other, request);
    EXPECT_EQ(fallback["effective_settings"]["hardware_mode"], "preserve_source");
    EXPECT_EQ(fallback["project_settings"]["filament_settings_id"], json::array({"Src PLA", "Src PETG"}));
    EXPECT_EQ(fallback["project_settings"]["print_compatible_printers"], json::array({"X1C 0.4 nozzle"}));

    // A plate made from an unbound bed type has no uid: fall back as well.
    json unbound_plate = fixture_project();
    // No binding has "Engineering Plate", so the plate has no uid and auto falls back. plate_value
    // then carries the raw bed text.
    unbound_plate["curr_bed_type"] = "Engineering Plate";
    const json synthesized = compose(unbound_plate, request);
    EXPECT_EQ(synthesized["effective_settings"]["hardware_mode"], "preserve_source");
    EXPECT_EQ(synthesized["metadata_defaults"]["plate_value"], "Engineering Plate");
}

// In compact mode, filament_source_slots maps target slot 0 to nothing and slot 1 to source slot 1
// (PETG). The first mapped source slot is therefore PETG, so the default profile follows it and
// the trailing difference entry is registered. default_filament_profile is given here as a plain
// string, not an array.
TEST(ComposerCompose, PreservedTemplateFollowsTheFirstMappedSlotsProfile) {
    json request = fixture_request();
    request["filament_slot_mode"] = "compact";
    request["filament_colour"] = json::array({"#000000", "#FFFFFF"});
    request["default_filament_source_slot"] = 0;
    request["filament_source_slots"] = json::array({nullptr, 1});
    json project = fixture_project();
    project["default_filament_profile"] = "Src PLA";
    const json result = compose(project, request);
    EXPECT_EQ(result["project_settings"]["default_filament_profile"], "Src PETG");
    EXPECT_EQ(result["project_settings"]["different_settings_to_system"].back(), "default_filament_profile");
}

// Each case overwrites one member of the fixture request through update and expects the exact
// message. "Auto" shows that hardware_mode is matched case-sensitively. The unknown member shows
// that unlisted request members are refused rather than ignored.
TEST(ComposerCompose, RefusalsAreProjectSettingsErrors) {
    struct Case {
        json changes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"slicer_id", "OrcaSlicer"}}, "request slicer/version does not match the target data"},
        {{{"application_version", "02.08.02.60"}}, "request slicer/version does not match the target data"},
        {{{"hardware_mode", "Auto"}}, "unsupported request.hardware_mode"},
        {{{"unknown_member", 1}},
         "request contains unsupported field 'unknown_member' in Vornix's request API [sdk_not_supported]; native "
         "compatibility has not been checked"},
        {{{"process_settings", "0.2"}}, "request.process_settings must be an object"},
        {{{"build_plate_uid", "plate:smooth"}},
         "canonical machine does not support the requested build plate 'plate:smooth'"},
    };
    for (const Case& test_case : cases) {
        json request = fixture_request();
        request.update(test_case.changes);
        EXPECT_THROW_MESSAGE(compose(fixture_project(), request), ProjectSettingsError, test_case.message);
    }
    // Under target binding, a source machine of another model is refused, whereas auto falls back.
    json other_printer = fixture_project();
    other_printer["printer_model"] = "P1S";
    EXPECT_THROW_MESSAGE(compose(other_printer, fixture_request()), ProjectSettingsError,
                         "source project machine model does not match the exact target machine");
    // The raw entry point takes four JSON texts: base project, request, canonical data and target
    // data. An array is valid JSON but is refused as a base.
    EXPECT_THROW_MESSAGE(
        compose_project_settings("[]", fixture_request().dump(), fixture_canonical().dump(), fixture_target().dump()),
        ProjectSettingsError, "base project settings must be a JSON object");
    // The request text repeats key a, which a plain parse would silently collapse. Only the prefix
    // is checked because the message may continue.
    EXPECT_THROW_PREFIX(
        compose_project_settings("{}", R"({"a":1,"a":2})", fixture_canonical().dump(), fixture_target().dump()),
        ProjectSettingsError, "duplicate JSON field in project settings request: a");
    EXPECT_THROW_PREFIX(compose_project_settings("{}", "{}", "{\"machines\":", fixture_target().dump()),
                        ProjectSettingsError, "invalid canonical data JSON: ");
    // Nesting 600 levels deep inside the target data is refused as invalid target JSON rather than
    // parsed.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    EXPECT_THROW_PREFIX(compose_project_settings("{}", "{}", fixture_canonical().dump(), "{\"a\":" + deep + "}"),
                        ProjectSettingsError, "invalid target data JSON: ");

    // The target contract without a version: a differing slicer is refused before the version is read.
    json target = fixture_target();
    // Removing application_version from the target contract proves that the slicer is compared
    // first: the version mismatch message appears without the version ever being read.
    target["target_contract"].erase("application_version");
    json request = fixture_request();
    request["slicer_id"] = "OrcaSlicer";
    EXPECT_THROW_MESSAGE(compose(fixture_project(), request, target), ProjectSettingsError,
                         "request slicer/version does not match the target data");
}

TEST(ComposerCompose, PrusaSlicerTargetsAreHandedOffBeforeAnyCheck) {
    // A member outside the shared request API meets the dialect's own process overrides, not the admission check.
    json target = fixture_target();
    // prusa3 as the project_format sends the request to the PrusaSlicer 3 dialect. There, an empty
    // process contract makes every unlisted member an unsupported process override.
    target["project_format"] = "prusa3";
    target["process_settings_contract"] = {{"fields", json::object()}, {"aliases", json::object()}};
    // A minimal request with no uids or material mode, which the shared path would not accept for
    // this target. The hand-off happens before those checks.
    json request = {{"slicer_id", "BambuStudio"}, {"application_version", "02.08.02.61"}, {"not_in_the_api", true}};
    EXPECT_THROW_MESSAGE(compose(native_container(), request, target), ProjectSettingsError,
                         "PrusaSlicer 3: unsupported process override 'not_in_the_api' [sdk_not_supported]");
    request.erase("not_in_the_api");
    const json result = compose(native_container(), request, target);
    // The dialect reports only its project format as wipe_tower_dialect, and the printer model
    // comes from the native container, not from the X1C binding.
    EXPECT_EQ(result.at("wipe_tower_dialect"), json({{"project_format", "prusa3"}}));
    EXPECT_EQ(result.at("effective_settings").at("printer_model"), "CORE One");
}

}  // namespace
}  // namespace vornix::test
