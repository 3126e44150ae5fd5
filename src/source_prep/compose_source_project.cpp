/*
 * Composes a target's project settings from a source project and a request. It starts from
 * prepare_source_identity's copy and reads the target's slicer id and difference list protocol.
 * For a palette request (no merge_sources) it fits per-filament arrays to the palette, writes
 * palette colours and applies slicer-specific material defaults, reading a frozen copy of the
 * unchanged slots. Then, for every request, it applies flush defaults, forces the prime tower on,
 * applies scalar overrides and finally records each changed key in the difference list.
 */
#include "source_prep/compose_source_project.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "source_prep/difference_lists.hpp"
#include "source_prep/difference_protocol.hpp"
#include "source_prep/flush_defaults.hpp"
#include "source_prep/native_material_defaults.hpp"
#include "source_prep/scalar_overrides.hpp"
#include "source_prep/slot_projection.hpp"
#include "source_prep/source_identity.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;
using project_settings_internal::invalid;

// The per-filament arrays of an OrcaSlicer target that do not begin with "filament_".
constexpr std::array<std::string_view, 4> orca_per_filament_keys{
    "flush_volumes_vector", "long_retractions_when_ec", "retraction_distances_when_ec",
    "volumetric_speed_coefficients"};

// offset counts the list entries before the first filament entry and trailing counts those after
// the last, so filament n's entry sits at offset + n.
struct DifferenceProtocol {
    std::string list_key;
    std::size_t offset = 0;
    std::size_t trailing = 0;
};

// Colour keys are exempt from token copying because the palette supplies colours.
bool colour_key(const std::string& key) { return key == "filament_colour" || key == "filament_multi_colour"; }

// Gives each output slot's difference entry the per-slot keys of the source
// slot that supplied its material (colours excepted: they come from the palette).
void merge_source_slot_difference_tokens(json& result, const json& source,
                                         const std::vector<SourceMaterialRecord>& records,
                                         const DifferenceProtocol& protocol) {
    // Both lists are checked against the same protocol. The source list is only read.
    const json source_list =
        check_difference_list_protocol(source, protocol.list_key, protocol.offset, protocol.trailing);
    json list = check_difference_list_protocol(result, protocol.list_key, protocol.offset, protocol.trailing);
    const std::size_t slots = project_filament_count(result);
    const std::size_t source_slots = project_filament_count(source);
    // Output slots beyond the records or beyond the result's filament count keep their entries
    // unchanged.
    for (std::size_t n = 0; n < records.size() && n < slots; ++n) {
        const SourceMaterialRecord& record = records[n];
        // Palette entries that name no source slot keep their own tokens.
        if (!record.requested || !record.source_slot) {
            continue;
        }
        if (*record.source_slot >= source_slots) {
            invalid("source material selection is outside the imported project");
        }
        json& entry = list.at(protocol.offset + n);
        // The output slot keeps its non-filament keys and colour keys, and takes the filament keys
        // of its source slot. The set sorts the tokens and removes duplicates before rendering.
        std::set<std::string> tokens;
        for (const std::string& token : entry_difference_tokens(entry)) {
            if (!filament_array(token) || colour_key(token)) {
                tokens.insert(token);
            }
        }
        for (const std::string& token : entry_difference_tokens(source_list.at(protocol.offset + *record.source_slot))) {
            if (filament_array(token) && !colour_key(token)) {
                tokens.insert(token);
            }
        }
        entry = render_difference_tokens(tokens);
    }
    // The whole list is written back at once, after every edited entry is rebuilt.
    result[protocol.list_key] = std::move(list);
}

void write_palette_colours(json& result, const json& request, const json& palette, bool compact) {
    json palette_colours = json::array();
    for (const json& entry : palette) {
        palette_colours.push_back(entry.at("colour"));
    }
    const std::size_t palette_size = palette_colours.size();
    // In compact mode the arrays hold exactly the palette. In preserve mode they keep at least the
    // project's filament count.
    const std::size_t slot_count = compact ? palette_size : std::max(palette_size, project_filament_count(result));
    const json colour_map = request.value("source_slot_colours", json::object());
    for (const char* key : {"filament_colour", "filament_multi_colour"}) {
        json colours = json::array();
        if (!compact) {
            if (const auto existing = result.find(key); existing != result.end() && existing->is_array()) {
                colours = *existing;
            }
        }
        // Missing tail entries are filled per index from source_slot_colours. Example: preserve
        // mode, palette 2, project 4 slots and 3 existing colours: index 3 is filled, then indexes
        // 0 and 1 take the palette.
        while (colours.size() < slot_count) {
            colours.push_back(source_slot_colour(colour_map, colours.size()));
        }
        // The palette always overwrites the leading entries. In compact mode that covers every
        // entry.
        for (std::size_t i = 0; i < palette_size; ++i) {
            colours.at(i) = palette_colours.at(i);
        }
        result[key] = std::move(colours);
    }
}

