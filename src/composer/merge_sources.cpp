/*
 * Validates a merge request and its source projects, and builds the MergeSourceSet that the array
 * merge works from. collect_merge_sources reads each merge source in order, taking the first one's
 * project from the base project and the rest from the request. It pads one-entry difference lists,
 * checks per-slot array lengths, hardware and build plate, then records each listed slot. Slots
 * sharing a source_slot_id across sources become one global slot, whose material and preview
 * colour must agree. Output positions are handed out only after all sources are read, and each
 * source slot is then given its position.
 */
#include "composer/merge_sources.hpp"

#include <set>

#include "composer/difference_registration.hpp"
#include "data/json_shapes.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using namespace project_settings_internal;

// A missing key, or a value that is not an unsigned integer, counts as 0.
std::uint64_t snapshot_count_or_zero(const nlohmann::json& snapshot, const char* key) {
    const auto member = snapshot.find(key);
    return member == snapshot.end() ? 0 : json_unsigned_integer(*member).value_or(0);
}

// A one-entry list is widened to the full layout so that every source can be
// merged slot by slot.
void complete_difference_list(nlohmann::json& project, const nlohmann::json& merge_dialect, std::size_t slot_count) {
    // at from the JSON library throws if the dialect lacks filament_snapshot or
    // difference_list_key.
    const nlohmann::json& snapshot = merge_dialect.at("filament_snapshot");
    const std::string list_key = snapshot.at("difference_list_key").get<std::string>();
    const auto list = project.find(list_key);
    // A list that is absent, not an array or longer than one entry is left for the merge to check.
    if (list == project.end() || !list->is_array() || list->size() != 1) {
        return;
    }
    const std::uint64_t offset = snapshot_count_or_zero(snapshot, "filament_slot_offset");
    const std::uint64_t trailing = snapshot_count_or_zero(snapshot, "trailing_entry_count");
    check_snapshot_entry_bound(offset, trailing);
    // Padding appends empty entries after the existing one. Offset 1, three slots and trailing 2
    // give a total of six, so five empty strings are appended.
    const std::uint64_t total = offset + slot_count + trailing;
    while (list->size() < total) {
        list->push_back("");
    }
}

// Checks the shape of one source. filament_settings_id sets the slot count, which must be nonzero,
// and filament_type must match it, as must each of the listed optional per-slot arrays that is
// present.
void check_source_project(const nlohmann::json& project, std::size_t slot_count,
                          const nlohmann::json& machine_binding, const nlohmann::json& build_plate) {
    required_string_array(project, "filament_settings_id", "project");
    const std::size_t types = required_string_array(project, "filament_type", "project").size();
    if (slot_count == 0) {
        invalid("project filament_settings_id must contain at least one slot");
    }
    if (types != slot_count) {
        invalid("project.filament_type slots must match filament_settings_id");
    }
    for (const char* key : {"filament_ids", "filament_vendor", "filament_compatible_printers", "filament_colour",
                            "filament_multi_colour"}) {
        if (!project.contains(key)) {
            continue;
        }
        const std::string label = "project." + std::string(key);
        if (string_array(project.at(key), label, std::string_view(key) != "filament_ids").size() != slot_count) {
            invalid(label + " slots must match filament_settings_id");
        }
    }
    project_settings_internal::validate_source_hardware(project, machine_binding);
    // A source bed type is allowed only when it is text equal to the build plate's project_value.
    if (project.contains("curr_bed_type")) {
        const nlohmann::json& bed = project.at("curr_bed_type");
        if (!bed.is_string()) {
            invalid("project.curr_bed_type must be text in preserve_template mode");
        }
        if (bed.get_ref<const std::string&>() != required_string(build_plate, "project_value", "build plate")) {
            invalid("preserve_template build plate conflicts with the selected target plate");
        }
    }
}

}  // namespace

const nlohmann::json& merge_required_object(const nlohmann::json& value, std::string_view key, const std::string& label) {
    const nlohmann::json& member = required_member(value, key, label);
    if (!member.is_object()) {
        invalid(label + "." + std::string(key) + " must be an object");
    }
    return member;
}

// A non-array and an empty array are both rejected, so callers always get at least one element.
const nlohmann::json& merge_required_array(const nlohmann::json& value, std::string_view key, const std::string& label) {
    const nlohmann::json& member = required_member(value, key, label);
    if (!member.is_array() || member.empty()) {
        invalid(label + "." + std::string(key) + " must be a non-empty array");
    }
    return member;
}

// Accepts only non-negative integers, returned as uint64_t.
std::uint64_t merge_required_index(const nlohmann::json& value, std::string_view key, const std::string& label) {
    const auto index = json_unsigned_integer(required_member(value, key, label));
    if (!index) {
        invalid(label + "." + std::string(key) + " must be a non-negative integer");
    }
    return *index;
}

