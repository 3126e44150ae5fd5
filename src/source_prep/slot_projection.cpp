/*
 * Maps a source project's material slots onto the caller's palette. decide_filament_slot_mode
 * chooses between compact numbering, which builds new arrays with one entry per palette slot, and
 * preserved numbering, which overwrites leading entries of the existing arrays in place.
 * select_source_slots picks the source slot that feeds each output slot.
 * project_filament_source_slots uses that selection to rewrite the difference list,
 * inherits_group, the flush matrix and every per-slot array. resize_filament_arrays_to_palette
 * then trims or fills the per-slot arrays that still do not have the palette's length.
 */
#include "source_prep/slot_projection.hpp"

#include <cstdint>
#include <vector>

#include "source_prep/ascii_text.hpp"
#include "source_prep/difference_lists.hpp"
#include "source_prep/flush_defaults.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;
using project_settings_internal::invalid;

// Per-slot members are the filament arrays recognised by filament_array plus flush_volumes_vector;
// these are the arrays reordered or resized per slot.
bool per_slot_member(const std::string& key) { return filament_array(key) || key == "flush_volumes_vector"; }

// An explicit filament_source_slots list must have one entry per palette slot, and a null entry
// falls back to the default choice. When compact numbering meets a source with fewer slots than
// the palette, every output slot uses default_source_slot. Otherwise output slot j reads source
// slot j. For example, compact mode with 2 source slots, a palette of 4 and no explicit list
// yields four copies of the default slot.
std::vector<std::size_t> select_source_slots(const json& source, const json& request, std::size_t palette_size,
                                             std::size_t source_slots, bool compact) {
    const json* explicit_slots = nullptr;
    if (const auto found = request.find("filament_source_slots"); found != request.end()) {
        if (!found->is_array() || found->size() != palette_size) {
            invalid("filament_source_slots must match the requested source material slots");
        }
        explicit_slots = &*found;
    }
    // Preserved numbering only overwrites existing entries, so the palette may not outgrow the
    // source.
    if (!compact && source_slots < palette_size) {
        invalid("preserve source material mode cannot add slots beyond the imported project");
    }
    std::vector<std::size_t> selection;
    selection.reserve(palette_size);
    for (std::size_t j = 0; j < palette_size; ++j) {
        std::uint64_t slot = 0;
        if (explicit_slots != nullptr && !explicit_slots->at(j).is_null()) {
            const json& entry = explicit_slots->at(j);
            if (!entry.is_number_unsigned()) {
                invalid("filament_source_slots entries must be unsigned source indices or null");
            }
            slot = entry.get<std::uint64_t>();
        } else if (compact && source_slots < palette_size) {
            slot = default_source_slot(source);
        } else {
            slot = j;
        }
        // Applies to explicit, default and identity choices alike. For example, an explicit 5
        // against 3 source slots fails here.
        if (slot >= source_slots) {
            invalid("source material slot is outside the imported project");
        }
        selection.push_back(static_cast<std::size_t>(slot));
    }
    return selection;
}

// Entries: the head of `source`, one entry per selected slot (at `shift` + s),
// then the tail. Head and tail come from the source list, not from `current`.
json project_sectioned_list(const json& current, const json& source, const std::vector<std::size_t>& selection,
                            std::size_t head, std::size_t shift, std::size_t tail_begin, std::size_t tail_size,
                            bool compact) {
    // Preserve: copy the current list and overwrite entries shift to shift+n-1 from the source at
    // shift plus the selected slot. All other entries stay as they are.
    if (!compact) {
        json list = current;
        for (std::size_t j = 0; j < selection.size(); ++j) {
            list.at(shift + j) = source.at(shift + selection[j]);
        }
        return list;
    }
    // Compact: the head, then the selected slots, then the tail. For example, head 1, selection
    // [2, 0] and tail 1 give [src[0], src[3], src[1], src[tail_begin]].
    json list = json::array();
    for (std::size_t i = 0; i < head; ++i) {
        list.push_back(source.at(i));
    }
    for (const std::size_t slot : selection) {
        list.push_back(source.at(shift + slot));
    }
    for (std::size_t i = 0; i < tail_size; ++i) {
        list.push_back(source.at(tail_begin + i));
    }
    return list;
}

