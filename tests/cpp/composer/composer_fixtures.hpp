/*
 * Builds the four JSON inputs of compose_project_settings: a target, its canonical data, a
 * two-slot source project and a request. The inputs agree with each other, so the unchanged set
 * composes without error. Each call parses a fresh value, so tests can change their copies freely.
 * compose serialises the inputs, calls the composer and parses its text output, replacing the
 * project_settings member with the parse of project_settings_json. That lets tests index project
 * settings directly while checked can still compare the text.
 */
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "composer/compose.hpp"
#include "data/json_text.hpp"

// A small target of the shared dialect, its canonical data and a two-slot
// source project, as the composer tests change them case by case.
namespace vornix::test {

// Binds one machine/nozzle pair, two plates and two materials, each material with a per-slot
// parameter set. The filament snapshot gives the difference list an offset of 1 and one trailing
// entry, so n slots need 1 + n + 1 entries. Each array rule names how a group of per-slot keys is
// selected when slots are rearranged. The wipe_tower block is what the composer returns as
// wipe_tower_dialect.
inline nlohmann::json fixture_target() {
    return detail::parse_json_text(R"json({
  "target_contract": {"slicer_id": "BambuStudio", "application_version": "02.08.02.61"},
  "machine_bindings": [{
    "machine_uid": "machine:x1c", "nozzle_uid": "nozzle:0.4",
    "source_profile_name": "X1C 0.4 nozzle", "source_version": "2.0.0.0",
    "printer_model": "X1C", "nozzle_diameter": ["0.4"],
    "native_project_defaults": {"print_sequence": "by layer", "layer_height": "0.28"}
  }],
  "build_plate_bindings": [
    {"build_plate_uid": "plate:pei", "project_value": "Textured PEI Plate", "plate_value": "textured_pei_plate",
     "sidecar_value": "Textured PEI Plate"},
    {"build_plate_uid": "plate:cool", "project_value": "Cool Plate", "plate_value": "cool_plate",
     "sidecar_value": "Cool Plate"}
  ],
  "material_bindings": [
    {"material_uid": "material:pla", "machine_uid": "machine:x1c", "nozzle_uid": "nozzle:0.4",
     "write_policy": "target_native_preset", "material_profile_key": "pla", "native_profile_id": "Generic PLA @X1C",
     "native_filament_id": "GFL99", "native_material_type": "PLA", "native_vendor": "Generic"},
    {"material_uid": "material:petg", "machine_uid": "machine:x1c", "nozzle_uid": "nozzle:0.4",
     "write_policy": "target_native_preset", "material_profile_key": "petg", "native_profile_id": "Generic PETG @X1C",
     "native_filament_id": "GFG99", "native_material_type": "PETG", "native_vendor": "Generic"}
  ],
  "material_profiles": [
    {"material_profile_key": "pla", "material_uid": "material:pla", "native_profile_id": "Generic PLA @X1C",
     "target_parameter_set_key": "pla-set"},
    {"material_profile_key": "petg", "material_uid": "material:petg", "native_profile_id": "Generic PETG @X1C",
     "target_parameter_set_key": "petg-set"}
  ],
  "target_parameter_sets": [
    {"target_parameter_set_key": "pla-set", "managed_parameter_keys": ["nozzle_temperature", "filament_start_gcode"],
     "target_parameters": {"nozzle_temperature": {"cardinality": "per_slot", "values": ["220"]},
                           "filament_start_gcode": {"cardinality": "per_slot", "values": ["; pla start"]}}},
    {"target_parameter_set_key": "petg-set", "managed_parameter_keys": ["nozzle_temperature", "filament_start_gcode"],
     "target_parameters": {"nozzle_temperature": {"cardinality": "per_slot", "values": ["250"]},
                           "filament_start_gcode": {"cardinality": "per_slot", "values": ["; petg start"]}}}
  ],
  "process_settings_contract": {
    "fields": {"layer_height": {"type": "float"}},
    "aliases": {"layer_thickness": "layer_height"},
    "unsupported_fields": {"ironing_angle": "not recorded"},
    "value_aliases": {},
    "source": {}
  },
  "package_dialect": {
    "filament_snapshot": {
      "difference_list_key": "different_settings_to_system",
      "filament_slot_offset": 1,
      "trailing_entry_count": 1,
      "array_rules": [
        {"keys": ["filament_settings_id", "filament_type", "filament_ids", "filament_vendor",
                  "filament_compatible_printers", "filament_colour", "nozzle_temperature"],
         "selection": "default", "group_size": 1, "material_source_override": true},
        {"keys": ["filament_self_index"], "selection": "slot_index", "group_size": 1,
         "material_source_override": false},
        {"keys": ["flush_volumes_matrix"], "selection": "matrix", "group_size": 1, "material_source_override": false},
        {"keys": ["flush_volumes_vector"], "selection": "group", "group_size": 2, "material_source_override": false}
      ],
      "cut_retraction_filament_keys": ["filament_retraction_distances_when_cut"],
      "cut_retraction_machine_keys": ["enable_long_retraction_when_cut"]
    },
    "wipe_tower": {"enabled_key": "enable_prime_tower", "x_key": "wipe_tower_x", "y_key": "wipe_tower_y",
                   "width_key": "prime_tower_width", "rotation_key": "wipe_tower_rotation_angle",
                   "process_difference_key": "different_settings_to_system", "record_process_differences": true}
  }
})json");
}

