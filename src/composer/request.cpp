/*
 * Checks a project-settings request before composition. validate_request_fields admits only the
 * request API's own members or the target's process override keys, and bounds the slot-indexed
 * material and colour lists. check_target_binding_request reads the four required selection
 * strings. It then enforces the material mode rules and the exclusions between merging, the slot
 * mapping fields and native material uids. requested_hardware_mode supplies the default hardware
 * mode.
 */
#include "composer/request.hpp"

#include <array>
#include <set>
#include <string_view>

#include "composer/slot_plan.hpp"
#include "source_prep/process_overrides.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using project_settings_internal::invalid;
using project_settings_internal::required_string;

// Built once on first use; std::less<> lets contains take a string or a string_view without
// building a new std::string.
const std::set<std::string, std::less<>>& request_api_keys() {
    static const std::set<std::string, std::less<>> keys = [] {
        constexpr std::array<std::string_view, 30> table = {
            "slicer_id",          "application_version",
            "machine_uid",        "nozzle_uid",
            "build_plate_uid",    "material_uid",
            "material_uids",      "material_mode",
            "enable_prime_tower", "prime_tower_width",
            "wipe_tower_rotation_angle", "wipe_tower_x",
            "wipe_tower_y",       "wipe_tower_positions",
            "filament_colour",    "filament_multi_colour",
            "filament_slot_mode", "default_filament_source_slot",
            "filament_source_slots", "disable_cut_retraction",
            "merge_sources",      "merge_default_project",
            "hardware_mode",      "source_materials",
            "process_settings",   "preserve_source_material_settings",
            "source_profile",     "project_preset_name",
            "consumer_type",      "source_slot_colours",
        };
        return std::set<std::string, std::less<>>(table.begin(), table.end());
    }();
    return keys;
}

}  // namespace

void validate_request_fields(const nlohmann::json& request, const nlohmann::json& target) {
    for (const auto& member : request.items()) {
        const std::string& key = member.key();
        // The bound check runs before the key test, so these two members are bounded even though
        // they are API keys.
        if (key == "source_materials" || key == "filament_colour") {
            check_filament_slot_bound(member.value(), "request." + key);
        }
        // Process override keys come from the target, so the members a request may hold depend on
        // the target data.
        if (request_api_keys().contains(key) || is_process_override_key(target, key)) {
            continue;
        }
        invalid("request contains unsupported field '" + key +
                "' in Vornix's request API [sdk_not_supported]; native compatibility has not been checked");
    }
}

std::string requested_hardware_mode(const nlohmann::json& request) {
    // A present but non-string hardware_mode makes value throw rather than fall back to the
    // default.
    return request.value("hardware_mode", std::string("target_binding"));
}

TargetBindingSelection check_target_binding_request(const nlohmann::json& request) {
    // All four fields are required, so a target-binding request must name its plate and material
    // mode explicitly.
    TargetBindingSelection selection{
        required_string(request, "machine_uid", "request"),
        required_string(request, "nozzle_uid", "request"),
        required_string(request, "build_plate_uid", "request"),
        required_string(request, "material_mode", "request"),
    };
    const std::string& mode = selection.material_mode;
    if (mode != "preserve_template" && mode != "target_native_preset") {
        invalid("request.material_mode must be preserve_template or target_native_preset");
    }
    // Merge sources bring their own source-to-output slot mapping, so the three explicit mapping
    // fields conflict with them; merging also requires preserve_template.
    if (request.contains("merge_sources")) {
        if (mode != "preserve_template") {
            invalid("merged source projects must preserve already-composed materials");
        }
        for (const char* key : {"filament_slot_mode", "default_filament_source_slot", "filament_source_slots"}) {
            if (request.contains(key)) {
                invalid("merge_sources already contains the explicit source-to-output slot mapping");
            }
        }
    }
    const bool one_uid = request.contains("material_uid");
    const bool uid_list = request.contains("material_uids");
    if (one_uid && uid_list) {
        invalid("request.material_uid and request.material_uids are mutually exclusive");
    }
    // target_native_preset with neither uid member passes here; select_native_materials then
    // requires material_uid.
    if (mode == "preserve_template" && (one_uid || uid_list)) {
        invalid("preserve_template does not accept material_uid or material_uids native selections");
    }
    return selection;
}

}  // namespace vornix::detail
