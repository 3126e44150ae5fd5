/*
 * Merges several source projects into one project. The base and each request merge source's
 * project_settings are first prepared against the filament snapshot. A merge dialect is then
 * derived from the package dialect and a flush-default-completed copy of the base. The sources are
 * collected into a MergeSourceSet, flush defaults are settled, and merge_filament_arrays builds
 * the merged project. It returns with the merged slots, their count and one slot mapping per
 * source.
 */
#include "composer/merge.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "composer/merge_arrays.hpp"
#include "composer/merge_sources.hpp"
#include "data/json_shapes.hpp"
#include "source_prep/difference_lists.hpp"
#include "source_prep/flush_defaults.hpp"
#include "source_prep/merge_source.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using project_settings_internal::invalid;
using project_settings_internal::required_member;

// Returns false for any non-object, so contains is never called on arrays or null.
bool holds(const nlohmann::json& document, const char* key) { return document.is_object() && document.contains(key); }

// Whether some ordered pair of merged slots has no source with a flush matrix
// that maps both.
bool needs_transition_matrix(const MergeSourceSet& set) {
    for (const std::uint64_t row : set.slot_ids_by_position) {
        for (const std::uint64_t column : set.slot_ids_by_position) {
            bool covered = false;
            for (std::size_t source = 0; source < set.sources.size() && !covered; ++source) {
                const auto& slots = set.source_slot_maps[source];
                covered = holds(set.sources[source].project, "flush_volumes_matrix") && slots.contains(row) &&
                          slots.contains(column);
            }
            if (!covered) {
                return true;
            }
        }
    }
    return false;
}

void merge_transition_flush_vector(nlohmann::json& defaults, const MergeSourceSet& set,
                                   const nlohmann::json& merge_dialect) {
    // Only the first rule whose keys list flush_volumes_vector is used. Without such a rule,
    // defaults are left unchanged; the dropped sets are discarded.
    const nlohmann::json& rules = merge_dialect.at("filament_snapshot").at("array_rules");
    for (const nlohmann::json& rule : rules) {
        const nlohmann::json& keys = rule.at("keys");
        if (!keys.is_array() || std::find(keys.begin(), keys.end(), "flush_volumes_vector") == keys.end()) {
            continue;
        }
        const std::size_t group_size = declared_count(rule.at("group_size"), "filament array rule group_size");
        std::vector<std::set<std::string>> dropped(set.slot_ids_by_position.size());
        defaults["flush_volumes_vector"] =
            merge_slot_field(set, "flush_volumes_vector", rule, group_size, true, dropped, defaults);
        return;
    }
}

nlohmann::json build_source_slot_mappings(const MergeSourceSet& set) {
    nlohmann::json mappings = nlohmann::json::array();
    for (const MergeSource& source : set.sources) {
        nlohmann::json slots = nlohmann::json::array();
        for (const MergeSlot& slot : source.slots) {
            slots.push_back({{"source_slot_id", slot.source_slot_id},
                             {"source_slot_index", slot.source_slot_index},
                             {"output_slot_id", slot.output_slot_id},
                             {"output_slot_index", slot.output_slot_index}});
        }
        mappings.push_back({{"source_id", source.source_id}, {"slots", std::move(slots)}});
    }
    return mappings;
}

}  // namespace

MergeResult merge_project_settings(nlohmann::json base_project, const nlohmann::json& request,
                                   const nlohmann::json& package_dialect, const nlohmann::json& machine_binding,
                                   const nlohmann::json& build_plate) {
    const nlohmann::json& snapshot = required_member(package_dialect, "filament_snapshot", "package dialect");
    base_project = prepare_source_merge_project(base_project, snapshot);

    // A copy keeps the caller's request unprepared. Only merge sources that are objects holding
    // project_settings are rewritten.
    nlohmann::json prepared_request = request;
    if (prepared_request.contains("merge_sources")) {
        for (nlohmann::json& element : prepared_request.at("merge_sources")) {
            if (holds(element, "project_settings")) {
                element["project_settings"] = prepare_source_merge_project(element.at("project_settings"), snapshot);
            }
        }
    }

    // The completed copy only feeds the merge dialect; base_project itself reaches
    // collect_merge_sources uncompleted. The base slot count is the element count of
    // filament_settings_id.
    nlohmann::json completed = base_project;
    complete_native_flush_defaults(completed, package_dialect, json_element_count(base_project.at("filament_settings_id")));
    const nlohmann::json merge_dialect = source_merge_dialect(package_dialect, completed);

    const MergeSourceSet set = collect_merge_sources(base_project, prepared_request, merge_dialect, machine_binding,
                                                     build_plate);
    const std::size_t slot_count = set.slot_ids_by_position.size();
    if (slot_count > max_merged_slots) {
        invalid("merge_sources name " + std::to_string(slot_count) + " merged slots; at most " +
                std::to_string(max_merged_slots) + " can be merged");
    }

    nlohmann::json defaults;
    // Supplied defaults must be an object and must match the machine binding's hardware; otherwise
    // defaults stay null.
    if (request.contains("merge_default_project")) {
        defaults = merge_required_object(request, "merge_default_project", "request");
        project_settings_internal::validate_source_hardware(defaults, machine_binding);
    }
    if (merge_dialect.contains("flush_volume_defaults")) {
        if (defaults.is_null()) {
            // Null defaults are replaced by a copy of the machine binding only when flush defaults
            // are needed.
            defaults = machine_binding;
        }
        // Judged before the first completion, which may fill flush_volumes_matrix. When the
        // judgment is true, the matrix is erased after the vector merge, and completion runs again
        // with the merged vector in place.
        const bool transition_needed = !holds(defaults, "flush_volumes_matrix") && needs_transition_matrix(set);
        complete_native_flush_defaults(defaults, merge_dialect, slot_count);
        merge_transition_flush_vector(defaults, set, merge_dialect);
        if (transition_needed) {
            defaults.erase("flush_volumes_matrix");
            complete_native_flush_defaults(defaults, merge_dialect, slot_count);
        }
    }

    MergedArrays merged = merge_filament_arrays(set, merge_dialect, defaults);
    // Mappings come from the collected set and list sources in the set's order.
    return {std::move(merged.project), std::move(merged.merged_slots), build_source_slot_mappings(set),
            merged.merged_slot_count};
}

}  // namespace vornix::detail