// The first entry describes the base project and must not repeat it in project_settings, while
// each later entry must carry its own. source_id values must be unique across all entries.
MergeSourceSet collect_merge_sources(const nlohmann::json& base_project, const nlohmann::json& request,
                                     const nlohmann::json& merge_dialect, const nlohmann::json& machine_binding,
                                     const nlohmann::json& build_plate) {
    MergeSourceSet set;
    const nlohmann::json& elements = merge_required_array(request, "merge_sources", "request");
    std::set<std::string> source_ids;
    for (std::size_t position = 0; position < elements.size(); ++position) {
        const nlohmann::json& element = elements[position];
        const std::string label = "request.merge_sources[" + std::to_string(position) + "]";
        if (!element.is_object()) {
            invalid(label + " must be an object");
        }
        if (position == 0 && element.contains("project_settings")) {
            invalid(label + " must use the base project argument");
        }
        if (position > 0 && !element.contains("project_settings")) {
            invalid(label + " must include project_settings");
        }
        MergeSource source;
        source.source_id = required_string(element, "source_id", label);
        if (!source_ids.insert(source.source_id).second) {
            invalid("request.merge_sources contains duplicate source_id '" + source.source_id + "'");
        }
        // The project is copied into the source, so padding its difference list leaves the
        // caller's JSON unchanged.
        source.project = position == 0 ? base_project : merge_required_object(element, "project_settings", label);
        source.slot_count = required_string_array(source.project, "filament_settings_id", label).size();
        // Padding runs before validation, so the widened list is what the later merge sees.
        complete_difference_list(source.project, merge_dialect, source.slot_count);
        check_source_project(source.project, source.slot_count, machine_binding, build_plate);

        std::map<std::uint64_t, std::uint64_t> slot_map;
        std::set<std::uint64_t> indexes;
        const nlohmann::json& slots = merge_required_array(element, "slots", label);
        for (std::size_t listed = 0; listed < slots.size(); ++listed) {
            const nlohmann::json& slot_value = slots[listed];
            const std::string slot_label = label + ".slots[" + std::to_string(listed) + "]";
            if (!slot_value.is_object()) {
                invalid(slot_label + " must be an object");
            }
            MergeSlot slot;
            slot.source_slot_id = merge_required_index(slot_value, "source_slot_id", slot_label);
            slot.output_slot_id = slot.source_slot_id;
            // source_slot_index defaults to the slot's place in the list, so the third listed slot
            // maps to source slot 2 unless it names its own index.
            slot.source_slot_index = slot_value.contains("source_slot_index")
                                         ? merge_required_index(slot_value, "source_slot_index", slot_label)
                                         : listed;
            if (slot.source_slot_index >= source.slot_count) {
                invalid(slot_label + " source slot index is outside the project arrays");
            }
            slot.slot_name = required_string(slot_value, "slot_name", slot_label);
            slot.material_id = required_string(slot_value, "material_id", slot_label);
            slot.preview_color = required_string(slot_value, "preview_color", slot_label);
            // Within one source, each source slot index and each slot id may appear only once.
            // Unlisted source slots are not mapped to any output position.
            if (!indexes.insert(slot.source_slot_index).second || slot_map.contains(slot.source_slot_id)) {
                invalid(label + " contains a duplicate source or output slot mapping");
            }
            // The first source to list an id fixes its name, material and preview colour. Later
            // sources may use a different name but must match material and colour: sources listing
            // ids 5 and 9, then 9 and 12, give three global slots, with slot 9 checked.
            const auto global = set.global_slots.find(slot.source_slot_id);
            if (global == set.global_slots.end()) {
                set.global_slots.emplace(slot.source_slot_id,
                                         GlobalSlot{slot.slot_name, slot.material_id, slot.preview_color, 0});
            } else if (global->second.material_id != slot.material_id ||
                       global->second.preview_color != slot.preview_color) {
                invalid("merged output slot " + std::to_string(slot.source_slot_id) +
                        " has conflicting material_id or color in source " + source.source_id);
            }
            slot_map.emplace(slot.source_slot_id, slot.source_slot_index);
            source.slots.push_back(std::move(slot));
        }
        set.source_slot_maps.push_back(std::move(slot_map));
        set.sources.push_back(std::move(source));
    }

    // Positions follow the iteration order of global_slots. They are assigned only after every
    // source is read, so each id gets exactly one position.
    for (auto& [id, global] : set.global_slots) {
        global.output_slot_index = set.slot_ids_by_position.size();
        set.slot_ids_by_position.push_back(id);
    }
    // Each source slot then copies its global slot's position, which the merge uses to place
    // values and tokens.
    for (MergeSource& source : set.sources) {
        for (MergeSlot& slot : source.slots) {
            slot.output_slot_index = set.global_slots.at(slot.source_slot_id).output_slot_index;
        }
    }
    return set;
}

}  // namespace vornix::detail
