#include "prusa/native_project.hpp"

#include "data/project_settings_error.hpp"

namespace vornix::detail::prusa {

nlohmann::json normalized_project(nlohmann::json) {
    throw_project_settings_error("PrusaSlicer 3: native projects are not supported by this build yet");
}

}  // namespace vornix::detail::prusa
