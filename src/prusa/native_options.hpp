#pragma once

#include <nlohmann/json.hpp>

#include "prusa/native_catalog.hpp"

// The native choices of a PrusaSlicer 3 target and the checks of a request
// against the presets of a native configuration.
namespace vornix::detail::prusa {

// Fails unless the request's `slicer_id` and `application_version` equal the
// target contract's (as JSON values).
void check_request_matches_target(const nlohmann::json& request, const nlohmann::json& target);

// Fails when the request names a process preset or material presets that the
// config container does not hold. A request that is not an object passes.
void check_native_preset_selection(const nlohmann::json& container, const nlohmann::json& request);

// The catalog source of the request's machine and nozzle with its sheet as
// the build plate, its default presets as the profiles (every material
// profile reported as PLA) and the target's settings contracts.
nlohmann::json options(const nlohmann::json& request, const nlohmann::json& target, NativeCatalogScan& catalog_scan);

}  // namespace vornix::detail::prusa
