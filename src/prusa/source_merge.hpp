#pragma once

#include <nlohmann/json.hpp>

// Several native projects on the same hardware merged into one project with a
// common material palette.
namespace vornix::detail::prusa {

// Writes the palette of the request's `merge_sources` into `project` (a
// normalised native project): each canonical slot id, in ascending order,
// takes the native preset, per-slot filament settings, tool material identity,
// colour and flushing volumes of the source that contributes it. Returns
// `merged_slots` (source slot records by slot id) and `source_slot_mappings`
// (per source, where each of its slots went). On failure the project is left
// part-way changed.
nlohmann::json merge_native_sources(nlohmann::json& project, const nlohmann::json& request,
                                    const nlohmann::json& target);

// The print and per-tool process settings in which `source` differs from
// `base`, as one value per native key for the source's objects; a difference
// that only a whole project can hold fails. Both projects are normalised.
nlohmann::json merged_object_overrides(const nlohmann::json& source, const nlohmann::json& base,
                                       const nlohmann::json& target);

}  // namespace vornix::detail::prusa
