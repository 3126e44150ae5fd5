/*
 * Writes the chosen native material presets into a composed project JSON.
 * apply_native_material_parameters first refuses non-portable filament overrides that no preset
 * manages. It then replaces each managed key with every slot's target values joined in slot order,
 * or erases the key when no slot holds it, and rebuilds the identity arrays from the material
 * bindings. sync_default_filament_profile reads filament_settings_id, so it has to run after those
 * arrays are built. filter_snapshot_source_overrides rewrites each slot's entry of the difference
 * list. Every refusal goes through invalid.
 */
#include "composer/native_material_parameters.hpp"

#include <algorithm>

#include "composer/difference_registration.hpp"
#include "source_prep/ascii_text.hpp"
#include "source_prep/difference_lists.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using namespace project_settings_internal;

// Material G-code and plug-in configuration cannot travel between slicers.
bool is_non_portable_key(const std::string& key) {
    // The match ignores case, so "filament_start_gcode" becomes "FILAMENT_START_GCODE", contains
    // "GCODE", and counts as non-portable.
    const std::string upper = to_upper_copy(key);
    return contains(upper, "GCODE") || contains(upper, "PLUGIN_CONFIG");
}

// at throws when the set has no target_parameters member; bind_slot_material checks that the
// member exists before it builds a binding.
const nlohmann::json& target_parameters_of(const SlotMaterialBinding& slot) {
    return slot.parameter_set->at("target_parameters");
}

}  // namespace

// A function-local static, so the set is built once on first call and then shared by reference.
const std::set<std::string>& snapshot_identity_keys() {
    static const std::set<std::string> keys = {
        "filament_settings_id", "filament_ids",          "filament_type",
        "filament_vendor",      "filament_compatible_printers", "filament_self_index",
    };
    return keys;
}

void apply_native_material_parameters(nlohmann::json& project, const std::vector<SlotMaterialBinding>& slots,
                                      const nlohmann::json& machine_binding) {
    // The union of every slot's managed keys: a key managed by any one slot is rewritten below for
    // all slots.
    std::set<std::string> managed;
    for (const SlotMaterialBinding& slot : slots) {
        managed.insert(slot.managed_keys.begin(), slot.managed_keys.end());
    }
    for (const auto& member : project.items()) {
        const std::string& key = member.key();
        // Only filament_ keys that no preset will replace are refused; a managed non-portable key
        // is overwritten below, so it may stay.
        if (key.starts_with("filament_") && is_non_portable_key(key) && !managed.contains(key)) {
            invalid("native material source override is non-portable: " + key);
        }
    }
    for (const std::string& key : managed) {
        // filament_self_index is rebuilt from slot positions further down and is never taken from
        // a parameter set.
        if (key == "filament_self_index") {
            continue;
        }
        // lacking keeps the first slot without the key, so the error names the earliest slot that
        // lacks it.
        const SlotMaterialBinding* lacking = nullptr;
        std::size_t holding = 0;
        for (const SlotMaterialBinding& slot : slots) {
            if (target_parameters_of(slot).contains(key)) {
                ++holding;
            } else if (lacking == nullptr) {
                lacking = &slot;
            }
        }
        // When no slot carries the key it is erased rather than left holding source values; when
        // only some slots carry it, the values cannot be lined up per slot, so the key is refused.
        if (holding == 0) {
            project.erase(key);
        } else if (lacking != nullptr) {
            invalid("native material " + lacking->slot_label + " has no evidenced target parameter '" + key + "'");
        } else {
            // Values are concatenated in slot order, and a per_slot_group key can give several
            // values per slot: slots with 1 and 2 values yield a 3-element array.
            nlohmann::json values = nlohmann::json::array();
            for (const SlotMaterialBinding& slot : slots) {
                for (const nlohmann::json& value : target_parameters_of(slot).at(key).at("values")) {
                    values.push_back(value);
                }
            }
            project[key] = std::move(values);
        }
    }

    // Read once, because every slot lists this same machine profile as its compatible printer.
    const std::string machine_profile = required_string(machine_binding, "source_profile_name", "machine");
    // Each identity key is reset to an empty array, which drops the source values; all of them
    // except filament_self_index then get exactly one entry per slot.
    for (const std::string& key : snapshot_identity_keys()) {
        project[key] = nlohmann::json::array();
    }
    for (std::size_t index = 0; index < slots.size(); ++index) {
        const SlotMaterialBinding& slot = slots[index];
        const nlohmann::json& binding = *slot.material_binding;
        project["filament_settings_id"].push_back(required_string(binding, "native_profile_id", slot.slot_label));
        project["filament_ids"].push_back(required_string(binding, "native_filament_id", slot.slot_label));
        project["filament_type"].push_back(required_string(binding, "native_material_type", slot.slot_label));
        project["filament_vendor"].push_back(required_string(binding, "native_vendor", slot.slot_label));
        project["filament_compatible_printers"].push_back(machine_profile);
        const nlohmann::json& parameters = target_parameters_of(slot);
        // Each extruder variant gets its own self-index entry: slots with 2 and 1 variants give
        // "1", "1", "2", with the index 1-based.
        const std::size_t variants = parameters.contains("filament_extruder_variant")
                                         ? parameters.at("filament_extruder_variant").at("values").size()
                                         : 1;
        for (std::size_t variant = 0; variant < variants; ++variant) {
            project["filament_self_index"].push_back(std::to_string(index + 1));
        }
    }
}

