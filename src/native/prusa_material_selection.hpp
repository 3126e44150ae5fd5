#pragma once

#include <nlohmann/json.hpp>

#include "prusa/native_catalog.hpp"

namespace vornix::detail {

// The material selection of a built-in request for a PrusaSlicer 3 target: the
// request is checked against the packaged native configuration of its machine
// and nozzle, whose filament presets then serve as the profiles of the shared
// selection, all on the request's sheet (or the configuration's own).
nlohmann::json resolve_prusa_material_selection(const nlohmann::json& request, const nlohmann::json& target,
                                                prusa::NativeCatalogScan& catalog_scan);

}  // namespace vornix::detail
