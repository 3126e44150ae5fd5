#pragma once

#include <nlohmann/json.hpp>

namespace vornix::detail::prusa {

// The normalised native project with caller-computed wipe-tower settings
// applied: `enabled` and `width_mm` go to the container's print settings,
// each of `positions` replaces the `wipe_tower` of the bed it names (with
// `rotation_deg`, or 0), and `rotation_deg` alone turns every existing tower.
// Any other settings member is refused, `wall_type` included.
nlohmann::json patch_tower(nlohmann::json project, const nlohmann::json& settings);

}  // namespace vornix::detail::prusa
