#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vornix::detail {

// In "target_native_preset" mode: turns a registry machine template into
// project settings with the machine binding's native defaults, and widens a
// registry source's one-entry difference list to the full slot layout.
void apply_native_project_defaults(nlohmann::json& project, const nlohmann::json& machine_binding,
                                   const std::string& material_mode, const nlohmann::json& request);

}  // namespace vornix::detail
