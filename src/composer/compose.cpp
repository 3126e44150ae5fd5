/*
 * Composes a project's settings from four JSON texts: the base project, the request, the canonical
 * data and the target data. The target decides the path. A target that prusa::is_target accepts
 * goes straight to prusa::compose. Any other is validated, has its process overrides resolved and
 * its identity checked, and is then routed by hardware_mode. "auto" tries to derive a native
 * request with a known plate uid and falls back to preserve_source, while compose_target_binding
 * runs a fixed sequence of steps over the project. In that sequence the slot count is settled
 * before the colour, cut-retraction and difference steps use it. changed_keys collects the keys
 * the steps change and is registered once, and the effective settings and output are assembled
 * last.
 */
#include "composer/compose.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "composer/bindings.hpp"
#include "composer/compose_result.hpp"
#include "composer/difference_registration.hpp"
#include "composer/filament_array_rules.hpp"
#include "composer/merge.hpp"
#include "composer/native_material_parameters.hpp"
#include "composer/native_materials.hpp"
#include "composer/native_project_defaults.hpp"
#include "composer/preserve_source.hpp"
#include "composer/request.hpp"
#include "composer/slot_plan.hpp"
#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"
#include "prusa/dialect.hpp"
#include "prusa/native_composer.hpp"
#include "source_prep/difference_lists.hpp"
#include "source_prep/flush_defaults.hpp"
#include "source_prep/json_object.hpp"
#include "source_prep/native_source_request.hpp"
#include "source_prep/process_overrides.hpp"
#include "source_prep/scalar_overrides.hpp"
#include "source_prep/tower_overrides.hpp"
#include "source_prep/validators.hpp"

