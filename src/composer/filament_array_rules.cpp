/*
 * Reshapes the project's per-slot arrays to the slot plan. Each snapshot array rule not marked
 * merged_only names keys whose arrays are re-cut. For most selections, output slot i copies
 * entries from a chosen source slot; for "matrix" it keeps the top-left output x output corner of
 * every source x source block. Shapes are read from an unreshaped copy, and each key whose value
 * changes is appended to changed_keys. ReshapeRecords gathers the rule keys and per-key source
 * slot maps for the marking and difference-list rebuild steps that follow.
 * apply_first_variant_per_slot_keys separately keeps one of two entries per slot.
 */
#include "composer/filament_array_rules.hpp"

#include <set>

#include "composer/slot_difference_list.hpp"
#include "data/json_shapes.hpp"
#include "source_prep/difference_lists.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using namespace project_settings_internal;

// A key list of the machine binding; absent means empty.
std::set<std::string> machine_key_list(const nlohmann::json& machine_binding, const char* key) {
    // An absent key defaults to an empty array; a present value must be an array of strings.
    const auto keys =
        string_array(machine_binding.value(key, nlohmann::json::array()), "machine." + std::string(key), true);
    return {keys.begin(), keys.end()};
}

// Keeps the top-left N x N corner of every S x S block.
nlohmann::json reshape_matrix(const nlohmann::json& source, const SlotPlan& plan, std::size_t group_size,
                              const std::string& key) {
    const std::size_t sources = plan.source_slot_count;
    const std::size_t outputs = plan.output_slot_count;
    const std::size_t block = sources * sources;
    const std::size_t count = source.size();
    // Example with 3 sources (block 9): 9 entries pass; 18 pass only if group_size is 2; 12 are
    // refused.
    if (count != block && (count % block != 0 || count / block != group_size)) {
        invalid("project." + key + " does not match its declared filament matrix shape");
    }
    nlohmann::json reshaped = nlohmann::json::array();
    // Example with 3 sources and 2 outputs: block a0..a8 keeps a0, a1, a3 and a4, so each block
    // shrinks from 9 entries to 4.
    for (std::size_t first = 0; first < count; first += block) {
        for (std::size_t row = 0; row < outputs; ++row) {
            for (std::size_t column = 0; column < outputs; ++column) {
                reshaped.push_back(source[first + row * sources + column]);
            }
        }
    }
    return reshaped;
}

}  // namespace

FilamentArrayRule read_filament_array_rule(const nlohmann::json& rule) {
    FilamentArrayRule read;
    read.selection = required_string(rule, "selection", "filament array rule");
    // material_source_override must be a JSON boolean, or nlohmann throws.
    read.group_size = declared_count(required_member(rule, "group_size", "filament array rule"),
                                     "filament array rule group_size");
    read.material_source_override =
        required_member(rule, "material_source_override", "filament array rule").get<bool>();
    read.keys = required_string_array(rule, "keys", "filament array rule");
    return read;
}

std::size_t filament_array_group_width(const nlohmann::json& value, const SlotPlan& plan, std::size_t group_size,
                                       bool allow_groups, const std::string& key) {
    // The checks run in order. Example with 2 sources and group_size 2: 2 entries give width 1 and
    // 4 give 2. Six entries give 3 only with allow_groups; otherwise they pass only if the plan is
    // compact with 6 outputs, and are refused if not.
    const std::size_t count = json_element_count(value);
    const std::size_t sources = plan.source_slot_count;
    if (count == sources) {
        return 1;
    }
    if (sources != 0 && count % sources == 0 && count / sources == group_size) {
        return group_size;
    }
    if (allow_groups && sources != 0 && count != 0 && count % sources == 0) {
        return count / sources;
    }
    if (plan.compact && count == plan.output_slot_count) {
        return 1;
    }
    invalid("project." + key + " does not match its declared filament array shape");
}

