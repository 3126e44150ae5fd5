#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "composer/slot_plan.hpp"

// The slot entries of the difference list after the per-slot arrays were
// reshaped: each output slot inherits what its source slots listed.
namespace vornix::detail {

// What the reshaping recorded for the difference list.
struct ReshapeRecords {
    // Per reshaped key (matrix keys excepted): the source slot of each output slot.
    std::map<std::string, std::vector<std::optional<std::uint64_t>>> source_slot_map;
    // Every key that an active rule lists.
    std::set<std::string> rule_keys;
    // Per output slot: keys that now differ from the slot's preset.
    std::vector<std::set<std::string>> change_sets;
};

void mark_material_source_differences(const nlohmann::json& project, const nlohmann::json& unreshaped,
                                      const nlohmann::json& array_rules, const SlotPlan& plan,
                                      ReshapeRecords& records);

// Output slots whose colour the request changes.
void mark_requested_colour_differences(const nlohmann::json& project, const nlohmann::json& request,
                                       const SlotPlan& plan, ReshapeRecords& records);

void rebuild_slot_difference_list(nlohmann::json& project, const nlohmann::json& unreshaped,
                                  const nlohmann::json& filament_snapshot, const SlotPlan& plan,
                                  const ReshapeRecords& records);

}  // namespace vornix::detail
