#pragma once

#include <nlohmann/json.hpp>

namespace vornix::detail {

// Applies the request's prime-tower members (enable, width, rotation, and the
// per-plate coordinates or explicit positions) to the project through the
// wipe-tower patch, after filling the target's tower defaults. Only plates
// whose coordinate texts change are patched. Refusals of the patch become
// ProjectSettingsError "wipe tower request: ...".
void apply_tower_overrides(nlohmann::json& project, const nlohmann::json& request, const nlohmann::json& target);

}  // namespace vornix::detail
