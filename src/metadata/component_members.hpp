#pragma once

#include <string>

#include <nlohmann/json.hpp>

// The package members that the composer builds from a target component alone:
// custom G-code per layer, filament sequence and wipe-tower placement.
namespace vornix::detail {

// One plate without custom G-code entries, with the target's plate id and mode.
std::string write_custom_gcode_per_layer(const nlohmann::json& component);

// {plate key: {sequence key: [], merge keys: []...}}, compact; the merge keys
// are read in merged mode and always for QIDIStudio.
std::string write_filament_sequence(const nlohmann::json& component, bool merged, const std::string& slicer_id);

// The request's `component_inputs`.`wipe_tower_placement` object, unchanged,
// indented by two spaces.
std::string write_wipe_tower_placement(const nlohmann::json& component_inputs);

}  // namespace vornix::detail
