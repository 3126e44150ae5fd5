/*
 * Merges the material palettes of several native projects into one project. `merge_native_sources`
 * takes the base project as the first source and checks each later source for the same hardware,
 * printer, project-wide and bed settings. It gathers every source's slots into one palette keyed
 * by slot id, writes that palette into the project's first native slots, then rebuilds the wiping
 * matrix from the sources' transitions. This order is required, because the matrix merge reads
 * output positions that only the palette write assigns. `merged_object_overrides` decides which
 * process differences can become per-object settings.
 */
#include "prusa/source_merge.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "prusa/dialect.hpp"
#include "prusa/hardware_slots.hpp"
#include "prusa/native_catalog.hpp"
#include "prusa/native_project.hpp"
#include "source_prep/json_values.hpp"

namespace vornix::detail::prusa {
namespace {

using nlohmann::json;

// One canonical slot of the merged palette: its source slot record and the
// native state of the slot that supplies it.
struct MergedSlot {
    // The slot's identity as the request gives it.
    json record;
    // The source's native preset, per-slot values, tool features and material links at the slot's
    // index, with the colour replaced by the requested one.
    json snapshot;
};

using MergedSlots = std::map<std::uint64_t, MergedSlot>;

const json& first_container(const json& project) { return project.at("config_containers").at(0); }
json& first_container(json& project) { return project.at("config_containers").at(0); }

const json& configuration_group(const json& project, const char* group) {
    return first_container(project).at("configuration").at(group);
}

// Entry 0 stands for the base project itself; every later entry brings its own.
json source_project(const json& entry, std::size_t position, const json& base) {
    const bool own_project = entry.is_object() && entry.contains("project_settings");
    // Example: position 0 with `project_settings`, or position 2 without it, both fail.
    if (own_project == (position == 0)) {
        throw_prusa_settings_error("first merge source uses the base project; later sources require project_settings");
    }
    // A later source's project is normalised, so a bare container is accepted there as well.
    return own_project ? normalized_project(entry.at("project_settings")) : base;
}

// Colours and flushing volumes belong to the palette, which the merge rebuilds.
json project_wide_settings(json settings) {
    settings.erase("extruder_colour");
    settings.erase("wiping_volumes_matrix");
    return settings;
}

const json& single_bed(const json& project) {
    const json& beds = first_container(project).at("beds");
    // Zero beds fail, and so do several.
    if (!beds.is_array() || beds.size() != 1) {
        throw_prusa_settings_error("merged sources require one bed per configuration");
    }
    return beds.front();
}

void check_same_setup(const json& source, const json& base, const json& target) {
    const json& source_preset = first_container(source).at("preset");
    // Hardware is compared through comparable_hardware_config, printer settings are compared
    // whole, and project settings are compared without their palette keys.
    const json& base_preset = first_container(base).at("preset");
    if (comparable_hardware_config(base_preset.at("hw_config")) !=
            comparable_hardware_config(source_preset.at("hw_config")) ||
        configuration_group(base, "printer_settings") != configuration_group(source, "printer_settings")) {
        throw_prusa_settings_error("merged sources have different physical hardware or printer settings");
    }
    if (project_wide_settings(configuration_group(base, "project_settings")) !=
        project_wide_settings(configuration_group(source, "project_settings"))) {
        throw_prusa_settings_error("merged sources have different project-wide settings");
    }
    const json& source_bed = single_bed(source);
    const json& base_bed = single_bed(base);
    if (member_or_null(base_bed, "custom_gcode") != member_or_null(source_bed, "custom_gcode")) {
        throw_prusa_settings_error("merged sources have different bed custom G-code");
    }
    // This call is made only for its checks: a process difference that cannot be a per-object
    // override fails here, and the result is dropped.
    merged_object_overrides(source, base, target);
}

MergedSlot merged_slot(const json& slot, std::uint64_t slot_id, std::uint64_t slot_index, const json& source,
                       const std::vector<std::string>& paths) {
    MergedSlot merged{{{"slot_id", slot_id},
                       {"slot_name", slot.at("slot_name")},
                       {"material_id", slot.at("material_id")},
                       {"preview_color", slot.at("preview_color")}},
                      native_slot_snapshot(first_container(source), paths, slot_index)};
    // The snapshot takes the requested colour, so the conflict comparison and the palette write
    // both see it.
    merged.snapshot.at("values").at("filament_colour") = merged.record.at("preview_color");
    return merged;
}

void store_slot(MergedSlots& merged, std::uint64_t slot_id, MergedSlot slot) {
    const auto known = merged.find(slot_id);
    // The same slot id from two sources must agree on material, colour and native snapshot; only
    // the name may differ.
    if (known != merged.end() &&
        (known->second.record.at("material_id") != slot.record.at("material_id") ||
         known->second.record.at("preview_color") != slot.record.at("preview_color") ||
         known->second.snapshot != slot.snapshot)) {
        throw_prusa_settings_error("merged material slot has conflicting identity or native tuning: " +
                                   std::to_string(slot_id));
    }
    // A later source's slot name wins.
    merged[slot_id] = std::move(slot);
}

// The source's slot mapping, without output positions yet; its slots join
// the merged palette. The source's hardware equals the base's, so `paths`,
// the base's slot list, is the source's too; taking it once per source keeps
// the snapshots from listing the slots again for every slot.
json collect_slots(const json& entry, const json& source, const std::vector<std::string>& paths,
                   MergedSlots& merged) {
    const json& slots = entry.at("slots");
    if (!slots.is_array() || slots.empty()) {
        throw_prusa_settings_error("each merge source requires material slots");
    }
    json mapping = {{"source_id", entry.at("source_id")}, {"slots", json::array()}};
    std::set<std::uint64_t> slot_ids;
    std::set<std::uint64_t> slot_indexes;
    for (std::size_t position = 0; position < slots.size(); ++position) {
        const json& slot = slots[position];
        const std::uint64_t slot_id = native_slot_index(slot.at("source_slot_id"));
        const std::uint64_t slot_index =
            slot.contains("source_slot_index") ? native_slot_index(slot.at("source_slot_index")) : position;
        // Ids and native indexes must each be unique within one source; across sources, a repeated
        // id merges through store_slot.
        if (!slot_ids.insert(slot_id).second || !slot_indexes.insert(slot_index).second) {
            throw_prusa_settings_error("duplicate source slot mapping");
        }
        store_slot(merged, slot_id, merged_slot(slot, slot_id, slot_index, source, paths));
        // The output id equals the source id; its output index is filled in once the palette is
        // written.
        mapping.at("slots").push_back({{"source_slot_id", slot_id}, {"source_slot_index", slot_index}, {"output_slot_id", slot_id}});
    }
    return mapping;
}

// Writes the merged slots, in ascending slot id, into the first native slots;
// returns the merged slot records and fills the output position of each id.
json write_palette(json& project, const MergedSlots& merged, const std::vector<std::string>& paths,
                   std::map<std::uint64_t, std::size_t>& positions) {
    json& container = first_container(project);
    json& materials = container.at("preset").at("materials");
    json& tools = container.at("preset").at("hw_config").at("tools");
    json& filament_settings = container.at("configuration").at("filament_settings");
    // `extruder_colour` is looked up per slot, after that slot's nozzle check,
    // so that a project lacking it reports the nozzle first.
    json& project_settings = container.at("configuration").at("project_settings");
    json merged_slots = json::array();
    std::size_t position = 0;
    // std::map iterates in ascending order, so merged ids 2 and 5 land at native positions 0 and
    // 1; presets past the merged count stay as they were.
    for (const auto& [slot_id, slot] : merged) {
        positions[slot_id] = position;
        merged_slots.push_back(slot.record);
        const std::string& path = paths.at(position);
        // The text before the first '.' of the slot path names the tool, whose features must equal
        // the source's.
        if (tools.at(path.substr(0, path.find('.'))).at("features") != slot.snapshot.at("tool_features")) {
            throw_prusa_settings_error("merged material remapping changes physical nozzle features");
        }
        materials.at(position) = slot.snapshot.at("preset");
        for (const auto& [key, value] : slot.snapshot.at("values").items()) {
            // Each per-slot value is written into its setting's array at the slot's position.
            filament_settings.at(key).at(position) = value;
        }
        project_settings.at("extruder_colour").at(position) = slot.record.at("preview_color");
        json& slot_record = tools.at(path);
        for (const char* key : {"slicer_material", "material_package_instance"}) {
            const json& value = slot.snapshot.at(key);
            // A null link in the snapshot removes the key from the tool's slot record.
            if (value.is_null()) {
                slot_record.erase(key);
            } else {
                slot_record[key] = value;
            }
        }
        ++position;
    }
    return merged_slots;
}

// The side of a square matrix stored as a flat array, when it is at least
// `minimum_side`; nothing for any other value.
std::optional<std::size_t> square_side(const json& matrix, std::size_t minimum_side) {
    if (!matrix.is_array()) {
        return std::nullopt;
    }
    const std::size_t length = matrix.size();
    // Example: length 9 gives side 3; length 8 has no integer root and yields nothing, as does
    // side 3 when `minimum_side` is 4.
    auto side = static_cast<std::size_t>(std::sqrt(static_cast<double>(length)));
    // The double root may be one off for large lengths.
    while (side * side > length) {
        --side;
    }
    while ((side + 1) * (side + 1) <= length) {
        ++side;
    }
    if (side * side != length || side < minimum_side) {
        return std::nullopt;
    }
    return side;
}

json& wiping_matrix(json& project) {
    return first_container(project).at("configuration").at("project_settings").at("wiping_volumes_matrix");
}

using Transitions = std::map<std::pair<std::uint64_t, std::uint64_t>, json>;

void collect_transitions(const json& source, const json& mapping, std::size_t slot_count, Transitions& transitions) {
    const json& matrix = configuration_group(source, "project_settings").at("wiping_volumes_matrix");
    // The source matrix must cover at least the base's slot count.
    const std::optional<std::size_t> side = square_side(matrix, slot_count);
    if (!side) {
        throw_prusa_settings_error("native wiping matrix has an inconsistent shape");
    }
    // Slot indexes are below the source's slot count, which the matrix side
    // covers, so the products stay far from overflow.
    for (const json& from : mapping.at("slots")) {
        for (const json& to : mapping.at("slots")) {
            // The flat index is row times side plus column: with side 4, indexes 1 and 2 read
            // entry 6.
            const json& value = matrix.at(from.at("source_slot_index").get<std::size_t>() * *side +
                                          to.at("source_slot_index").get<std::size_t>());
            // Keys use output positions, which write_palette assigns and merge_native_sources
            // copies into the mappings before this runs.
            const auto key = std::make_pair(from.at("output_slot_index").get<std::uint64_t>(),
                                            to.at("output_slot_index").get<std::uint64_t>());
            const auto [stored, inserted] = transitions.emplace(key, value);
            // Two sources may state the same output pair only with equal values.
            if (!inserted && stored->second != value) {
                throw_prusa_settings_error("merged wiping transition has conflicting native values");
            }
        }
    }
}

// A project matrix too small for the native slots is left as it is.
void merge_wiping_matrix(json& project, const json& sources, const json& base, const json& mappings,
                         std::size_t merged_count, std::size_t slot_count) {
    json& matrix = wiping_matrix(project);
    // The side is measured on the project after the palette write, with the base slot count as the
    // minimum side.
    const std::optional<std::size_t> side = square_side(matrix, slot_count);
    if (!side) {
        return;
    }
    Transitions transitions;
    for (std::size_t position = 0; position < sources.size(); ++position) {
        // Each source's project is rebuilt the same way as in merge_native_sources and is paired
        // with its mapping by position.
        collect_transitions(source_project(sources[position], position, base), mappings.at(position), slot_count,
                            transitions);
    }
    // Only pairs among the merged slots are written; a pair of slots that never appear in the same
    // source has no value and fails.
    for (std::size_t from = 0; from < merged_count; ++from) {
        for (std::size_t to = 0; to < merged_count; ++to) {
            const auto value = transitions.find({from, to});
            if (value == transitions.end()) {
                throw_prusa_settings_error(
                    "merged material transition has no source value; provide a source with the complete palette");
            }
            // Entries beyond the merged slots keep their earlier values.
            matrix.at(from * *side + to) = value->second;
        }
    }
}

bool overridable_per_object(const json& field) {
    // `overrides_in` lists the places where a field may be set; only "Object" counts here.
    for (const json& place : field.at("overrides_in")) {
        if (place == "Object") {
            return true;
        }
    }
    return false;
}

// Per-tool values become one object value only when every tool agrees.
const json& single_tool_value(const json& value, const std::string& key) {
    // An empty or non-array per-tool value fails in the same way as a disagreement.
    if (!value.is_array() || value.empty()) {
        throw_prusa_settings_error("different per-tool process values cannot become one object override: " + key);
    }
    for (const json& tool_value : value) {
        // Example: [0.4, 0.4] gives 0.4, while [0.4, 0.45] fails.
        if (tool_value != value.front()) {
            throw_prusa_settings_error("different per-tool process values cannot become one object override: " + key);
        }
    }
    return value.front();
}

}  // namespace

json merge_native_sources(json& project, const json& request, const json& target) {
    const json& sources = request.at("merge_sources");
    if (!sources.is_array() || sources.empty()) {
        throw_prusa_settings_error("merge_sources must be a nonempty array");
    }
    // The copy is taken before any writes, so the first source and every comparison see the
    // project as it came in.
    const json base = project;
    const json& preset = first_container(base).at("preset");
    const std::size_t slot_count = preset.at("materials").size();
    // Slot paths are read from the base hardware once and serve every source.
    const std::vector<std::string> paths = native_slot_paths(preset.at("hw_config"));

    MergedSlots merged;
    std::set<std::string> source_ids;
    json mappings = json::array();
    for (std::size_t position = 0; position < sources.size(); ++position) {
        const json& entry = sources[position];
        // Each source is checked against the base before its id and slots are taken.
        const json source = source_project(entry, position, base);
        check_same_setup(source, base, target);
        const std::string& source_id = entry.at("source_id").get_ref<const std::string&>();
        // Example: ids "a", "b", "a" fail at the third; an empty id fails at once.
        if (source_id.empty() || !source_ids.insert(source_id).second) {
            throw_prusa_settings_error("merge source IDs must be nonempty and unique");
        }
        mappings.push_back(collect_slots(entry, source, paths, merged));
    }
    // More distinct slot ids than native material presets cannot fit.
    if (slot_count < merged.size()) {
        throw_prusa_settings_error("merged materials exceed native hardware capacity");
    }

    std::map<std::uint64_t, std::size_t> positions;
    json merged_slots = write_palette(project, merged, paths, positions);
    // Output indexes are added only now, since they depend on the whole sorted palette.
    for (json& mapping : mappings) {
        for (json& slot : mapping.at("slots")) {
            slot["output_slot_index"] = positions.at(slot.at("output_slot_id").get<std::uint64_t>());
        }
    }
    merge_wiping_matrix(project, sources, base, mappings, merged.size(), slot_count);
    return {{"merged_slots", std::move(merged_slots)}, {"source_slot_mappings", std::move(mappings)}};
}

json merged_object_overrides(const json& source, const json& base, const json& target) {
    const json& fields = target.at("process_settings_contract").at("fields");
    json overrides = json::object();
    for (const char* section : {"print_settings", "toolprint_settings"}) {
        // Per-tool values must collapse to one value before they can become an object override.
        const bool per_tool = std::string(section) == "toolprint_settings";
        const json& source_section = configuration_group(source, section);
        const json& base_section = configuration_group(base, section);
        for (const auto& [key, value] : source_section.items()) {
            // Tower width never becomes an override, whatever its value.
            if (key == "wipe_tower_width") {
                continue;
            }
            // A key missing from the base, or a base section that is not an object, counts as a
            // difference.
            if (base_section.is_object()) {
                const auto base_value = base_section.find(key);
                if (base_value != base_section.end() && *base_value == value) {
                    continue;
                }
            }
            // A differing key needs a field in the target's process contract that allows object
            // overrides.
            if (!fields.is_object() || !fields.contains(key)) {
                throw_prusa_settings_error("merged process difference cannot be represented per object: " + key);
            }
            if (!overridable_per_object(fields.at(key))) {
                throw_prusa_settings_error("merged process difference is project-wide: " + key);
            }
            // Print keys and per-tool keys share one result, so a per-tool key of the same name
            // overwrites the print one.
            overrides[key] = per_tool ? single_tool_value(value, key) : value;
        }
    }
    return overrides;
}

}  // namespace vornix::detail::prusa
