#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vornix {

// The layout inputs of a source project (printer identity, bed shapes,
// nozzles, layer heights, wipe-tower inputs) as compact JSON text. For a
// PrusaSlicer 3 target the project is read through its summary.
std::string read_project_layout(std::string_view project_settings_json, std::string_view target_data_json);

}  // namespace vornix

namespace vornix::detail {

// The 30-member layout object. The target's native tower defaults are first
// copied into `project` where it lacks them.
nlohmann::json read_layout_inputs(nlohmann::json& project, const nlohmann::json& target);

}  // namespace vornix::detail
