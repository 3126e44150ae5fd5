/*
 * Finds, for each requested palette material, the slot of a source project that supplies its
 * settings, then writes those settings into every per-slot filament array of the target project.
 * source_material_record classifies a palette entry (PETG family or not, and whether built-in PETG
 * values may stand in). It finds the source slot by matching filament_type, then
 * filament_settings_id. apply_native_material_defaults walks the project's per-slot arrays through
 * write_material_values, which takes each element from source_value or, for a PETG record without
 * a slot, from petg_value. Changed keys can be recorded per slot in the difference list, and each
 * entry is rendered once at the end.
 */
#include "source_prep/native_material_defaults.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "source_prep/ascii_text.hpp"
#include "source_prep/difference_lists.hpp"
#include "source_prep/difference_protocol.hpp"
#include "source_prep/source_identity.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;
using project_settings_internal::invalid;

// These are fixed temperature texts that petg_value uses for PETG-family records. The
// function-local static is built once, on first use.
const std::map<std::string, std::string, std::less<>>& material_temperature_defaults() {
    static const std::map<std::string, std::string, std::less<>> defaults{
        {"nozzle_temperature", "255"},
        {"nozzle_temperature_initial_layer", "245"},
        {"nozzle_temperature_range_low", "230"},
        {"nozzle_temperature_range_high", "270"},
        {"bed_temperature", "70"},
        {"bed_temperature_initial_layer", "70"},
        {"textured_plate_temp", "70"},
        {"textured_plate_temp_initial_layer", "70"},
        {"hot_plate_temp", "70"},
        {"hot_plate_temp_initial_layer", "70"},
        {"eng_plate_temp", "70"},
        {"eng_plate_temp_initial_layer", "70"},
        {"cool_plate_temp", "0"},
        {"cool_plate_temp_initial_layer", "0"},
    };
    return defaults;
}

bool source_element_matches(const SourceMaterialRecord& record, bool plain_pla, const std::string& upper_type,
                            const std::string& element) {
    // A record that may not use PETG defaults matches only where its upper-cased name piece occurs
    // on word boundaries in the element.
    if (!record.petg_defaults_allowed) {
        return first_occurrence_on_word_boundaries(element, to_upper_copy(record.name_piece));
    }
    if (record.petg_family) {
        return contains(element, "PETG");
    }
    // Plain PLA accepts an element that is exactly PLA or that contains PLA BASIC. Any other type
    // needs an exact match with the upper-cased type.
    if (plain_pla) {
        return element == "PLA" || contains(element, "PLA BASIC");
    }
    return element == upper_type;
}

// The built-in value of a PETG-family material for `key`, from the element
// currently there; nothing for keys without one.
std::optional<json> petg_value(const std::string& key, const json& current, const SourceMaterialRecord& record) {
    if (key == "filament_type") {
        return json(record.material_type);
    }
    if (key == "filament_settings_id") {
        return json(substitute_pla_family_name(value_text(current), record.name_piece));
    }
    if (key == "filament_vendor") {
        return value_text(current).empty() ? json("Bambu Lab") : current;
    }
    if (key == "filament_ids") {
        // Only ids beginning with GF are replaced; any other id is kept.
        return value_text(current).rfind("GF", 0) == 0 ? json("GFG00") : current;
    }
    const auto& defaults = material_temperature_defaults();
    if (const auto found = defaults.find(key); found != defaults.end()) {
        return json(found->second);
    }
    return std::nullopt;
}

std::optional<json> source_value(const json& source, const std::string& key, std::size_t slot, std::size_t position,
                                 std::size_t source_slots) {
    if (!source.is_object()) {
        return std::nullopt;
    }
    const auto found = source.find(key);
    if (found == source.end() || found->is_null()) {
        return std::nullopt;
    }
    const json& values = *found;
    // Without a usable grouping, the slot itself is the index.
    std::size_t index = slot;
    // When the array holds a whole number of entries per source slot, index = group * slot +
    // position, with position clamped to the group's last entry. For example, 6 values over 3
    // slots give group 2, so slot 1 at position 5 reads index 3.
    if (source_slots != 0 && values.size() % source_slots == 0) {
        const std::size_t group = std::max<std::size_t>(1, values.size() / source_slots);
        index = group * slot + std::min(position, group - 1);
    }
    // An index past the end yields nothing, so the caller leaves the target element as it is.
    if (index >= values.size()) {
        return std::nullopt;
    }
    return values.at(index);
}

// The difference list of a composition and the keys written into its slot
// entries. Rewriting an entry per key made the work grow with the square of
// the keys; each entry is now read and rendered once, with the same result:
// `tokens` holds what the entry has read, `last_key` the key written last,
// which a re-reading would split where it holds ';'.
struct SlotEntryKeys {
    std::set<std::string> tokens;
    std::string last_key;
};

struct SlotDifferences {
    json list;
    std::size_t offset = 0;
    std::map<std::size_t, SlotEntryKeys> entries;  // by list index
};

