#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vornix {

// Composes the target's project settings from a base project and a request;
// returns the compose result as compact JSON text.
std::string compose_project_settings(std::string_view base_project_settings, std::string_view request,
                                     std::string_view canonical_data, std::string_view target_data);

namespace detail {

// As above, on documents already parsed and checked as the texts would be.
nlohmann::json compose_project_settings(nlohmann::json project, nlohmann::json request,
                                        const nlohmann::json& canonical, const nlohmann::json& target);

}  // namespace detail

}  // namespace vornix
