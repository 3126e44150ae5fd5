#pragma once

#include <nlohmann/json.hpp>

namespace vornix::detail::prusa {

// Lays the request's material palette onto a normalised native project: each
// requested material takes the preset, per-slot filament settings and tool
// material identity of the native slot that supplies it (`filament_source_slots`),
// its colour (`filament_colour`, a `source_materials` entry's `colour`), a
// checked `material_type` and per-slot `native_settings`; `source_slot_colours`
// then colours slots beyond the palette. `extruder_colour` always ends with one
// colour per native slot. On failure the project is left part-way changed.
void apply_native_material_palette(nlohmann::json& project, const nlohmann::json& request,
                                   const nlohmann::json& target);

}  // namespace vornix::detail::prusa
