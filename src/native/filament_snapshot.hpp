#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornix::detail {

// Merges the selected native filament profiles, one per material slot, into
// one object of material settings: per-slot settings become arrays of every
// slot's values, all others must agree between the profiles. On a
// variant-aware target `variant_groups` receives each profile's extruder
// variant list; otherwise it is left empty.
nlohmann::json compose_native_filament_snapshot(const std::vector<nlohmann::json>& profiles,
                                                const std::vector<std::string>& profile_names,
                                                const nlohmann::json& target,
                                                std::vector<std::vector<std::string>>& variant_groups);

}  // namespace vornix::detail
