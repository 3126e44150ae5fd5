#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vornix {

// The project settings of a project template, as compact JSON: the base
// project, merged with the registry machine when one is given, or the minimal
// template; the spillage comment of the filament-change G-code always stands
// in a flush block. Errors of the JSON library pass through.
std::string assemble_project_template(std::string_view base_project_json,
                                      std::optional<std::string_view> registry_machine_json,
                                      std::string_view options_json);

}  // namespace vornix
