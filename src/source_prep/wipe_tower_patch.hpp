#pragma once

#include <string>
#include <string_view>

namespace vornix {

// Writes caller-computed wipe-tower settings into project settings under the
// keys that the dialect names, and returns the whole project as compact JSON.
// A PrusaSlicer 3 dialect hands the native project to the dialect's own tower
// patch. Failures are WipeTowerError, except the library's type errors for a
// dialect that is not an object or whose `project_format` is not text.
std::string patch_wipe_tower(std::string_view project_json, std::string_view settings_json,
                             std::string_view dialect_json);

}  // namespace vornix