namespace vornix {
namespace {

using detail::project_settings_internal::invalid;
using detail::project_settings_internal::required_member;
using detail::project_settings_internal::required_string;

// The comparison is exact string equality, so any difference in the version text is refused.
void check_target_identity(const nlohmann::json& request, const nlohmann::json& target) {
    const std::string slicer_id = required_string(request, "slicer_id", "request");
    const std::string version = required_string(request, "application_version", "request");
    const nlohmann::json& contract = required_member(target, "target_contract", "target data");
    if (required_string(contract, "slicer_id", "target contract") != slicer_id ||
        required_string(contract, "application_version", "target contract") != version) {
        invalid("request slicer/version does not match the target data");
    }
}

// In "preserve_template" mode the default profile follows the first output
// slot that draws on a source slot.
void align_default_filament_profile(nlohmann::json& project, const nlohmann::json& package_dialect,
                                    const detail::SlotPlan& plan) {
    std::optional<std::size_t> first_mapped;
    for (std::size_t output = 0; output < plan.source_slots.size(); ++output) {
        if (plan.source_slots[output]) {
            first_mapped = output;
            break;
        }
    }
    if (!first_mapped || !project.is_object() || !project.contains("default_filament_profile")) {
        return;
    }
    const nlohmann::json identity = project.at("filament_settings_id").at(*first_mapped);
    nlohmann::json& profile = project.at("default_filament_profile");
    const nlohmann::json before = profile;
    if (profile.is_string() && !profile.get_ref<const std::string&>().empty()) {
        profile = identity;
    } else if (profile.is_array() && !profile.empty()) {
        profile.front() = identity;
    }
    if (profile != before) {
        detail::project_settings_internal::record_machine_override(
            project, required_member(package_dialect, "filament_snapshot", "package dialect"),
            plan.output_slot_count, "default_filament_profile");
    }
}

nlohmann::json compose_target_binding(nlohmann::json project, const nlohmann::json& request,
                                      const nlohmann::json& canonical, const nlohmann::json& target) {
    // material_mode "target_native_preset" switches on the native material steps below:
    // plate-based curr_bed_type, material parameters, snapshot filtering and colour differences.
    const detail::TargetBindingSelection selection = detail::check_target_binding_request(request);
    const std::string& material_mode = selection.material_mode;
    const bool native_materials = material_mode == "target_native_preset";
    const detail::TargetBindings bindings =
        detail::resolve_target_bindings(canonical, target, selection.machine_uid, selection.nozzle_uid,
                                        selection.build_plate_uid);
    const nlohmann::json& machine_binding = *bindings.machine_binding;
    const nlohmann::json& plate_binding = *bindings.build_plate_binding;
    const nlohmann::json& package_dialect = required_member(target, "package_dialect", "target data");

    // The mere presence of merge_sources selects the merged path, whatever its value. The merged
    // slot count then stands in for validate_slots, and curr_bed_type is filled from the plate
    // binding if the merge left none.
    const bool merged = request.contains("merge_sources");
    detail::MergeResult merge;
    std::size_t slot_count = 0;
    if (merged) {
        merge = detail::merge_project_settings(std::move(project), request, package_dialect, machine_binding,
                                               plate_binding);
        project = std::move(merge.project);
        slot_count = static_cast<std::size_t>(merge.merged_slot_count);
        if (!project.is_object() || !project.contains("curr_bed_type")) {
            project["curr_bed_type"] = required_string(plate_binding, "project_value", "build plate");
        }
    } else {
        detail::project_settings_internal::validate_source_hardware(project, machine_binding);
        detail::apply_native_project_defaults(project, machine_binding, material_mode, request);
        detail::project_settings_internal::validate_slots(project, slot_count);
    }

    const detail::SlotPlan plan = detail::parse_slot_mode_request(request, slot_count);
    // The preserved plate is checked only when the project keeps its own materials and was not
    // merged, because the native path overwrites curr_bed_type from the binding.
    if (!native_materials && !merged) {
        detail::project_settings_internal::validate_preserved_build_plate(project, plate_binding);
    }
    std::vector<detail::SlotMaterialBinding> slot_materials;
    if (native_materials) {
        slot_materials = detail::select_native_materials(request, canonical, target, plan.output_slot_count);
    }

    std::vector<std::string> changed_keys;
    // Without compact mode and with no mapped slot, the per-slot keys take the first variant and
    // slot_count stays as it is. Otherwise the filament arrays are rebuilt, and slot_count becomes
    // the plan's output count for every later step.
    if (!merged) {
        const bool any_mapped = std::any_of(plan.source_slots.begin(), plan.source_slots.end(),
                                            [](const auto& slot) { return slot.has_value(); });
        if (!plan.compact && !any_mapped) {
            detail::apply_first_variant_per_slot_keys(project, machine_binding, slot_count);
        } else {
            detail::apply_filament_array_rules(project, request, package_dialect, machine_binding, plan, changed_keys);
            slot_count = plan.output_slot_count;
        }
    }
    if (native_materials) {
        project["curr_bed_type"] = required_string(plate_binding, "project_value", "build plate");
    }
    detail::apply_scalar_overrides(project, request, target, changed_keys);
    if (native_materials) {
        detail::apply_native_material_parameters(project, slot_materials, machine_binding);
        detail::filter_snapshot_source_overrides(project, package_dialect, slot_count, slot_materials, request);
        detail::sync_default_filament_profile(project, package_dialect, slot_count);
    } else {
        align_default_filament_profile(project, package_dialect, plan);
    }
    detail::apply_tower_overrides(project, request, target);
    detail::apply_colour_overrides(project, request, slot_count, changed_keys);
    if (native_materials) {
        detail::register_colour_differences(project, package_dialect, request);
    }
    if (plan.disable_cut_retraction) {
        detail::apply_cut_retraction(project, package_dialect, slot_count, changed_keys);
    }
    // This runs after every step that appends to changed_keys, so that all the changes are
    // registered together.
    detail::register_changed_differences(project, package_dialect, slot_count, changed_keys, merged);
    // It is copied out of the dialect here and moved into the output assembly below.
    nlohmann::json wipe_tower_dialect = required_member(package_dialect, "wipe_tower", "package dialect");
    detail::apply_source_flush_defaults(project, request, target);
    detail::project_settings_internal::apply_project_preset_name(project, "print_settings_id", request);

    nlohmann::json effective = detail::compose_effective_settings(
        project, material_mode, selection.machine_uid, selection.nozzle_uid, selection.build_plate_uid);
    nlohmann::json result = detail::assemble_compose_output(project, package_dialect, plate_binding,
                                                            std::move(wipe_tower_dialect), std::move(effective));
    // This is set after assembly, so every target-binding result reports "target_binding",
    // including one reached from "auto".
    result["effective_settings"]["hardware_mode"] = "target_binding";
    if (merged) {
        result["merged_slots"] = std::move(merge.merged_slots);
        result["source_slot_mappings"] = std::move(merge.source_slot_mappings);
    }
    return result;
}

}  // namespace

namespace detail {

nlohmann::json compose_project_settings(nlohmann::json project, nlohmann::json request,
                                        const nlohmann::json& canonical, const nlohmann::json& target) {
    // Prusa-type targets skip every check below, including the identity check and hardware_mode.
    if (prusa::is_target(target)) {
        return prusa::compose(std::move(project), request, target);
    }
    validate_request_fields(request, target);
    resolve_process_overrides(request, target);
    // This happens before the auto path splits, so print_compatible_printers is set on both of its
    // outcomes.
    if (requested_hardware_mode(request) == "auto" && project.contains("printer_settings_id")) {
        project["print_compatible_printers"] = nlohmann::json::array({project.at("printer_settings_id")});
    }
    check_target_identity(request, target);

    const std::string hardware_mode = requested_hardware_mode(request);
    if (hardware_mode == "auto") {
        nlohmann::json native_request = native_source_request(project, request, target);
        const nlohmann::json plate = resolve_source_plate(project, request, target);
        const std::string plate_uid = plate.value("build_plate_uid", std::string());
        // auto falls back to preserve_source when no native request can be derived or the chosen
        // plate has an empty uid, such as a plate built from the bed type. The request is
        // relabelled so that the output reports the mode actually used.
        if (native_request.is_null() || plate_uid.empty()) {
            request["hardware_mode"] = "preserve_source";
            return compose_preserve_source_settings(std::move(project), request, target);
        }
        native_request["build_plate_uid"] = plate_uid;
        return compose_target_binding(std::move(project), native_request, canonical, target);
    }
    if (hardware_mode == "preserve_source") {
        return compose_preserve_source_settings(std::move(project), request, target);
    }
    if (hardware_mode == "target_binding") {
        return compose_target_binding(std::move(project), request, canonical, target);
    }
    // Any other hardware_mode value, including one the request failed to name, ends here.
    invalid("unsupported request.hardware_mode");
}

}  // namespace detail

// Each text must parse as a JSON object, and parse failures are reported with the type
// ProjectSettingsError and the label given. The composed result is returned as JSON text.
std::string compose_project_settings(std::string_view base_project_settings, std::string_view request_text,
                                     std::string_view canonical_data, std::string_view target_data) {
    nlohmann::json project = detail::parse_json_object<ProjectSettingsError>(base_project_settings, "base project settings");
    nlohmann::json request = detail::parse_json_object<ProjectSettingsError>(request_text, "project settings request");
    const nlohmann::json canonical = detail::parse_json_object<ProjectSettingsError>(canonical_data, "canonical data");
    const nlohmann::json target = detail::parse_json_object<ProjectSettingsError>(target_data, "target data");
    return detail::dump_json(
        detail::compose_project_settings(std::move(project), std::move(request), canonical, target));
}

}  // namespace vornix
