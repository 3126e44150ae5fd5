/*
 * Decides whether a source project can be rebound to the target's own machine, nozzle and native
 * material presets, and if so writes that binding into a copy of the request.
 * native_source_request finds the machine binding that matches the project's printer_model and
 * nozzle_diameter and picks compact or preserve slot mode. It resolves one material binding per
 * slot through material_binding_for. In compact mode it checks with per_slot_arrays_covered that
 * every per-slot array would be rewritten. Any failed step returns null, which leaves the project
 * on its own settings.
 */
#include "source_prep/native_source_request.hpp"

#include <array>
#include <set>
#include <string>
#include <string_view>

#include "source_prep/ascii_text.hpp"
#include "source_prep/json_values.hpp"
#include "source_prep/difference_lists.hpp"
#include "source_prep/process_overrides.hpp"
#include "source_prep/slot_projection.hpp"
#include "source_prep/source_identity.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;

// These identity arrays are always counted as covered by per_slot_arrays_covered.
constexpr std::array<std::string_view, 6> native_request_identity_keys{
    "filament_settings_id",         "filament_type",       "filament_ids", "filament_vendor",
    "filament_compatible_printers", "filament_self_index"};



const json* matching_machine_binding(const json& project, const json& target) {
    const json printer_model = member_or_null(project, "printer_model");
    const json nozzle_diameter = member_or_null(project, "nozzle_diameter");
    // The first binding whose printer_model and nozzle_diameter both equal the project's is taken.
    for (const json& binding : target.at("machine_bindings")) {
        if (binding.at("printer_model") == printer_model && binding.at("nozzle_diameter") == nozzle_diameter) {
            return &binding;
        }
    }
    return nullptr;
}

// Only PLA and PETG (plain or Basic) have a generic material uid; other types can match only by
// native_profile_id.
std::string fallback_material_uid(const std::string& upper_type) {
    if (upper_type == "PLA" || upper_type == "PLA BASIC") {
        return "material:pla";
    }
    if (upper_type == "PETG" || upper_type == "PETG BASIC") {
        return "material:petg";
    }
    return "";
}

// The first material binding of the machine and nozzle that names the slot's
// material; null when there is none or it carries no native parameters.
const json* material_binding_for(const json& slot, const json& machine, const json& target,
                                 std::set<std::string>& managed_keys) {
    std::string type = requested_material_type(slot);
    if (type.empty()) {
        // A slot without a type is treated as PLA Basic.
        type = "PLA Basic";
    }
    const std::string upper = to_upper_copy(type);
    const std::string fallback = fallback_material_uid(upper);
    const json& machine_uid = machine.at("machine_uid");
    const json& nozzle_uid = machine.at("nozzle_uid");
    for (const json& binding : target.at("material_bindings")) {
        if (member_or_null(binding, "machine_uid") != machine_uid ||
            member_or_null(binding, "nozzle_uid") != nozzle_uid) {
            continue;
        }
        // A binding names the material either by the generic uid or by a native_profile_id equal,
        // case-insensitively, to the type.
        const bool names_material =
            (!fallback.empty() && binding.value("material_uid", std::string()) == fallback) ||
            to_upper_copy(binding.value("native_profile_id", std::string())) == upper;
        if (!names_material) {
            continue;
        }
        // The first binding that names the material decides; if it lacks native parameters, the
        // result is null and later bindings are not tried.
        return has_native_material_parameters(binding, target, managed_keys) ? &binding : nullptr;
    }
    return nullptr;
}