// The machine supports only plate:pei and plate:cool, which is why a request for plate:smooth is
// refused.
inline nlohmann::json fixture_canonical() {
    return detail::parse_json_text(R"json({
  "machines": [{"machine_uid": "machine:x1c", "supported_nozzle_uids": ["nozzle:0.4"],
                "supported_build_plate_uids": ["plate:pei", "plate:cool"]}],
  "nozzles": [{"nozzle_uid": "nozzle:0.4"}],
  "build_plates": [{"build_plate_uid": "plate:pei"}, {"build_plate_uid": "plate:cool"}],
  "materials": [{"material_uid": "material:pla"}, {"material_uid": "material:petg"}]
})json");
}

// Two slots: PLA red and PETG green, with a difference list of 1 + 2 + 1 entries.
inline nlohmann::json fixture_project() {
    // Entry 0 of the difference list is the process entry, entries 1 and 2 belong to the slots,
    // and entry 3 is the trailing entry. Flush arrays hold four values for the two slots.
    return detail::parse_json_text(R"json({
  "printer_model": "X1C", "nozzle_diameter": ["0.4"], "printer_settings_id": "X1C 0.4 nozzle",
  "curr_bed_type": "Textured PEI Plate", "version": "1.9.0.0", "layer_height": "0.2",
  "filament_settings_id": ["Src PLA", "Src PETG"], "filament_type": ["PLA", "PETG"],
  "filament_colour": ["#FF0000", "#00FF00"], "nozzle_temperature": ["210", "240"],
  "filament_self_index": ["1", "2"],
  "flush_volumes_matrix": ["0", "100", "200", "0"], "flush_volumes_vector": ["70", "70", "70", "70"],
  "default_filament_profile": ["Src PLA"],
  "different_settings_to_system": ["layer_height", "nozzle_temperature", "", ""]
})json");
}

// Matches the target contract exactly. It gives no hardware_mode, which composes as
// target_binding, and preserve_template keeps the source slots.
inline nlohmann::json fixture_request() {
    return detail::parse_json_text(R"json({
  "slicer_id": "BambuStudio", "application_version": "02.08.02.61",
  "machine_uid": "machine:x1c", "nozzle_uid": "nozzle:0.4", "build_plate_uid": "plate:pei",
  "material_mode": "preserve_template"
})json");
}

// Composes and parses the result, with the project settings parsed in place.
inline nlohmann::json compose(const nlohmann::json& project, const nlohmann::json& request,
                              const nlohmann::json& target = fixture_target(),
                              const nlohmann::json& canonical = fixture_canonical()) {
    // Defaults are evaluated per call, so each compose builds its own target and canonical values
    // unless a test passes changed ones.
    nlohmann::json result = detail::parse_json_text(
        compose_project_settings(project.dump(), request.dump(), canonical.dump(), target.dump()));
    // project_settings_json is a string holding JSON. It is parsed into project_settings while the
    // text is kept for checked.
    result["project_settings"] = detail::parse_json_text(result.at("project_settings_json").get<std::string>());
    return result;
}

}  // namespace vornix::test
