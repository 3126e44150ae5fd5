#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vornix {

// Everything the system reads of a source project for one target, as one
// compact JSON object: `layout`, `matches_selected_target_identity`,
// `model_settings`, `project_filament_count`, `project_settings`,
// `slice_headers`, `slots`, `source_root_metadata`, `source_slicer`,
// `source_version` and `warnings`. A present source model or slice
// information text that is not XML fails with TemplateImportError.
std::string read_source_metadata(std::string_view project_json, std::string_view model_settings_xml,
                                 std::string_view target_json, std::optional<std::string_view> source_model_xml,
                                 std::optional<std::string_view> slice_info_xml,
                                 std::optional<std::string_view> placement_json);

}  // namespace vornix
