#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The slot protocol between a source project's material slots and the
// caller's palette: compact or preserved numbering, the source slot chosen for
// every output slot, and the rewriting of every per-slot member.
namespace vornix::detail {

// True for compact numbering.
bool decide_filament_slot_mode(const nlohmann::json& project, const nlohmann::json& request,
                               std::string_view slicer_id, std::size_t palette_size);

// The colour of slot `index` from the request's `source_slot_colours`.
nlohmann::json source_slot_colour(const nlohmann::json& colour_map, std::size_t index);

// The first PLA slot, else the first slot that is not PETG, else 0.
std::size_t default_source_slot(const nlohmann::json& project);

void project_filament_source_slots(nlohmann::json& result, const nlohmann::json& source,
                                   const nlohmann::json& request, std::size_t palette_size,
                                   const std::string& list_key, std::size_t offset, std::size_t trailing,
                                   bool scoped);

void resize_filament_arrays_to_palette(nlohmann::json& result, const nlohmann::json& source,
                                       std::size_t palette_size);

}  // namespace vornix::detail
