#pragma once

#include <nlohmann/json.hpp>

namespace vornix::detail::prusa {

// The checked native project in its full form. Native projects are not read
// by this build yet: every call fails with a ProjectSettingsError.
nlohmann::json normalized_project(nlohmann::json project);

}  // namespace vornix::detail::prusa
