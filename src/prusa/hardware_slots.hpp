#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The physical material slots of a native hardware configuration: a tool
// without a feeder is one slot ("0", "1", ...), a tool with a feeder of n slots
// is n slots ("0.0", "0.1", ...). Slot i owns entry i of every per-slot array.
namespace vornix::detail::prusa {

// A JSON integer that is not negative when read as a signed 64-bit number;
// anything else fails with "slot index must be a nonnegative integer".
std::uint64_t native_slot_index(const nlohmann::json& value);

// The slot identifiers of `hw_config` in physical order: tools by number,
// feeder slots by number within their tool. Structural faults surface as the
// library's errors; a feeder claiming more slots than `tools` has records
// fails with "feeder slot count exceeds the hardware's tool records".
std::vector<std::string> native_slot_paths(const nlohmann::json& hw_config);

// Slot `slot_index` of a config container: its material preset, its entry of
// every `filament_settings` member, its tool's features and the slot's
// `slicer_material` and `material_package_instance` (null when absent).
nlohmann::json native_slot_snapshot(const nlohmann::json& container, std::uint64_t slot_index);

// The same with the container's slot list (`native_slot_paths` of its
// hardware) already at hand, for callers that take many snapshots of one
// container.
nlohmann::json native_slot_snapshot(const nlohmann::json& container, const std::vector<std::string>& paths,
                                    std::uint64_t slot_index);

// Rewrites the "extruder" and "*_extruder" members of `settings` from source
// slot numbers to output slot numbers through the record's
// `source_slot_output_indexes`; 0 keeps meaning the default extruder. Without
// a mapping the settings stay as they are. On failure members before the
// failing one are already rewritten.
void remap_object_extruders(nlohmann::json& settings, const nlohmann::json& source_object,
                            std::uint64_t output_slot_count);

}  // namespace vornix::detail::prusa