// Slot s owns entries s*group through s*group+group-1. For example, with group 2 and selection
// [1], entries 2 and 3 are taken. Preserve writes them over the leading groups of a copy.
json project_grouped_array(const json& values, const std::vector<std::size_t>& selection, std::size_t group,
                           bool compact) {
    json projected = compact ? json::array() : values;
    for (std::size_t j = 0; j < selection.size(); ++j) {
        for (std::size_t i = 0; i < group; ++i) {
            const json& entry = values.at(selection[j] * group + i);
            if (compact) {
                projected.push_back(entry);
            } else {
                projected.at(j * group + i) = entry;
            }
        }
    }
    return projected;
}

// A palette larger than the source repeats slots, so the projected matrix
// grows with the square of the palette: refuse what no project could use.
void check_projected_matrix_size(std::size_t blocks, std::size_t palette_size) {
    // The checks use division so that the products palette² and blocks·palette² are never computed
    // and cannot overflow. A palette of 0 skips the check.
    if (palette_size != 0 && (palette_size > max_flush_matrix_cells / palette_size ||
                              blocks > max_flush_matrix_cells / (palette_size * palette_size))) {
        invalid("project flush volume matrix would exceed " + std::to_string(max_flush_matrix_cells) + " cells");
    }
}

json first_entries(const json& values, std::size_t count) {
    json kept = json::array();
    // Stops at whichever is shorter, count or the array's size, so a short array is never padded.
    for (std::size_t i = 0; i < count && i < values.size(); ++i) {
        kept.push_back(values.at(i));
    }
    return kept;
}

}  // namespace

// An explicit "compact" or "preserve" decides the mode directly, and any value other than "auto"
// is refused. In auto mode, preserve_source_material_settings forces preserve. A registry source
// profile on any slicer id other than the one excluded here is compact only when the palette
// covers all of the project's slots. For example, a project with 4 slots and a palette of 2 gives
// preserve. Every other case is compact.
bool decide_filament_slot_mode(const json& project, const json& request, std::string_view slicer_id,
                               std::size_t palette_size) {
    const std::string mode = request.value("filament_slot_mode", std::string("auto"));
    if (mode == "compact") {
        return true;
    }
    if (mode == "preserve") {
        return false;
    }
    if (mode != "auto") {
        invalid("invalid source filament_slot_mode");
    }
    if (request.value("preserve_source_material_settings", false)) {
        return false;
    }
    const json profile = request.value("source_profile", json::object());
    if (profile.value("registry", false) && slicer_id != "FlashStudio") {
        return palette_size >= project_filament_count(project);
    }
    return true;
}

// The "Slot <index+1>" key wins over the bare "<index>" key, and the default is #C8C8C8. For
// example, index 0 looks for "Slot 1" and then "0".
json source_slot_colour(const json& colour_map, std::size_t index) {
    const json candidate = colour_map.value(std::to_string(index), json("#C8C8C8"));
    return colour_map.value("Slot " + std::to_string(index + 1), candidate);
}

// filament_type is searched first and filament_settings_id second, comparing upper-cased texts. In
// each array the first entry containing PLA but not PETG wins; failing that, the first entry
// without PETG wins. An array whose entries all contain PETG passes the search on to the next key.
std::size_t default_source_slot(const json& project) {
    for (const char* key : {"filament_type", "filament_settings_id"}) {
        if (!project.is_object()) {
            break;
        }
        const auto found = project.find(key);
        if (found == project.end() || !found->is_array()) {
            continue;
        }
        for (std::size_t i = 0; i < found->size(); ++i) {
            const std::string name = to_upper_copy(value_text(found->at(i)));
            if (contains(name, "PLA") && !contains(name, "PETG")) {
                return i;
            }
        }
        for (std::size_t i = 0; i < found->size(); ++i) {
            if (!contains(to_upper_copy(value_text(found->at(i))), "PETG")) {
                return i;
            }
        }
    }
    return 0;
}

