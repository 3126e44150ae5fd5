#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vornix::detail {

// The slice information member: the target's fixed header items and, when the
// target asks for one, the slice identifier of the source project or of the
// request.
std::string write_slice_info_config(const nlohmann::json& package_dialect, const nlohmann::json& request,
                                    const nlohmann::json& metadata_components);

}  // namespace vornix::detail