// An array holding several values per filament, grouped by filament, keeps
// the first value of each filament.
void project_orca_per_filament_arrays(json& result, std::size_t palette_size) {
    for (auto& [key, value] : result.items()) {
        const bool per_filament =
            key.rfind("filament_", 0) == 0 ||
            std::find(orca_per_filament_keys.begin(), orca_per_filament_keys.end(), key) != orca_per_filament_keys.end();
        // Arrays no longer than the palette, or whose length is not a multiple of it, are left
        // alone. Example: palette 2 and 6 values give stride 3, keeping elements 0 and 3. The
        // caller passes a size of at least one, so the modulo is defined.
        if (!per_filament || !value.is_array() || value.size() <= palette_size || value.size() % palette_size != 0) {
            continue;
        }
        const std::size_t stride = value.size() / palette_size;
        json kept = json::array();
        for (std::size_t i = 0; i < palette_size; ++i) {
            kept.push_back(value.at(i * stride));
        }
        value = std::move(kept);
    }
}

// Palette entries without a material type take the project's default
// filament profile.
void apply_qidi_default_filament_profile(json& result, const json& palette) {
    if (!result.contains("default_filament_profile")) {
        return;
    }
    json profile = result.at("default_filament_profile");
    // For an array the first element is used. An empty array stays an array and is rejected below.
    if (profile.is_array() && !profile.empty()) {
        profile = json(profile.at(0));
    }
    if (!profile.is_string() || profile.get_ref<const std::string&>().empty()) {
        return;
    }
    // filament_settings_id must have an entry for each palette entry; at() throws otherwise.
    json ids = result.at("filament_settings_id");
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const json& entry = palette.at(i);
        const auto type = entry.find("material_type");
        // An explicit null material type counts as missing.
        if (type == entry.end() || type->is_null()) {
            ids.at(i) = profile;
        }
    }
    result["filament_settings_id"] = std::move(ids);
}

void reset_cut_retraction(json& result, std::size_t palette_size) {
    // Each per-filament cut retraction key that is present becomes one "nil" per palette slot.
    for (const char* key : {"filament_long_retractions_when_cut", "filament_retraction_distances_when_cut"}) {
        if (result.contains(key)) {
            result[key] = repeated_json_array(json("nil"), palette_size);
        }
    }
    // This array keeps its length with every value set to "0".
    if (const auto found = result.find("long_retractions_when_cut"); found != result.end() && found->is_array()) {
        *found = repeated_json_array(json("0"), found->size());
    }
}

}  // namespace

