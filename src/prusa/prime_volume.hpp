#pragma once

#include <nlohmann/json.hpp>

namespace vornix::detail::prusa {

// The prime volume of a native configuration: the largest purge volume plus
// the largest ramming volume of its materials. Ramming parameter texts are
// read in the classic locale; a text without its two leading numbers fails
// with "invalid native ramming parameters", a negative flow with "invalid
// native ramming flow". Missing members fail with the library's errors.
double native_multi_material_summary(const nlohmann::json& configuration);

}  // namespace vornix::detail::prusa
