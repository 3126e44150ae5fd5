#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornix::detail {

// Refuses an array of more slots than a project may hold, so that a palette
// is bounded where it is named.
void check_filament_slot_bound(const nlohmann::json& slots, const std::string& label);

// How the base project's material slots become the composed project's slots.
struct SlotPlan {
    bool compact = false;
    bool disable_cut_retraction = false;
    std::uint64_t source_slot_count = 0;
    std::uint64_t output_slot_count = 0;
    std::uint64_t default_slot = 0;
    // One entry per output slot: its source slot, when the request names one.
    std::vector<std::optional<std::uint64_t>> source_slots;
};

SlotPlan parse_slot_mode_request(const nlohmann::json& request, std::uint64_t source_slot_count);

// A JSON integer that is not negative and lies below the source slot count.
std::uint64_t read_source_slot_index(const nlohmann::json& value, std::uint64_t source_slot_count,
                                     const std::string& label);

}  // namespace vornix::detail
