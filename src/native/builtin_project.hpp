#pragma once

#include <nlohmann/json.hpp>

#include "native/builtin_source.hpp"

namespace vornix::detail {

// The base project made from the resolved native settings, completed as a
// project template and composed in the preserve-source mode; returns the
// compose result with `material_source` (and `process_source` when the
// process came from a compatibility project).
nlohmann::json compose_builtin_project(const BuiltinSourceResolution& resolution);

}  // namespace vornix::detail
