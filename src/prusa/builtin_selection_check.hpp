#pragma once

#include <nlohmann/json.hpp>

#include "prusa/native_catalog.hpp"

namespace vornix::detail::prusa {

// Fails unless the built-in request targets this dialect, names the presets of
// the packaged native configuration of its machine and nozzle, and has a
// material palette that can be laid onto that configuration.
void validate_builtin_material_selection(const nlohmann::json& request, const nlohmann::json& target,
                                         NativeCatalogScan& catalog_scan);

}  // namespace vornix::detail::prusa
