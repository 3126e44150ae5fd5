#pragma once

#include <nlohmann/json.hpp>

namespace vornix::detail {

// The target's project settings composed from an explicit source project for
// the request's palette (`source_materials`); a request with `merge_sources`
// skips the palette steps. The arguments are not changed.
nlohmann::json compose_source_project(const nlohmann::json& source_project, const nlohmann::json& request,
                                      const nlohmann::json& target);

}  // namespace vornix::detail
