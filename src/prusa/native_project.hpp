#pragma once

#include <nlohmann/json.hpp>

namespace vornix::detail::prusa {

// The checked native project in its full form. A document holding one config
// container at its top level (both `configuration` and `preset`) is wrapped:
// one default bed, no objects, and a `project` whose `id` is the hardware's
// `config_id` and whose `version` is 1. A full document comes back unchanged.
// The checks, in order: one config container, project version 1, FFF
// hardware, material presets present, the five configuration groups are
// objects, and the per-slot `temperature`, `filament_type` and
// `filament_colour` arrays have one entry per material preset. Their failures
// are PrusaSlicer 3 errors; missing members fail with the library's errors.
nlohmann::json normalized_project(nlohmann::json project);

}  // namespace vornix::detail::prusa