json compose_source_project(const json& source_project, const json& request, const json& target) {
    json result = prepare_source_identity(source_project, request);
    const std::string slicer_id = target.at("target_contract").at("slicer_id").get<std::string>();
    const json& snapshot = target.at("package_dialect").at("filament_snapshot");
    DifferenceProtocol protocol;
    protocol.list_key = snapshot.at("difference_list_key").get<std::string>();
    // Offset and trailing count are converted once and shared by every difference list step.
    protocol.offset = snapshot_entry_count(snapshot.at("filament_slot_offset"));
    protocol.trailing = snapshot_entry_count(snapshot.at("trailing_entry_count"));

    // ElegooSlicer and QIDIStudio always use scoped entries. They get a "1.75" diameter per
    // filament when none is set, and their difference list is validated up front.
    const bool elegoo_or_qidi = slicer_id == "ElegooSlicer" || slicer_id == "QIDIStudio";
    bool scoped = false;
    if (elegoo_or_qidi) {
        if (!result.contains("filament_diameter")) {
            result["filament_diameter"] = repeated_json_array(json("1.75"), project_filament_count(result));
        }
        result[protocol.list_key] =
            check_difference_list_protocol(result, protocol.list_key, protocol.offset, protocol.trailing);
        scoped = true;
    } else {
        // Other slicers follow the snapshot's flag, which defaults to false.
        scoped = snapshot.value("scoped_difference_entries", false);
    }
    const bool preserve_settings = request.value("preserve_source_material_settings", false);
    // Any request containing merge_sources skips the whole palette block below.
    const bool merge = request.is_object() && request.contains("merge_sources");

    if (!merge) {
        const json& palette = request.at("source_materials");
        if (!palette.is_array() || palette.empty()) {
            invalid("source_materials must contain the output palette");
        }
        const std::size_t palette_size = palette.size();
        // The copy is taken before any slot edits, so mode decisions, records and projection all
        // read the original slots.
        const json source = result;
        const bool compact = decide_filament_slot_mode(source, request, slicer_id, palette_size);
        // The slot projection receives the mode decided here instead of the request's own value.
        json slot_request = request;
        slot_request["filament_slot_mode"] = compact ? "compact" : "preserve";

        std::vector<SourceMaterialRecord> records;
        // With preserve_settings no records are built, and the material default steps below do not
        // run.
        if (!preserve_settings) {
            for (const json& entry : palette) {
                records.push_back(source_material_record(entry, source));
            }
        }
        // Only preserving or scoped runs project source slots. Otherwise compact mode trims the
        // arrays and preserve mode leaves them as they are.
        if (preserve_settings || scoped) {
            project_filament_source_slots(result, source, slot_request, palette_size, protocol.list_key,
                                          protocol.offset, protocol.trailing, scoped);
            if (scoped && !preserve_settings) {
                merge_source_slot_difference_tokens(result, source, records, protocol);
            }
        } else if (compact) {
            resize_filament_arrays_to_palette(result, source, palette_size);
        }
        // Colours are written after projection, so the palette replaces whatever projection placed
        // there.
        write_palette_colours(result, request, palette, compact);

        if (!preserve_settings) {
            apply_native_material_defaults(result, source, records, elegoo_or_qidi, scoped, protocol.offset,
                                           protocol.list_key, protocol.trailing);
            if (slicer_id == "OrcaSlicer" && project_filament_count(source) >= palette_size) {
                // Preserved numbering keeps the source's slots, so its arrays are grouped by those slots.
                project_orca_per_filament_arrays(
                    result, compact ? palette_size : std::max(palette_size, project_filament_count(result)));
            }
            if (slicer_id == "FlashStudio") {
                apply_flashstudio_filament_defaults(result, palette_size);
            }
            if (slicer_id == "QIDIStudio") {
                apply_qidi_default_filament_profile(result, palette);
            }
            if (compact) {
                reset_cut_retraction(result, palette_size);
            }
        }
    }

    // Everything from here on runs for merge requests as well.
    apply_source_flush_defaults(result, request, target);
    if (!result.contains("single_extruder_multi_material")) {
        result["single_extruder_multi_material"] = "1";
    }
    // The printer settings id, when present, becomes a one-element compatible printer list.
    if (const auto printer = result.find("printer_settings_id"); printer != result.end()) {
        json compatible = json::array({*printer});
        result["print_compatible_printers"] = std::move(compatible);
    }
    // The prime tower is always forced on and always recorded as changed.
    result["enable_prime_tower"] = "1";
    std::set<std::string> changed_keys{"enable_prime_tower"};
    // Colour keys count as changed only for palette requests that preserve settings or target
    // ElegooSlicer or QIDIStudio.
    if (!merge && (preserve_settings || elegoo_or_qidi)) {
        changed_keys.insert({"filament_colour", "filament_multi_colour"});
    }
    if (!merge && !preserve_settings && slicer_id == "OrcaSlicer") {
        result["precise_outer_wall"] = "0";
        changed_keys.insert("precise_outer_wall");
    }
    std::vector<std::string> override_keys;
    apply_scalar_overrides(result, request, target, override_keys);
    changed_keys.insert(override_keys.begin(), override_keys.end());
    // The difference list is updated last, so it sees every changed key, including the overrides.
    update_difference_list(result, changed_keys, scoped, protocol.list_key, protocol.offset, protocol.trailing);
    return result;
}

}  // namespace vornix::detail