void project_filament_source_slots(json& result, const json& source, const json& request, std::size_t palette_size,
                                   const std::string& list_key, std::size_t offset, std::size_t trailing,
                                   bool scoped) {
    // The selection is computed and validated before the object check, so a bad request fails even
    // when result is not an object.
    const std::size_t source_slots = project_filament_count(source);
    // A request without filament_slot_mode counts as compact here; only the literal "compact"
    // selects compact projection.
    const bool compact = request.value("filament_slot_mode", std::string("compact")) == "compact";
    const std::vector<std::size_t> selection =
        select_source_slots(source, request, palette_size, source_slots, compact);
    if (!result.is_object()) {
        return;
    }
    for (auto& [key, value] : result.items()) {
        if (!value.is_array() || value.empty()) {
            continue;
        }
        const std::size_t length = value.size();
        if (key == list_key) {
            // A one-entry list holds no per-slot entries and is left as it is.
            if (length == 1) {
                continue;
            }
            // The expected layout is offset + source_slots + trailing. A mismatch fails when
            // scoped, and otherwise the list is left untouched.
            if (length != source_slots + offset + trailing) {
                if (scoped) {
                    invalid("source project " + list_key + " count does not match its declared filament-slot protocol");
                }
                continue;
            }
            // Head and shift are both offset, and the tail starts right after the slots. For
            // example, with offset 1, trailing 1 and 3 slots, the length is 5 and the tail begins
            // at 4.
            value = project_sectioned_list(value, source.at(list_key), selection, offset, offset,
                                           source_slots + offset, trailing, compact);
        } else if (key == "inherits_group") {
            // inherits_group has exactly one head entry and one tail entry around the slots.
            if (length != source_slots + 2) {
                continue;
            }
            const json& inherited = source.at("inherits_group");
            value = project_sectioned_list(value, inherited, selection, 1, 1, inherited.size() - 1, 1, compact);
        } else if (key == "flush_volumes_matrix") {
            // The matrix is projected only in compact mode and only when it holds whole blocks of
            // source_slots² cells; blocks = length / source_slots². In preserve mode it is left
            // untouched.
            if (compact && source_slots != 0 && length % (source_slots * source_slots) == 0) {
                check_projected_matrix_size(length / (source_slots * source_slots), palette_size);
                value = project_filament_matrix(value, source_slots, selection);
            }
        } else if (per_slot_member(key)) {
            // The group size is derived from the length. For example, 6 entries over 3 slots gives
            // 2 entries per slot.
            if (source_slots != 0 && length % source_slots == 0) {
                value = project_grouped_array(value, selection, length / source_slots, compact);
            }
        }
    }
}

void resize_filament_arrays_to_palette(json& result, const json& source, std::size_t palette_size) {
    const std::size_t source_slots = project_filament_count(source);
    if (!result.is_object()) {
        return;
    }
    // Cutting is possible only when the source has at least as many slots as the palette, so the
    // leading entries suffice.
    const bool can_cut = source_slots != 0 && source_slots >= palette_size;
    for (auto& [key, value] : result.items()) {
        if (!value.is_array() || value.empty()) {
            continue;
        }
        const std::size_t length = value.size();
        if (key == "flush_volumes_matrix") {
            if (!can_cut) {
                continue;
            }
            // Whole blocks are cut to the leading palette slots by project_filament_matrix.
            // Otherwise the first palette² cells are kept.
            if (length % (source_slots * source_slots) == 0) {
                std::vector<std::size_t> leading(palette_size);
                for (std::size_t i = 0; i < palette_size; ++i) {
                    leading[i] = i;
                }
                value = project_filament_matrix(value, source_slots, leading);
            } else {
                value = first_entries(value, palette_size * palette_size);
            }
            continue;
        }
        // Arrays that already have the palette's length, and members that are not per-slot, are
        // not touched.
        if (!per_slot_member(key) || length == palette_size) {
            continue;
        }
        if (can_cut && length % source_slots == 0) {
            // For example, with 4 source slots, a palette of 2 and a filament_ array of 8 entries,
            // the first 4 entries are kept.
            const bool filament_member = key.rfind("filament_", 0) == 0 && length > source_slots;
            if (key == "flush_volumes_vector" || filament_member) {
                value = first_entries(value, palette_size * (length / source_slots));
                continue;
            }
        }
        // Otherwise the array is filled with one repeated entry: the default slot's entry, at a
        // doubled index when the array holds two entries per slot. An out-of-range or null entry
        // falls back to entry 0. For example, preferred slot 1 with a length of 6 over 3 slots
        // reads index 2.
        const std::size_t preferred = default_source_slot(source);
        const std::size_t fill_index =
            source_slots != 0 && length == 2 * source_slots ? 2 * preferred : preferred;
        const json fill = fill_index < length && !value.at(fill_index).is_null() ? value.at(fill_index)
                                                                                  : value.at(0);
        value = repeated_json_array(fill, palette_size);
    }
}

}  // namespace vornix::detail
