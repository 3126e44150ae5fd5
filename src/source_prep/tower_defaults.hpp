#pragma once

#include <nlohmann/json.hpp>

namespace vornix::detail {

// Copies the target's `package_dialect.wipe_tower_placement.native_defaults`
// (scalar values the target slicer assumes) into the project where it lacks
// the key; a value the project holds is never replaced.
void apply_source_tower_defaults(nlohmann::json& project, const nlohmann::json& target);

}  // namespace vornix::detail
