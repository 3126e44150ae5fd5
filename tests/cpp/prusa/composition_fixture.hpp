#pragma once

#include <nlohmann/json.hpp>

namespace vornix::test {

// A PrusaSlicer 3 target with a small process contract (an alias, a per-object
// and a project-wide field) and one per-slot material field.
inline nlohmann::json prusa_target() {
    return nlohmann::json::parse(R"({
  "project_format": "prusa3",
  "target_contract": {"slicer_id": "PrusaSlicer", "application_version": "3.0.0-alpha12"},
  "process_settings_contract": {
    "fields": {
      "layer_height": {"type": "Float", "min": 0, "overrides_in": ["Print", "Object"]},
      "perimeters": {"type": "Int", "min": 0, "overrides_in": ["Print", "Object"]},
      "fill_density": {"type": "Percentage", "min": 0, "max": 100, "overrides_in": ["Print", "Object"]},
      "wipe_tower": {"type": "Bool", "overrides_in": ["Print"]}
    },
    "aliases": {"wall_loops": "perimeters"}
  },
  "material_settings_contract": {"fields": {"temperature": {"type": "Int", "min": 0}}}
})");
}

inline nlohmann::json prusa_request() {
    return {{"slicer_id", "PrusaSlicer"}, {"application_version", "3.0.0-alpha12"}};
}

// The request with the members added or replaced.
inline nlohmann::json with(nlohmann::json request, const nlohmann::json& members) {
    request.update(members);
    return request;
}

}  // namespace vornix::test
