#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vornix {

// The compose result (compact JSON) of an explicit source project for the
// request's target. A merge whose palette the merge sources do not fully
// cover is completed from the built-in native source of the same hardware.
std::string compose_project_settings_from_data(std::string_view project_json, std::string_view request_json,
                                               const std::filesystem::path& data_root);

}  // namespace vornix
