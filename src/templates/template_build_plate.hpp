#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vornix {

// The target's build plate binding (`build_plate_uid`, `project_value`,
// `plate_value`, `sidecar_value`) named by the first usable template value:
// the model settings' plate, then the sidecar, then the project settings; the
// default plate when none is usable. A PrusaSlicer 3 target gets the sheet of
// the project value.
std::string resolve_template_build_plate(std::string_view target_json, std::string_view default_build_plate_uid,
                                         std::optional<std::string_view> model_plate_value,
                                         std::optional<std::string_view> sidecar_bed_value,
                                         std::optional<std::string_view> project_bed_value);

}  // namespace vornix
