#pragma once

#include <nlohmann/json.hpp>

namespace vornix::test {

// One PrusaSlicer 3 config container at top level: a two-tool printer whose
// tool 1 carries no feeder, two material presets and every setting that the
// project summary reads.
inline nlohmann::json native_container() {
    return nlohmann::json::parse(R"({
      "preset": {
        "hw_config": {
          "technology": "fff", "config_id": "hw-1", "model": "CORE One", "config_name": "CORE One 0.4",
          "sheet": {"type": "smooth", "name": "Smooth PEI"}, "tool_count": 2,
          "tools": {
            "0": {"id": "t0", "type": "nozzle", "features": {"nozzle_diameter": "0.4"}},
            "1": {"id": "t1", "type": "nozzle", "features": {"nozzle_diameter": "0.6"}}
          }
        },
        "materials": [{"name": "Prusament PLA", "id": "pla"}, {"name": "Prusament PETG", "id": "petg"}],
        "print": {"name": "0.20mm SPEED"}
      },
      "configuration": {
        "print_settings": {
          "layer_height": 0.2, "first_layer_height": {"value": 0.3}, "wipe_tower": false,
          "wipe_tower_width": 60, "wipe_tower_brim_width": 2, "wipe_tower_extra_spacing": 100, "perimeters": 2
        },
        "toolprint_settings": {"retract_length": [0.8, 1.2], "unused": []},
        "printer_settings": {
          "bed_shape": [[0, 0], [250, 0], [250, 210], [0, 210]], "max_print_height": 220,
          "min_layer_height": 0.07, "single_extruder_multi_material": false
        },
        "filament_settings": {
          "temperature": [215, 240], "filament_type": ["PLA", "PETG"], "filament_colour": ["#FF8000", "#000000"],
          "filament_minimal_purge_on_wipe_tower": [15, 20], "filament_multitool_ramming": [true, false],
          "filament_multitool_ramming_volume": [10, 40]
        },
        "project_settings": {"extruder_colour": ["#FF8000", "#000000"]}
      }
    })");
}

}  // namespace vornix::test
