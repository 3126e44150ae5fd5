#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "composer/slot_plan.hpp"

// Reshaping of every per-slot array to the slot plan, key by key, as the
// target's filament array rules say.
namespace vornix::detail {

// One entry of the filament snapshot's `array_rules`, checked.
struct FilamentArrayRule {
    std::string selection;
    std::size_t group_size;
    bool material_source_override;
    std::vector<std::string> keys;
};

FilamentArrayRule read_filament_array_rule(const nlohmann::json& rule);

void apply_filament_array_rules(nlohmann::json& project, const nlohmann::json& request,
                                const nlohmann::json& package_dialect, const nlohmann::json& machine_binding,
                                const SlotPlan& plan, std::vector<std::string>& changed_keys);

// Entries per source slot of the value under the rule's group size.
std::size_t filament_array_group_width(const nlohmann::json& value, const SlotPlan& plan, std::size_t group_size,
                                       bool allow_groups, const std::string& key);

// Keeps the first of the two variant entries per slot of the listed keys.
void apply_first_variant_per_slot_keys(nlohmann::json& project, const nlohmann::json& machine_binding,
                                       std::size_t slot_count);

}  // namespace vornix::detail
