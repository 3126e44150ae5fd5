#pragma once

#include <nlohmann/json.hpp>

namespace vornix::detail {

// A copy of the request that binds the target's machine, nozzle and native
// material presets to an explicit source project ("target_binding"), or null
// when the source project cannot be bound and keeps its own settings.
nlohmann::json native_source_request(const nlohmann::json& source_project, const nlohmann::json& request,
                                     const nlohmann::json& target);

}  // namespace vornix::detail
