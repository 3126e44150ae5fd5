#pragma once

#include <nlohmann/json.hpp>

#include "prusa/native_catalog.hpp"

// Project settings of a PrusaSlicer 3 target: a whole native project document,
// carried as text inside the compose result.
namespace vornix::detail::prusa {

// The compose result of a native project under a request: the request is
// checked against the project's hardware and presets, further sources are
// merged, process overrides, the material palette, the wipe tower and the
// preset name applied; `project_settings_json` holds the composed project.
nlohmann::json compose(nlohmann::json project, const nlohmann::json& request, const nlohmann::json& target);

// `compose` on the packaged native configuration of the request's machine and
// nozzle, with the catalog source's default presets as `process_source` and
// `material_source`.
nlohmann::json compose_builtin(const nlohmann::json& request, const nlohmann::json& target,
                               NativeCatalogScan& catalog_scan);

}  // namespace vornix::detail::prusa
