#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Upkeep of the project's difference list by the composition.
namespace vornix::detail {

// A difference list holds a few process and trailing entries; a target that
// declares more is refused before a list of that size is built.
inline constexpr std::uint64_t max_snapshot_entry_count = 4096;

// Refuses process or trailing entry counts above the bound.
void check_snapshot_entry_bound(std::uint64_t offset, std::uint64_t trailing);

// The target's difference-list layout, from its filament snapshot.
struct DifferenceLayout {
    std::string list_key;
    std::size_t offset;
    std::size_t trailing;
};

// Reads the layout; both counts must be JSON integers that are not negative.
DifferenceLayout read_difference_layout(const nlohmann::json& filament_snapshot);

// The project's difference-list entries for `slot_count` slots in the layout;
// a project without them gets empty entries, one with another count is refused
// as not matching the named layout ("slot layout", "source slot layout").
std::vector<std::string> difference_list_entries(const nlohmann::json& project, const DifferenceLayout& layout,
                                                 std::size_t slot_count, const std::string& layout_name);

// The pieces of an entry split at every ';', in order, untrimmed, empty ones
// dropped.
std::vector<std::string> untrimmed_difference_pieces(const std::string& entry);

// Writes the values that switch cut retraction off and registers the keys.
void apply_cut_retraction(nlohmann::json& project, const nlohmann::json& package_dialect, std::size_t slot_count,
                          std::vector<std::string>& changed_keys);

// Marks the colour keys that the request supplies in its first slot entries.
void register_colour_differences(nlohmann::json& project, const nlohmann::json& package_dialect,
                                 const nlohmann::json& request);

// Adds every changed key to the process entry of the difference list.
void register_changed_differences(nlohmann::json& project, const nlohmann::json& package_dialect,
                                  std::size_t slot_count, const std::vector<std::string>& changed_keys, bool merged);

}  // namespace vornix::detail
