/*
 * Defines the fixed key sets that the template merge reads. Each is a std::set, so lookups match
 * exact, case-sensitive names and iteration runs in sorted order whatever the order of the source
 * lists. A duplicate name would be stored once.
 */
#include "templates/template_key_sets.hpp"

namespace vornix::detail {

// nozzle_diameter, printable_area, printable_height, printer_settings_id and printer_variant also
// appear in registry_machine_keys, so those members belong to both sets.
const std::set<std::string> registry_identity_keys{
    "bed_exclude_area", "nozzle_diameter", "printable_area", "printable_height", "printer_settings_id",
    "printer_variant",
};

// Both keys also belong to profile_link_keys and registry_machine_keys.
const std::set<std::string> registry_default_profile_keys{"default_filament_profile", "default_print_profile"};

// Besides printer profile links, the set holds the filament and print settings ids and the
// compatibility lists.
const std::set<std::string> profile_link_keys{
    "compatible_printers",  "default_filament_profile", "default_print_profile",     "filament_compatible_printers",
    "filament_settings_id", "inherits_group",           "print_compatible_printers", "print_settings_id",
};

// The list is written alphabetically to ease review; the set would order it anyway.
const std::set<std::string> registry_machine_keys{
    "best_object_pos",
    "change_filament_gcode",
    "default_filament_profile",
    "default_nozzle_volume_type",
    "default_print_profile",
    "default_wipe_tower_pos",
    "deretract_speed_extruder_change",
    "deretraction_speed",
    "extruder_colour",
    "fan_direction",
    "gcode_flavor",
    "grab_length",
    "group_algo_with_time",
    "head_wrap_detect_zone",
    "hotend_cooling_rate",
    "hotend_heating_rate",
    "layer_change_gcode",
    "long_retractions_when_cut",
    "master_extruder_id",
    "nozzle_diameter",
    "nozzle_flush_dataset",
    "nozzle_height",
    "nozzle_type",
    "nozzle_volume",
    "physical_extruder_map",
    "printable_area",
    "printable_height",
    "printer_extruder_id",
    "printer_extruder_variant",
    "printer_model",
    "printer_settings_id",
    "printer_structure",
    "printer_technology",
    "printer_variant",
    "retract_before_wipe",
    "retract_length_toolchange",
    "retract_lift_above",
    "retract_lift_below",
    "retract_restart_extra",
    "retract_restart_extra_toolchange",
    "retract_when_changing_layer",
    "retraction_distances_when_cut",
    "retraction_length",
    "retraction_minimum_travel",
    "retraction_speed",
    "scan_first_layer",
    "silent_mode",
    "single_extruder_multi_material",
    "support_air_filtration",
    "support_chamber_temp_control",
    "support_cooling_filter",
    "support_fast_purge_mode",
    "support_object_skip_flush",
    "time_lapse_gcode",
    "upward_compatible_machine",
    "wipe",
    "wipe_distance",
    "wrapping_detection_gcode",
    "wrapping_exclude_area",
    "z_hop",
    "z_hop_types",
};

}  // namespace vornix::detail
