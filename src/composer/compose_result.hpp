#pragma once

#include <string>

#include <nlohmann/json.hpp>

// The compose result that every composition of the shared dialect returns.
namespace vornix::detail {

// The selection plus the composed values of the fixed effective setting keys.
nlohmann::json compose_effective_settings(const nlohmann::json& project, const std::string& material_mode,
                                          const std::string& machine_uid, const std::string& nozzle_uid,
                                          const std::string& build_plate_uid);

// The result without `hardware_mode` and the merge members.
nlohmann::json assemble_compose_output(const nlohmann::json& project, const nlohmann::json& package_dialect,
                                       const nlohmann::json& build_plate, nlohmann::json wipe_tower_dialect,
                                       nlohmann::json effective_settings);

}  // namespace vornix::detail