void apply_filament_array_rules(nlohmann::json& project, const nlohmann::json& request,
                                const nlohmann::json& package_dialect, const nlohmann::json& machine_binding,
                                const SlotPlan& plan, std::vector<std::string>& changed_keys) {
    // Every key is read as it stood before any rule ran. A key listed by two rules is reshaped
    // from the original both times, and the later write is kept.
    const nlohmann::json unreshaped = project;
    const nlohmann::json& snapshot = required_member(package_dialect, "filament_snapshot", "package dialect");
    const nlohmann::json& rules = required_member(snapshot, "array_rules", "filament snapshot");
    const auto first_variant_keys = machine_key_list(machine_binding, "first_variant_per_slot_keys");
    const auto compact_group_keys = machine_key_list(machine_binding, "compact_default_group_keys");
    const std::size_t outputs = plan.output_slot_count;
    const std::size_t sources = plan.source_slot_count;

    ReshapeRecords records;
    records.change_sets.resize(outputs);

    for (const nlohmann::json& rule_value : rules) {
        if (rule_value.value("merged_only", false)) {
            continue;
        }
        const FilamentArrayRule rule = read_filament_array_rule(rule_value);
        for (const std::string& key : rule.keys) {
            records.rule_keys.insert(key);
            const auto found = unreshaped.find(key);
            // A missing, non-array or empty value is skipped, but its key is still recorded as a
            // rule key.
            if (found == unreshaped.end() || !found->is_array() || found->empty()) {
                continue;
            }
            const nlohmann::json& source = *found;
            nlohmann::json reshaped;
            if (rule.selection == "matrix") {
                // Matrices are reshaped only for compact plans that keep or drop slots; in any
                // other case they are left unchanged.
                if (!plan.compact || sources < outputs) {
                    continue;
                }
                reshaped = reshape_matrix(source, plan, rule.group_size, key);
            } else {
                const std::size_t count = source.size();
                const bool allow_groups = rule.material_source_override && rule.selection == "default_or_group";
                const std::size_t width = filament_array_group_width(source, plan, rule.group_size, allow_groups, key);
                // A listed key with two entries per slot keeps only one: per_slot stays 1 and the
                // first entry of the slot's pair is copied.
                const bool first_variant = width == 2 && first_variant_keys.contains(key);
                const bool already_sized = width == 1 && count == outputs;
                const bool grouped = rule.selection == "group" || rule.selection == "slot_index" ||
                                     (rule.selection == "default_or_group" && width > 1);
                std::size_t per_slot = 1;
                if (!first_variant) {
                    // Grouped rules, non-compact plans and compact default-group keys copy the
                    // whole group; other keys copy one entry.
                    per_slot = (grouped || !plan.compact || compact_group_keys.contains(key)) ? width : 1;
                }
                auto& slot_sources = records.source_slot_map[key];
                // Reset per key. An output with no source, such as a slot_index output beyond the
                // source count, stays nullopt.
                slot_sources.assign(outputs, std::nullopt);
                reshaped = nlohmann::json::array();
                for (std::size_t output = 0; output < outputs; ++output) {
                    if (plan.compact && rule.selection == "slot_index") {
                        for (std::size_t entry = 0; entry < per_slot; ++entry) {
                            // Writes the 1-based output number instead of copying source values.
                            // Example: output 0 with per_slot 2 gives "1", "1".
                            reshaped.push_back(std::to_string(output + 1));
                        }
                        if (output < sources) {
                            slot_sources[output] = output;
                        }
                        continue;
                    }
                    std::size_t slot = output;
                    // In a compact plan, every output reads the default slot unless the array
                    // already has output size or is grouped with at least as many sources as
                    // outputs.
                    if (plan.compact && !(already_sized || (grouped && sources >= outputs))) {
                        slot = plan.default_slot;
                    }
                    // A material source chosen for this output overrides the slot picked above.
                    if (rule.material_source_override && plan.source_slots[output]) {
                        slot = *plan.source_slots[output];
                    }
                    // Example: width 2, slot 3 and per_slot 2 need at least 8 entries.
                    if (count < width * slot + per_slot) {
                        invalid("project." + key + " does not contain the requested material source slot");
                    }
                    for (std::size_t entry = 0; entry < per_slot; ++entry) {
                        reshaped.push_back(source[width * slot + entry]);
                    }
                    slot_sources[output] = slot;
                }
            }
            if (reshaped != source) {
                changed_keys.push_back(key);
            }
            project[key] = std::move(reshaped);
        }
    }

    // These run after every key is reshaped. They read the final project, the unreshaped copy and
    // the collected records, and the list is rebuilt last.
    mark_material_source_differences(project, unreshaped, rules, plan, records);
    mark_requested_colour_differences(project, request, plan, records);
    rebuild_slot_difference_list(project, unreshaped, snapshot, plan, records);
}

void apply_first_variant_per_slot_keys(nlohmann::json& project, const nlohmann::json& machine_binding,
                                       std::size_t slot_count) {
    if (!machine_binding.is_object() || !machine_binding.contains("first_variant_per_slot_keys")) {
        return;
    }
    const auto keys = string_array(machine_binding.at("first_variant_per_slot_keys"),
                                   "machine.first_variant_per_slot_keys", true);
    for (const std::string& key : keys) {
        const auto value = project.find(key);
        // Only arrays of exactly 2 × slot_count entries are cut. Example with 3 slots:
        // [a0,b0,a1,b1,a2,b2] becomes [a0,a1,a2]; other values stay unchanged.
        if (value == project.end() || !value->is_array() || value->size() != 2 * slot_count) {
            continue;
        }
        nlohmann::json first_variants = nlohmann::json::array();
        for (std::size_t slot = 0; slot < slot_count; ++slot) {
            first_variants.push_back((*value)[2 * slot]);
        }
        *value = std::move(first_variants);
    }
}

}  // namespace vornix::detail
