#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vornix {

// Compact JSON of the built-in native sources of one slicer version: per
// machine and nozzle its identities, availability, default print profile,
// hardware settings and compatibility project.
std::string native_project_source_catalog(std::string_view slicer_id, std::string_view application_version,
                                          const std::filesystem::path& native_sources_directory);

}  // namespace vornix
