#pragma once

#include <string>
#include <string_view>

namespace vornix {

// The package paths of the members a template import reads, as the target
// document names them (fixed paths for a PrusaSlicer 3 target), unchanged.
std::string template_import_parts(std::string_view target_json);

}  // namespace vornix
