#pragma once

#include <nlohmann/json.hpp>

namespace vornix::detail::prusa {

// The normalised native project in the shared settings vocabulary
// (`printer_model`, `nozzle_diameter`, `filament_settings_id`,
// `curr_bed_type`). Not built yet: every call fails with a
// ProjectSettingsError.
nlohmann::json summary(const nlohmann::json& normalized_project);

}  // namespace vornix::detail::prusa
