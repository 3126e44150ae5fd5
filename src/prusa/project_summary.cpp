#include "prusa/project_summary.hpp"

#include "data/project_settings_error.hpp"

namespace vornix::detail::prusa {

nlohmann::json summary(const nlohmann::json&) {
    throw_project_settings_error("PrusaSlicer 3: native project summaries are not supported by this build yet");
}

}  // namespace vornix::detail::prusa
