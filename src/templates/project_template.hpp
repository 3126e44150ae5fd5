#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vornix {

// The project settings of a project template, as compact JSON: the base
// project, merged with the registry machine when one is given, or the minimal
// template; the spillage comment of the filament-change G-code always stands
// in a flush block. Errors of the JSON library pass through.
std::string assemble_project_template(std::string_view base_project_json,
                                      std::optional<std::string_view> registry_machine_json,
                                      std::string_view options_json);

namespace detail {

// As above, on the parsed documents.
nlohmann::json assemble_project_template(nlohmann::json base_project, std::optional<nlohmann::json> registry_machine,
                                         const nlohmann::json& options);

}  // namespace detail

}  // namespace vornix
