#pragma once

#include <nlohmann/json.hpp>

namespace vornix::detail::prusa {

// Whether the target (or wipe tower dialect) document describes a PrusaSlicer 3
// project: its `project_format` is "prusa3". A document that is not an object,
// or a `project_format` that is not text, fails with the library's type error.
bool is_target(const nlohmann::json& document);

}  // namespace vornix::detail::prusa
