#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The bound on a project's material slots, read alike by the composer, the
// source readers and the model metadata; each raises its own error class.
namespace vornix::detail {

// Every slot costs each per-slot array of a project an entry, and its records
// are some hundreds of times their size in the text; past this bound no flush
// matrix (at most 1024 x 1024 cells) can be derived for a palette anyway.
inline constexpr std::size_t max_filament_slots = 1024;

// "<label> must contain at most 1024 slots" when a list of `size` slots is
// beyond the bound, else nothing.
std::optional<std::string> slot_list_bound_failure(std::size_t size, std::string_view label);

// "<label> must be at most 1024" when a slot number or count is beyond the
// bound, else nothing.
std::optional<std::string> slot_number_bound_failure(std::uint64_t number, std::string_view label);

}  // namespace vornix::detail
