#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The sources of a merge, checked, and the numbering of the merged palette.
namespace vornix::detail {

// One listed slot of a merge source.
struct MergeSlot {
    std::uint64_t source_slot_id = 0;
    std::uint64_t source_slot_index = 0;
    std::uint64_t output_slot_id = 0;
    std::uint64_t output_slot_index = 0;
    std::string slot_name;
    std::string material_id;
    std::string preview_color;
};

struct MergeSource {
    std::string source_id;
    nlohmann::json project;
    std::size_t slot_count = 0;
    std::vector<MergeSlot> slots;
};

// A slot of the merged palette, described by the first source slot that fed it.
struct GlobalSlot {
    std::string slot_name;
    std::string material_id;
    std::string preview_color;
    std::uint64_t output_slot_index = 0;
};

struct MergeSourceSet {
    std::vector<MergeSource> sources;
    std::map<std::uint64_t, GlobalSlot> global_slots;
    // Global slot id of each merged position, in position order.
    std::vector<std::uint64_t> slot_ids_by_position;
    // Per source: global slot id to the source's slot index.
    std::vector<std::map<std::uint64_t, std::uint64_t>> source_slot_maps;
};

MergeSourceSet collect_merge_sources(const nlohmann::json& base_project, const nlohmann::json& request,
                                     const nlohmann::json& merge_dialect, const nlohmann::json& machine_binding,
                                     const nlohmann::json& build_plate);

const nlohmann::json& merge_required_object(const nlohmann::json& value, std::string_view key, const std::string& label);
const nlohmann::json& merge_required_array(const nlohmann::json& value, std::string_view key, const std::string& label);
std::uint64_t merge_required_index(const nlohmann::json& value, std::string_view key, const std::string& label);

}  // namespace vornix::detail
