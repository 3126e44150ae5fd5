#pragma once

#include <nlohmann/json.hpp>

namespace vornix::detail {

// Keeps the source project's hardware and materials and only carries the
// project over to the target's dialect; returns the compose result.
nlohmann::json compose_preserve_source_settings(nlohmann::json project, const nlohmann::json& request,
                                                const nlohmann::json& target);

}  // namespace vornix::detail
