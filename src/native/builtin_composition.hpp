#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Project settings composed from the built-in native source of a request,
// and the native materials of such a request.
namespace vornix {

// The compose result as compact JSON. A native material selection that is not
// ready fails with the selection as the error's detail.
std::string compose_builtin_project_settings(std::string_view request_json, std::string_view canonical_json,
                                             std::string_view target_json,
                                             const std::filesystem::path& native_sources_directory);

// As above, with the request's target and the canonical data read from the
// data root.
std::string compose_builtin_project_settings(std::string_view request_json, const std::filesystem::path& data_root);

// The material selection result as compact JSON, ready or not.
std::string resolve_project_materials(std::string_view request_json, const std::filesystem::path& data_root);

namespace detail {

// As the first form, with the request and the target already parsed from
// their texts.
std::string compose_builtin_project_settings(const nlohmann::json& request, std::string_view canonical_json,
                                             const nlohmann::json& target,
                                             const std::filesystem::path& native_sources_directory);

}  // namespace detail
}  // namespace vornix
