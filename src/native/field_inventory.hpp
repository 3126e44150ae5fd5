#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vornix {

// Compact JSON of the native fields known for one target version, each with
// its status against the target's process override interface, and a summary.
// An empty version selects the slicer's only installed target.
std::string native_field_inventory(std::string_view slicer_id, std::string_view application_version,
                                   const std::filesystem::path& data_root);

}  // namespace vornix