void add_slot_difference(SlotDifferences& differences, std::size_t slot, const std::string& key) {
    // The list entry for a slot sits offset entries after the slot number; list.at throws if that
    // is past the end.
    const std::size_t index = differences.offset + slot;
    const json& entry = differences.list.at(index);
    const auto [found, first] = differences.entries.try_emplace(index);
    SlotEntryKeys& keys = found->second;
    // The first touch seeds the tokens from the list entry. A later touch folds in the previous
    // key, split as a re-reading would split it.
    if (first) {
        keys.tokens = entry_difference_tokens(entry);
    } else {
        keys.tokens.merge(difference_tokens(keys.last_key));
    }
    keys.last_key = key;
}

json rendered_slot_differences(SlotDifferences& differences) {
    for (auto& [index, keys] : differences.entries) {
        // The newest key is added whole, unsplit, as the final rewrite would leave it.
        keys.tokens.insert(keys.last_key);
        differences.list.at(index) = render_difference_tokens(keys.tokens);
    }
    // The list is moved out, so differences holds no usable list afterwards.
    return std::move(differences.list);
}

void write_material_values(json& values, const std::string& key, const json& source,
                           const std::vector<SourceMaterialRecord>& records, std::size_t source_slots,
                           std::size_t project_slots, SlotDifferences* differences) {
    // An array shorter than the records is replaced by records.size() copies of its first element,
    // or by empty strings when it is empty.
    if (values.size() < records.size()) {
        values = repeated_json_array(values.empty() ? json("") : json(values.at(0)), records.size());
    }
    std::size_t group = 1;
    // The number of elements per slot follows the project's slot count. For example, 8 values over
    // 4 slots give group 2, so record k writes positions 2k and 2k+1.
    if (project_slots != 0 && values.size() % project_slots == 0) {
        group = std::max<std::size_t>(1, values.size() / project_slots);
    }
    for (std::size_t k = 0; k < records.size(); ++k) {
        const SourceMaterialRecord& record = records[k];
        if (!record.requested) {
            continue;
        }
        for (std::size_t j = 0; j < group; ++j) {
            const std::size_t position = k * group + j;
            if (position >= values.size()) {
                continue;
            }
            std::optional<json> replacement;
            // The source slot is tried first; PETG built-ins apply only when it yields nothing and
            // defaults are allowed.
            if (record.source_slot) {
                replacement = source_value(source, key, *record.source_slot, j, source_slots);
            }
            if (!replacement && record.petg_family && record.petg_defaults_allowed) {
                replacement = petg_value(key, values.at(position), record);
            }
            if (!replacement) {
                continue;
            }
            // A slot is recorded only when its value actually changes.
            if (differences != nullptr && values.at(position) != *replacement) {
                add_slot_difference(*differences, k, key);
            }
            values.at(position) = std::move(*replacement);
        }
    }
}

void carry_name_into_default_profile(json& project, const std::vector<SourceMaterialRecord>& records) {
    const auto first_petg = std::find_if(records.begin(), records.end(),
                                         [](const SourceMaterialRecord& record) { return record.petg_family; });
    // The name piece comes from the first PETG-family record. Nothing happens without such a
    // record or without a default_filament_profile member.
    if (first_petg == records.end() || !project.contains("default_filament_profile")) {
        return;
    }
    json& profile = project.at("default_filament_profile");
    // For an array, only the first element is renamed; a string is renamed whole; any other type
    // is left alone.
    if (profile.is_array() && !profile.empty()) {
        profile.at(0) = substitute_pla_family_name(value_text(profile.at(0)), first_petg->name_piece);
    } else if (profile.is_string()) {
        profile = substitute_pla_family_name(profile.get<std::string>(), first_petg->name_piece);
    }
}

json first_element_or(const json& project, const char* key, const char* fallback) {
    const auto found = project.find(key);
    if (found != project.end() && found->is_array() && !found->empty()) {
        return found->at(0);
    }
    return json(fallback);
}

}  // namespace

