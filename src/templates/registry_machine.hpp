#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vornix::detail {

// Carries a registry machine (a slicer's machine profile) into the base
// project: its identity, by kind its machine settings, the printer profile
// renamed for a new nozzle, a version that never goes down. The result is a
// plain project settings object. Errors of the JSON library pass through.
nlohmann::json assemble_project_settings(nlohmann::json project, const nlohmann::json& registry_machine,
                                         const nlohmann::json& options, const std::string& template_kind);

}  // namespace vornix::detail
