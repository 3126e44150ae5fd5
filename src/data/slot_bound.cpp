/*
 * Checks a slot list size or a slot number against max_filament_slots; a value at or below the
 * bound gives nothing, and a larger one gives the message text for the caller to raise.
 */
#include "data/slot_bound.hpp"

namespace vornix::detail {

std::optional<std::string> slot_list_bound_failure(std::size_t size, std::string_view label) {
    if (size <= max_filament_slots) {
        return std::nullopt;
    }
    return std::string(label) + " must contain at most " + std::to_string(max_filament_slots) + " slots";
}

std::optional<std::string> slot_number_bound_failure(std::uint64_t number, std::string_view label) {
    if (number <= max_filament_slots) {
        return std::nullopt;
    }
    return std::string(label) + " must be at most " + std::to_string(max_filament_slots);
}

}  // namespace vornix::detail
