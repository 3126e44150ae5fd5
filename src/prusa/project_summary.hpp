#pragma once

#include <nlohmann/json.hpp>

// A normalised native project in the shared settings vocabulary. Both
// functions only read the project; a missing member fails with the library's
// out-of-range error, a member of the wrong kind with its type error, and a
// number that cannot be read with the dialect's numeric errors.
namespace vornix::detail::prusa {

// The project summary: the print settings, overlaid by the first entry of
// each per-tool setting, then `printer_model`, `printer_settings_id`,
// `filament_settings_id`, `filament_colour`, `filament_type`,
// `printable_area`, `printable_height`, `nozzle_diameter`,
// `initial_layer_print_height`, `enable_prime_tower`, `prime_tower_width`,
// `prime_tower_brim_width`, `prime_tower_infill_gap`, `prime_volume`,
// `curr_bed_type`, `min_layer_height`, `max_layer_height` and, when the first
// bed holds a tower object, `wipe_tower_x`, `wipe_tower_y` and
// `wipe_tower_rotation_angle`.
nlohmann::json summary(const nlohmann::json& normalized_project);

// One source slot record per material preset, in slot order: `slot_id`,
// `slot_name` (the preset's `name`), `preview_color` (the summary's
// `filament_colour` at the slot) and `material_id` (the preset's `id`).
nlohmann::json material_slots(const nlohmann::json& normalized_project);

}  // namespace vornix::detail::prusa
