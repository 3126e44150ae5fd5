/*
 * Keeps a slot difference list consistent when filament arrays are reshaped from source slots to
 * output slots. mark_material_source_differences and mark_requested_colour_differences add to each
 * output's change set the keys whose values no longer match the source slot they came from. The
 * colour pass also cuts the source link of a recoloured slot. rebuild_slot_difference_list then
 * writes the list from those records and the source entries, so both mark passes must run before
 * it.
 */
#include "composer/slot_difference_list.hpp"

#include <algorithm>

#include "composer/difference_registration.hpp"
#include "composer/filament_array_rules.hpp"
#include "source_prep/difference_lists.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using project_settings_internal::invalid;
using project_settings_internal::required_member;
using project_settings_internal::string_array;

}  // namespace

void mark_material_source_differences(const nlohmann::json& project, const nlohmann::json& unreshaped,
                                      const nlohmann::json& array_rules, const SlotPlan& plan,
                                      ReshapeRecords& records) {
    // filament_settings_id's mapping decides which source slot's preset each output follows;
    // without that mapping the rule set is refused.
    const auto preset_sources = records.source_slot_map.find("filament_settings_id");
    if (preset_sources == records.source_slot_map.end()) {
        invalid("target filament array rules do not reshape filament_settings_id, so the slot difference list "
                "cannot follow the slots' presets");
    }
    const std::size_t outputs = plan.output_slot_count;
    for (const nlohmann::json& rule_value : array_rules) {
        // Only rules flagged material_source_override are compared; a rule that lacks the flag
        // fails in required_member.
        if (!required_member(rule_value, "material_source_override", "filament array rule").get<bool>()) {
            continue;
        }
        const FilamentArrayRule rule = read_filament_array_rule(rule_value);
        for (const std::string& key : rule.keys) {
            // Keys the reshape did not record are skipped.
            if (!records.source_slot_map.contains(key)) {
                continue;
            }
            const nlohmann::json& source = unreshaped.at(key);
            // width is the number of source entries per source slot; per_slot below is the number
            // of entries per output in the reshaped array.
            const std::size_t width = filament_array_group_width(source, plan, rule.group_size,
                                                                 rule.selection == "default_or_group", key);
            const nlohmann::json& reshaped = project.at(key);
            // Integer division: a reshaped array of 6 entries for 3 outputs gives 2 entries per
            // output.
            const std::size_t per_slot = reshaped.size() / outputs;
            for (std::size_t output = 0; output < outputs; ++output) {
                const auto preset_slot = preset_sources->second[output];
                // An output whose preset has no source slot is left unmarked.
                if (!preset_slot) {
                    continue;
                }
                // Output o is compared from source position width × preset slot. With width 2,
                // preset slot 1 and per_slot 2, source[2] and source[3] are compared with
                // reshaped[2o] and reshaped[2o+1].
                const std::size_t first = width * static_cast<std::size_t>(*preset_slot);
                // A source too short to hold those entries counts as differing without any
                // comparison.
                bool differs = source.size() < first + per_slot;
                if (!differs && reshaped.size() >= outputs) {
                    for (std::size_t entry = 0; entry < per_slot && !differs; ++entry) {
                        differs = reshaped[output * per_slot + entry] != source[first + entry];
                    }
                }
                if (differs) {
                    records.change_sets[output].insert(key);
                }
            }
        }
    }
}

void mark_requested_colour_differences(const nlohmann::json& project, const nlohmann::json& request,
                                       const SlotPlan& plan, ReshapeRecords& records) {
    for (const std::string key : {"filament_colour", "filament_multi_colour"}) {
        if (!request.contains(key)) {
            continue;
        }
        const auto colours = string_array(request.at(key), "request." + key, false);
        // Only positions covered by both the plan and the requested list are compared, so extra
        // requested colours are ignored.
        const std::size_t slots = std::min<std::size_t>(plan.output_slot_count, colours.size());
        for (std::size_t output = 0; output < slots; ++output) {
            // A colour equal to the project's value at that position is not a change; at throws
            // when the project's array is shorter than the plan.
            if (project.contains(key) && project.at(key).at(output) == colours[output]) {
                continue;
            }
            records.change_sets[output].insert(key);
            if (const auto mapped = records.source_slot_map.find(key); mapped != records.source_slot_map.end() &&
                                                                      output < mapped->second.size()) {
                // Clearing the link stops the rebuild from inheriting this colour token from a
                // source slot; the change set already carries it.
                mapped->second[output].reset();
            }
        }
    }
}

void rebuild_slot_difference_list(nlohmann::json& project, const nlohmann::json& unreshaped,
                                  const nlohmann::json& filament_snapshot, const SlotPlan& plan,
                                  const ReshapeRecords& records) {
    const DifferenceLayout layout = read_difference_layout(filament_snapshot);
    const std::size_t sources = plan.source_slot_count;
    const auto entries = difference_list_entries(unreshaped, layout, sources, "source slot layout");

    // Entries before the slot range are copied unchanged.
    std::vector<std::string> rebuilt(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(layout.offset));
    for (std::size_t output = 0; output < plan.output_slot_count; ++output) {
        const std::set<std::string>& changes = records.change_sets[output];
        // In a non-compact plan, an output with no source slot keeps the entry at its own
        // position, merged with its change set.
        if (!plan.compact && !plan.source_slots[output]) {
            const std::string& own = entries[layout.offset + output];
            if (changes.empty()) {
                rebuilt.push_back(own);
            } else {
                auto tokens = difference_tokens(own);
                tokens.insert(changes.begin(), changes.end());
                rebuilt.push_back(render_difference_tokens(tokens));
            }
            continue;
        }
        // An array already laid out for the output palette records output
        // positions beyond the source slots: those name no source entry.
        std::set<std::uint64_t> slot_sources;
        // Every source slot that feeds any array of this output contributes its tokens.
        for (const auto& [key, slots] : records.source_slot_map) {
            if (output < slots.size() && slots[output] && *slots[output] < sources) {
                slot_sources.insert(*slots[output]);
            }
        }
        std::set<std::string> tokens = changes;
        for (const std::uint64_t slot : slot_sources) {
            for (const std::string& token : difference_tokens(entries[layout.offset + slot])) {
                // A token no array rule governs is inherited from every contributing slot, but a
                // rule key is inherited only from the slot its own array came from. If
                // filament_colour at this output came from slot 2, slot 1's filament_colour token
                // is dropped even when slot 1 feeds other arrays.
                bool inherited = !records.rule_keys.contains(token);
                if (!inherited) {
                    const auto mapped = records.source_slot_map.find(token);
                    inherited = mapped != records.source_slot_map.end() && output < mapped->second.size() &&
                                mapped->second[output] == slot;
                }
                if (inherited) {
                    tokens.insert(token);
                }
            }
        }
        rebuilt.push_back(render_difference_tokens(tokens));
    }
    // Trailing entries follow the source slots in the unreshaped list and are copied after the
    // output entries.
    for (std::size_t trailing = 0; trailing < layout.trailing; ++trailing) {
        rebuilt.push_back(entries[layout.offset + sources + trailing]);
    }
    // The list ends with offset + outputs + trailing entries, so its length now follows the output
    // slot count.
    project[layout.list_key] = rebuilt;
}

}  // namespace vornix::detail
