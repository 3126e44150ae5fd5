/*
 * Declares merge_project_settings, which takes the base project by value along with the request,
 * package dialect, machine binding and build plate, and returns the merged project, its slot
 * records, source slot mappings and slot count.
 */
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

// The merge of several source projects into one palette.
namespace vornix::detail {

struct MergeResult {
    nlohmann::json project;
    nlohmann::json merged_slots;
    nlohmann::json source_slot_mappings;
    std::uint64_t merged_slot_count = 0;
};

MergeResult merge_project_settings(nlohmann::json base_project, const nlohmann::json& request,
                                   const nlohmann::json& package_dialect, const nlohmann::json& machine_binding,
                                   const nlohmann::json& build_plate);

}  // namespace vornix::detail
