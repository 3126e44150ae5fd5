#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornix::detail {

// On a variant-aware target: checks that the composed project lists the
// extruder variants of its selected filament profiles, slot by slot, and
// writes `filament_self_index` to match. `variant_groups` holds one variant
// list per selected profile; empty means the target is not variant-aware.
void check_native_variant_mapping(nlohmann::json& compose_result, const std::vector<std::string>& profile_names,
                                  const std::vector<std::vector<std::string>>& variant_groups);

}  // namespace vornix::detail
