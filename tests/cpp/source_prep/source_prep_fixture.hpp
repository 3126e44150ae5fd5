/*
 * Header-only test helper that builds one in-memory target description for the source-prep tests.
 * It is shaped like a packaged target file, so the helpers under test can read bindings, profiles,
 * parameter sets, the package dialect and the process contract from it.
 */
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vornix::test {

// A small target of the shared dialect: one machine with two nozzles, native
// PLA and PETG presets for the 0.4 nozzle, a process contract and a filament
// snapshot with one process entry and one trailing entry.
inline nlohmann::json source_prep_target(const std::string& slicer_id) {
    // On machine:m1 with nozzle 0.4, two bindings share profile key petg, with petg-hf listed
    // before petg. Two ASA bindings share native id ASA but differ in write policy, so a lookup
    // that stops at the first match gives a different result from one that filters by policy.
    // target_parameter_sets is an array here, unlike the object used in source_identity_test. In
    // the filament snapshot, offset 1 plus trailing 1 means a two-slot project needs a difference
    // list of 1 + 2 + 1 = 4 entries, which the tower tests rely on.
    nlohmann::json target = nlohmann::json::parse(R"({
      "project_format": "bbl3mf",
      "target_contract": {"slicer_id": "", "application_version": "1.0.0"},
      "machine_bindings": [
        {"machine_uid": "machine:m1", "nozzle_uid": "nozzle:0.6", "printer_model": "Model One", "nozzle_diameter": ["0.6"]},
        {"machine_uid": "machine:m1", "nozzle_uid": "nozzle:0.4", "printer_model": "Model One", "nozzle_diameter": ["0.4"]},
        {"machine_uid": "machine:none", "nozzle_uid": "nozzle:0.4", "printer_model": null, "nozzle_diameter": null}
      ],
      "material_bindings": [
        {"machine_uid": "machine:m1", "nozzle_uid": "nozzle:0.6", "material_uid": "material:pla", "native_profile_id": "PLA Basic",
         "write_policy": "target_native_preset", "material_profile_key": "pla"},
        {"machine_uid": "machine:m1", "nozzle_uid": "nozzle:0.4", "material_uid": "material:pla", "native_profile_id": "Native PLA",
         "write_policy": "target_native_preset", "material_profile_key": "pla"},
        {"machine_uid": "machine:m1", "nozzle_uid": "nozzle:0.4", "material_uid": "material:petg-hf", "native_profile_id": "PETG HF",
         "write_policy": "target_native_preset", "material_profile_key": "petg"},
        {"machine_uid": "machine:m1", "nozzle_uid": "nozzle:0.4", "material_uid": "material:asa", "native_profile_id": "ASA",
         "write_policy": "preserve_source", "material_profile_key": "asa"},
        {"machine_uid": "machine:m1", "nozzle_uid": "nozzle:0.4", "material_uid": "material:asa-2", "native_profile_id": "ASA",
         "write_policy": "target_native_preset", "material_profile_key": "asa"},
        {"machine_uid": "machine:m1", "nozzle_uid": "nozzle:0.4", "material_uid": "material:petg", "native_profile_id": "Native PETG",
         "write_policy": "target_native_preset", "material_profile_key": "petg"}
      ],
      "material_profiles": [
        {"material_profile_key": "pla", "target_parameter_set_key": "pla-set"},
        {"material_profile_key": "petg", "target_parameter_set_key": "petg-set"},
        {"material_profile_key": "asa", "target_parameter_set_key": "asa-set"}
      ],
      "target_parameter_sets": [
        {"target_parameter_set_key": "pla-set", "managed_parameter_keys": ["nozzle_temperature"], "target_parameters": {"nozzle_temperature": ["220"]}},
        {"target_parameter_set_key": "petg-set", "managed_parameter_keys": ["nozzle_temperature", "hot_plate_temp"], "target_parameters": {"hot_plate_temp": ["70"]}},
        {"target_parameter_set_key": "asa-set", "managed_parameter_keys": ["nozzle_temperature"], "target_parameters": {"nozzle_temperature": ["260"]}}
      ],
      "package_dialect": {
        "filament_snapshot": {
          "difference_list_key": "different_settings_to_system",
          "filament_slot_offset": 1,
          "trailing_entry_count": 1,
          "array_rules": [
            {"keys": ["filament_flow_ratio", "filament_max_volumetric_speed"]},
            {"keys": ["bed_temperature"], "merged_only": false},
            {"keys": ["pressure_advance"], "merged_only": true}
          ]
        },
        "flush_volume_defaults": {"load_unload_volumes": ["70", "70"], "nozzle_multipliers": {}},
        "wipe_tower": {
          "enabled_key": "enable_prime_tower", "x_key": "wipe_tower_x", "y_key": "wipe_tower_y",
          "width_key": "prime_tower_width", "rotation_key": "wipe_tower_rotation_angle",
          "process_difference_key": "different_settings_to_system", "record_process_differences": true
        }
      },
      "process_settings_contract": {
        "fields": {
          "layer_height": {"type": "float", "exclusive_minimum": 0},
          "precise_outer_wall": {"type": "bool"},
          "nozzle_temperature": {"type": "int", "array": true}
        },
        "aliases": {}, "unsupported_fields": {}, "value_aliases": {}, "source": {}
      }
    })");
    // The raw text leaves slicer_id empty, and the caller's id is written in afterwards, so one
    // text serves any slicer; the tower tests pass BambuStudio.
    target["target_contract"]["slicer_id"] = slicer_id;
    return target;
}

}  // namespace vornix::test
