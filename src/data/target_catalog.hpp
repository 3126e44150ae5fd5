#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vornix {

// Compact JSON {"schema_version":1,"targets":[...]} of the installed catalog.
std::string metadata_target_catalog(const std::filesystem::path& data_root);

// The one installed target document of the slicer (and version, unless the
// version is empty) as compact JSON text.
std::string metadata_target_data(std::string_view slicer_id, std::string_view application_version,
                                 const std::filesystem::path& data_root);

namespace detail {

// The `targets` array of the catalog compiled into the module, parsed once.
const nlohmann::json& default_catalog_targets();

bool supports_target(std::string_view slicer_id, std::string_view application_version);

}  // namespace detail
}  // namespace vornix
