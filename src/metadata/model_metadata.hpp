#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vornix {

// The metadata members of a target package: which texts to store under which
// paths, with their relationships, content types and root model, as JSON.
std::string compose_model_metadata(std::string_view project_settings_json, std::string_view request_json,
                                   std::string_view target_data_json);

// As compose_model_metadata, with the target document that the request's
// slicer_id and application_version name under the data root.
std::string compose_model_metadata_from_data(std::string_view project_settings_json, std::string_view request_json,
                                             const std::filesystem::path& data_root);

}  // namespace vornix
