#pragma once

#include <nlohmann/json.hpp>

// What the merge of several source projects needs from each source.
namespace vornix::detail {

// A copy of the package dialect whose filament snapshot carries one array rule
// per per-slot array of the project (replacing the declared rules) and the
// merged-mode flags.
nlohmann::json source_merge_dialect(const nlohmann::json& package_dialect, const nlohmann::json& project);

// The project cut to the slots that its filament_settings_id declares, when
// some identity array holds more entries; otherwise an unchanged copy.
nlohmann::json prepare_source_merge_project(const nlohmann::json& project, const nlohmann::json& filament_snapshot);

}  // namespace vornix::detail