void sync_default_filament_profile(nlohmann::json& project, const nlohmann::json& package_dialect,
                                   std::size_t slot_count) {
    // filament_settings_id must be a non-empty array, as apply_native_material_parameters leaves
    // it; otherwise at throws.
    const nlohmann::json first_preset = project.at("filament_settings_id").at(0);
    const nlohmann::json before = project.value("default_filament_profile", nlohmann::json());
    nlohmann::json after = before;
    // The existing shape is kept. A string is replaced, an array has only its first element
    // replaced, and anything else (absent, null, an empty array) becomes a one-element array.
    if (after.is_string()) {
        after = first_preset;
    } else if (after.is_array() && !after.empty()) {
        after.front() = first_preset;
    } else {
        after = nlohmann::json::array({first_preset});
    }
    project["default_filament_profile"] = after;
    // Only a real change is recorded as a machine override, so a profile that already names the
    // first preset leaves the override records untouched.
    if (after != before) {
        record_machine_override(project, required_member(package_dialect, "filament_snapshot", "package dialect"),
                                slot_count, "default_filament_profile");
    }
}

void filter_snapshot_source_overrides(nlohmann::json& project, const nlohmann::json& package_dialect,
                                      std::size_t slot_count, const std::vector<SlotMaterialBinding>& slots,
                                      const nlohmann::json& request) {
    const nlohmann::json& snapshot = required_member(package_dialect, "filament_snapshot", "package dialect");
    const DifferenceLayout layout = read_difference_layout(snapshot);
    // entries holds the whole list, and the slot entries begin at layout.offset, one per slot.
    std::vector<std::string> entries = difference_list_entries(project, layout, slot_count, "slot layout");

    for (std::size_t slot = 0; slot < slot_count; ++slot) {
        std::string& entry = entries[layout.offset + slot];
        std::vector<std::string> kept;
        for (const std::string& piece : untrimmed_difference_pieces(entry)) {
            // A piece managed by the slot's preset, or one of the identity keys, is dropped
            // because the preset now supplies it.
            if (slots.at(slot).managed_keys.contains(piece) || snapshot_identity_keys().contains(piece)) {
                continue;
            }
            // This check comes after the managed test, so a managed G-code key is dropped quietly
            // while an unmanaged one is refused.
            if (is_non_portable_key(piece)) {
                invalid("native material snapshot contains non-portable source override '" + piece + "'");
            }
            // A colour key counts as classified when the request sets it, even if the project has
            // no such member.
            const bool requested_colour =
                (piece == "filament_colour" || piece == "filament_multi_colour") && request.contains(piece);
            if (!requested_colour && !project.contains(piece)) {
                invalid("native material snapshot contains unclassified source override '" + piece + "'");
            }
            // Duplicates collapse to their first occurrence and the original order is kept.
            if (std::find(kept.begin(), kept.end(), piece) == kept.end()) {
                kept.push_back(piece);
            }
        }
        std::string rewritten;
        // Pieces are joined with ';', and an entry left with no pieces becomes an empty string.
        for (const std::string& piece : kept) {
            rewritten += rewritten.empty() ? piece : ";" + piece;
        }
        entry = std::move(rewritten);
    }
    // Entries outside the slot range are written back unchanged.
    project[layout.list_key] = entries;
}

}  // namespace vornix::detail
