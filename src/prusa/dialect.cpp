/*
 * Recognises a PrusaSlicer 3 target by its project format and raises every dialect failure with
 * one common message prefix.
 */
#include "prusa/dialect.hpp"

#include "data/project_settings_error.hpp"

namespace vornix::detail::prusa {

bool is_target(const nlohmann::json& document) {
    return document.value("project_format", std::string()) == "prusa3";
}

void throw_prusa_settings_error(const std::string& message) {
    throw_project_settings_error("PrusaSlicer 3: " + message);
}

}  // namespace vornix::detail::prusa
