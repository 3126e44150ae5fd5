#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vornix {

// Interprets a user's template for the selected target without changing its
// settings: the settings with the detected source slicer and version, the
// identity match, the printer, nozzles, material slot count and bed values.
// The six legacy import targets supply the version rules of their slicers.
std::string import_template_metadata(std::string_view project_settings_json, std::optional<std::string_view> model_xml,
                                     std::optional<std::string_view> slice_info_xml,
                                     std::optional<std::string_view> model_settings_xml,
                                     std::optional<std::string_view> plate_sidecar_json, std::string_view target_json,
                                     const std::array<std::string, 6>& legacy_target_jsons, bool explicit_slicer_hint);

}  // namespace vornix
