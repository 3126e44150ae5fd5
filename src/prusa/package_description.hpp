#pragma once

#include <nlohmann/json.hpp>

namespace vornix::detail::prusa {

// The model metadata result of a PrusaSlicer 3 package: the request's objects
// and parts become the native project's `objects`, the whole project one
// generated member, and the request's wipe-tower placement the only other.
// The package has no model settings, slice information or layer ranges
// member; build items are written only when the request lists `objects`.
nlohmann::json describe(nlohmann::json project, const nlohmann::json& request, const nlohmann::json& target);

}  // namespace vornix::detail::prusa
