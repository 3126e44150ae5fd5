/*
 * Builds the per-source inputs of a multi-source merge from JSON. source_merge_dialect copies the
 * package dialect and replaces its filament snapshot's array rules with rules derived from the
 * project's own per-slot arrays, using array_rule to classify each member against the project's
 * filament count. It then sets the merged-mode flags. prepare_source_merge_project compacts a
 * project whose arrays hold more slots than filament_settings_id declares. It passes the
 * snapshot's difference-list key, slot offset, trailing count and scoping on to
 * project_filament_source_slots.
 */
#include "source_prep/merge_source.hpp"

#include <algorithm>
#include <string>

#include "source_prep/difference_lists.hpp"
#include "source_prep/slot_projection.hpp"

namespace vornix::detail {
namespace {

// The array rule of one project member, or null when the member has none.
nlohmann::json array_rule(const std::string& key, const nlohmann::json& value, std::size_t material_count) {
    // A rule needs a non-empty array and at least one material, since material_count becomes a
    // divisor below.
    if (!value.is_array() || value.empty() || material_count == 0) {
        return nullptr;
    }
    const bool matrix = key == "flush_volumes_matrix";
    if (!matrix && !filament_array(key) && key != "flush_volumes_vector") {
        return nullptr;
    }
    const std::size_t divisor = matrix ? material_count * material_count : material_count;
    // The length must be a whole multiple of the slots (or of their square for the matrix) unless
    // it is a single value. With 3 materials, a 9-entry matrix passes with group_size 1, a 6-entry
    // filament array gets group_size 2, and a 4-entry one is skipped.
    if (value.size() % divisor != 0 && value.size() != 1) {
        return nullptr;
    }
    const std::string selection = matrix                          ? "matrix"
                                  : key == "filament_self_index" ? "slot_index"
                                                                  : "default_or_group";
    // A singleton gives value.size() / divisor = 0, so the max keeps group_size at least 1.
    return nlohmann::json{{"keys", {key}},
                          {"selection", selection},
                          {"group_size", std::max<std::size_t>(value.size() / divisor, 1)},
                          {"broadcast_singleton", !matrix && value.size() == 1},
                          {"material_source_override", true}};
}

}  // namespace

nlohmann::json source_merge_dialect(const nlohmann::json& package_dialect, const nlohmann::json& project) {
    nlohmann::json result = package_dialect;
    nlohmann::json& snapshot = result["filament_snapshot"];
    // The rules are reset, so only rules found in this project remain and none of the package
    // dialect's.
    snapshot["array_rules"] = nlohmann::json::array();
    const std::size_t material_count = project_filament_count(project);
    if (project.is_object()) {
        for (const auto& [key, value] : project.items()) {
            nlohmann::json rule = array_rule(key, value, material_count);
            if (!rule.is_null()) {
                snapshot["array_rules"].push_back(std::move(rule));
            }
        }
    }
    snapshot["merged_difference_list_singleton"] = true;
    snapshot["merged_preserve_default_filament_profile"] = true;
    snapshot["merged_preserve_first_source_keys"] = nlohmann::json::array();
    return result;
}

nlohmann::json prepare_source_merge_project(const nlohmann::json& project, const nlohmann::json& filament_snapshot) {
    const std::size_t declared_slots = json_element_count(project.at("filament_settings_id"));
    const std::string list_key = filament_snapshot.at("difference_list_key").get<std::string>();
    const std::size_t offset = snapshot_entry_count(filament_snapshot.at("filament_slot_offset"));
    const std::size_t trailing = snapshot_entry_count(filament_snapshot.at("trailing_entry_count"));
    const bool scoped = filament_snapshot.value("scoped_difference_entries", false);
    // There is nothing to cut when the declared slots already cover the project's filament count.
    if (declared_slots >= project_filament_count(project)) {
        return project;
    }
    nlohmann::json result = project;
    project_filament_source_slots(result, project, nlohmann::json{{"filament_slot_mode", "compact"}}, declared_slots,
                                  list_key, offset, trailing, scoped);
    return result;
}

}  // namespace vornix::detail
