#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

// Ids that a 3MF reader resolves as resource ids (object and part ids of the
// model settings and the build) must lie in the 3MF range 1 to 2147483647.
namespace vornix::detail {

inline constexpr std::uint64_t max_resource_id = 2147483647;

// `require_id`, then the range check: label + "." + key + " must be a 3MF
// resource ID from 1 to 2147483647".
std::uint64_t require_resource_id(const nlohmann::json& object, std::string_view key, std::string_view label);

}  // namespace vornix::detail