// Whether every non-empty per-slot array of the project is one that the
// native presets or the snapshot's array rules rewrite.
bool per_slot_arrays_covered(const json& project, const json& target, std::set<std::string> covered) {
    const json& rules = target.at("package_dialect").at("filament_snapshot").at("array_rules");
    for (const json& rule : rules) {
        // Rules marked merged_only are not counted.
        if (rule.contains("merged_only") && rule.at("merged_only").get<bool>()) {
            continue;
        }
        for (const json& key : rule.at("keys")) {
            covered.insert(key.get<std::string>());
        }
    }
    covered.insert(native_request_identity_keys.begin(), native_request_identity_keys.end());
    for (const auto& [key, value] : project.items()) {
        const bool per_slot = filament_array(key) || key == "flush_volumes_matrix" || key == "flush_volumes_vector";
        if (value.is_array() && !value.empty() && per_slot && covered.count(key) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

json native_source_request(const json& source_project, const json& request, const json& target) {
    // Requests that keep the source material settings, or that merge several sources, are not
    // rebound.
    if (request.value("preserve_source_material_settings", false)) {
        return nullptr;
    }
    if (request.is_object() && request.contains("merge_sources")) {
        return nullptr;
    }
    const json* machine = matching_machine_binding(source_project, target);
    if (machine == nullptr) {
        return nullptr;
    }
    const json& requested = request.at("source_materials");
    const std::size_t requested_count = json_element_count(requested);
    const std::string slicer_id = target.at("target_contract").at("slicer_id").get<std::string>();
    const bool compact = decide_filament_slot_mode(source_project, request, slicer_id, requested_count);

    json slots = requested;
    // In preserve mode, slots past the requested ones are added from the project's own
    // filament_type so that every project slot gets a binding. For example, 2 requested slots and
    // 4 project slots add slots 2 and 3.
    if (!compact) {
        const std::size_t project_slots = project_filament_count(source_project);
        for (std::size_t i = requested_count; i < project_slots; ++i) {
            slots.push_back(json{{"name", ""}, {"material_type", source_project.at("filament_type").at(i)}});
        }
    }
    std::set<std::string> managed_keys;
    json material_uids = json::array();
    for (const json& slot : slots) {
        const json* binding = material_binding_for(slot, *machine, target, managed_keys);
        // One unbindable slot leaves the whole request unbound.
        if (binding == nullptr) {
            return nullptr;
        }
        material_uids.push_back(binding->at("material_uid"));
    }
    // Compacting drops slots only when the counts differ. In that case every non-empty per-slot
    // array must be one that the presets or rules rewrite.
    if (compact && project_filament_count(source_project) != requested_count &&
        !per_slot_arrays_covered(source_project, target, managed_keys)) {
        return nullptr;
    }

    json result = request;
    result["hardware_mode"] = "target_binding";
    result["machine_uid"] = machine->at("machine_uid");
    result["nozzle_uid"] = machine->at("nozzle_uid");
    result["material_mode"] = "target_native_preset";
    result["material_uids"] = std::move(material_uids);
    result["filament_slot_mode"] = compact ? "compact" : "preserve";
    if (compact) {
        result["default_filament_source_slot"] = default_source_slot(source_project);
    }
    result["enable_prime_tower"] = "1";

    json colours = json::array();
    // Colours come from the requested slots only. Preserve mode pads the rest from
    // source_slot_colours when the project has no filament_colour of its own.
    for (const json& slot : requested) {
        colours.push_back(slot.at("colour"));
    }
    if (!compact && !source_project.contains("filament_colour")) {
        const json colour_map = request.value("source_slot_colours", json::object());
        for (std::size_t i = colours.size(); i < slots.size(); ++i) {
            colours.push_back(source_slot_colour(colour_map, i));
        }
    }
    // The same list feeds both colour members; it is copied before it is moved.
    result["filament_colour"] = colours;
    result["filament_multi_colour"] = std::move(colours);

    if (slicer_id == "OrcaSlicer") {
        // For OrcaSlicer, precise_outer_wall is forced to 0 unless the resolved overrides set it.
        const json overrides = resolve_process_overrides(request, target);
        if (!overrides.is_object() || !overrides.contains("precise_outer_wall")) {
            result["precise_outer_wall"] = "0";
        }
    }
    return result;
}

}  // namespace vornix::detail
