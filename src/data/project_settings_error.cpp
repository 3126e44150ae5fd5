/*
 * Defines the data layer's error, a runtime_error message with optional detail text moved in from
 * the caller, and a helper that throws it without a detail.
 */
#include "data/project_settings_error.hpp"

#include <utility>

namespace vornix {

ProjectSettingsError::ProjectSettingsError(const std::string& message) : std::runtime_error(message) {}

ProjectSettingsError::ProjectSettingsError(const std::string& message, std::string detail_json)
    : std::runtime_error(message), detail(std::move(detail_json)) {}

ProjectSettingsError::~ProjectSettingsError() = default;

namespace detail {

void throw_project_settings_error(const std::string& message) { throw ProjectSettingsError(message); }

}  // namespace detail
}  // namespace vornix