SourceMaterialRecord source_material_record(const json& palette_entry, const json& source) {
    const std::string name = value_text(palette_entry.value("name", json()));
    const auto type_member = palette_entry.find("material_type");
    const bool typed = type_member != palette_entry.end() && !type_member->is_null();
    SourceMaterialRecord record;
    // An untyped entry whose name lacks PETG yields a default record with requested false, which
    // write_material_values skips.
    if (!typed && !contains(to_upper_copy(name), "PETG")) {
        return record;
    }
    const std::string type = requested_material_type(palette_entry);
    if (type.empty()) {
        invalid("source material has no explicit material_type: " + name);
    }
    const std::string upper = to_upper_copy(type);
    record.material_type = type;
    record.name_piece = type;
    record.petg_family = contains(upper, "PETG");
    record.requested = true;
    if (record.petg_family) {
        // The type collapses to PETG-CF when its alphanumeric-only form contains PETGCF, and to
        // PETG otherwise.
        record.material_type = contains(ascii_alnum_only(upper), "PETGCF") ? "PETG-CF" : "PETG";
        record.name_piece = petg_name_piece(upper, name);
        // An explicitly typed PETG variant other than plain PETG or PETG Basic must come from a
        // source slot. Built-in defaults are disabled, and a generic PETG Basic name piece is
        // replaced by the given type.
        if (typed && upper != "PETG" && upper != "PETG BASIC") {
            record.petg_defaults_allowed = false;
            if (record.name_piece == "PETG Basic") {
                record.name_piece = type;
            }
        }
    }
    const bool plain_pla = upper == "PLA" || upper == "PLA BASIC";
    // filament_type is scanned before filament_settings_id; the first matching element in either
    // wins.
    for (const char* key : {"filament_type", "filament_settings_id"}) {
        if (!source.is_object()) {
            break;
        }
        const auto slots = source.find(key);
        if (slots == source.end() || !slots->is_array()) {
            continue;
        }
        for (std::size_t i = 0; i < slots->size(); ++i) {
            if (source_element_matches(record, plain_pla, upper, to_upper_copy(value_text(slots->at(i))))) {
                record.source_slot = i;
                return record;
            }
        }
    }
    // Without a matching slot, only a PETG record that may use built-in values is returned; every
    // other record is rejected.
    if (record.petg_family && record.petg_defaults_allowed) {
        return record;
    }
    invalid("source project has no material settings for " + type);
}

void apply_native_material_defaults(json& project, const json& source, const std::vector<SourceMaterialRecord>& records,
                                    bool force, bool record_differences, std::size_t offset, std::string_view list_key,
                                    std::size_t trailing) {
    const bool any_requested = std::any_of(records.begin(), records.end(),
                                           [](const SourceMaterialRecord& record) { return record.requested; });
    // Without force, nothing is done unless some record is requested.
    if (!force && !any_requested) {
        return;
    }
    const std::size_t source_slots = project_filament_count(source);
    const std::size_t project_slots = project_filament_count(project);
    const std::string key_of_list(list_key);
    SlotDifferences differences;
    differences.offset = offset;
    if (record_differences) {
        // check_difference_list_protocol supplies the list into which slot differences are
        // written.
        differences.list = check_difference_list_protocol(project, key_of_list, offset, trailing);
    }
    const bool petg_without_slot =
        std::any_of(records.begin(), records.end(), [](const SourceMaterialRecord& record) {
            return record.requested && record.petg_family && record.petg_defaults_allowed && !record.source_slot;
        });
    // When forcing with a requested PETG record that has no source slot, missing nozzle range
    // arrays are first added as 190 and 240 for every project slot.
    if (force && petg_without_slot) {
        if (!project.contains("nozzle_temperature_range_low")) {
            project["nozzle_temperature_range_low"] = repeated_json_array(json("190"), project_slots);
        }
        if (!project.contains("nozzle_temperature_range_high")) {
            project["nozzle_temperature_range_high"] = repeated_json_array(json("240"), project_slots);
        }
    }
    for (auto& [key, values] : project.items()) {
        // Colour arrays and members that are not per-slot filament arrays are left alone.
        if (key == "filament_colour" || key == "filament_multi_colour" || !filament_array(key) ||
            !values.is_array()) {
            continue;
        }
        write_material_values(values, key, source, records, source_slots, project_slots,
                              record_differences ? &differences : nullptr);
    }
    if (record_differences) {
        // The rendered list replaces the project's list member under the same key.
        project[key_of_list] = rendered_slot_differences(differences);
    }
    carry_name_into_default_profile(project, records);
}

// Overwrites fixed per-slot fields for slot_count slots; filament_self_index becomes "1" through
// slot_count as text. default_bed_type and printer_agent are rewritten as text, which is empty
// when the member is missing.
void apply_flashstudio_filament_defaults(json& project, std::size_t slot_count) {
    const std::string bed_type = value_text(project.value("default_bed_type", json()));
    // The extruder variant and nozzle volume come from the first element of the project's arrays,
    // with fixed fallbacks.
    const json extruder_variant = first_element_or(project, "printer_extruder_variant", "Direct Drive Standard");
    const json nozzle_volume = first_element_or(project, "default_nozzle_volume_type", "Standard");
    const std::string agent = value_text(project.value("printer_agent", json()));
    json self_index = json::array();
    for (std::size_t i = 1; i <= slot_count; ++i) {
        self_index.push_back(std::to_string(i));
    }
    project["default_bed_type"] = bed_type;
    project["filament_colour_type"] = repeated_json_array(json("1"), slot_count);
    project["filament_extruder_variant"] = repeated_json_array(extruder_variant, slot_count);
    project["filament_map"] = repeated_json_array(json("1"), slot_count);
    project["filament_map_mode"] = "Auto For Flush";
    project["filament_printable"] = repeated_json_array(json("3"), slot_count);
    project["filament_self_index"] = std::move(self_index);
    project["nozzle_volume_type"] = repeated_json_array(nozzle_volume, slot_count);
    project["printer_agent"] = agent;
}

}  // namespace vornix::detail
