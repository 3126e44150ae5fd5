/*
 * Composes a result that keeps the source project's hardware and materials.
 * compose_preserve_source_settings refuses native material selections and resolves the build
 * plate. It can first merge several source projects, after checking that their hardware matches
 * the base project. It then runs the shared steps in order: source composition, scalar overrides,
 * tower overrides and the preset name, before the output is assembled. When sources were merged,
 * the merged slot tables are attached to the result.
 */
#include "composer/preserve_source.hpp"

#include <array>
#include <string>
#include <vector>

#include "composer/bindings.hpp"
#include "composer/compose_result.hpp"
#include "composer/merge.hpp"
#include "source_prep/compose_source_project.hpp"
#include "source_prep/json_values.hpp"
#include "source_prep/scalar_overrides.hpp"
#include "source_prep/tower_overrides.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using project_settings_internal::invalid;
using project_settings_internal::required_member;

// These values must be equal between every merge source and the base project; the comparison uses
// whole JSON values.
constexpr std::array<const char*, 5> merged_hardware_keys = {"printer_model", "nozzle_diameter", "printable_area",
                                                             "printable_height", "curr_bed_type"};

void check_merged_hardware(const nlohmann::json& project, const nlohmann::json& merge_sources) {
    for (const nlohmann::json& source : merge_sources) {
        // Entries without project_settings are skipped here rather than refused.
        if (!source.is_object() || !source.contains("project_settings")) {
            continue;
        }
        const nlohmann::json& settings = source.at("project_settings");
        for (const char* key : merged_hardware_keys) {
            if (member_or_null(settings, key) != member_or_null(project, key)) {
                invalid(std::string("merged source hardware differs at ") + key);
            }
        }
    }
}

}  // namespace

nlohmann::json compose_preserve_source_settings(nlohmann::json project, const nlohmann::json& request,
                                                const nlohmann::json& target) {
    // An absent material_mode means preserve_template; any other mode, or any native material uid,
    // is refused.
    const std::string material_mode = request.value("material_mode", std::string("preserve_template"));
    if (material_mode != "preserve_template" || request.contains("material_uid") ||
        request.contains("material_uids")) {
        invalid("preserve_source hardware requires source materials rather than native material bindings");
    }
    const nlohmann::json build_plate = resolve_source_plate(project, request, target);
    const bool merged = request.contains("merge_sources");
    const nlohmann::json& package_dialect = required_member(target, "package_dialect", "target data");
    MergeResult merge;
    if (merged) {
        // Called only so the request fails early when the package dialect has no filament
        // snapshot.
        required_member(package_dialect, "filament_snapshot", "package dialect");
        check_merged_hardware(project, request.at("merge_sources"));
        // The merge's machine description is taken from the base project, which the hardware check
        // has already matched against every merged source.
        const nlohmann::json machine = {
            {"printer_model", required_member(project, "printer_model", "source project")},
            {"nozzle_diameter", required_member(project, "nozzle_diameter", "source project")},
        };
        // project is moved into the merge and taken back from its result, so it must not be read
        // between these two lines.
        merge = merge_project_settings(std::move(project), request, package_dialect, machine, build_plate);
        project = std::move(merge.project);
    }
    project = compose_source_project(project, request, target);
    // The plate's value replaces the source's bed type only when the request names a plate.
    if (request.contains("build_plate_uid")) {
        project["curr_bed_type"] = build_plate.at("project_value");
    }
    std::vector<std::string> changed_keys;
    apply_scalar_overrides(project, request, target, changed_keys);
    // Taken as a copy before the tower overrides run and moved into the output later.
    nlohmann::json wipe_tower_dialect = required_member(package_dialect, "wipe_tower", "package dialect");
    apply_tower_overrides(project, request, target);
    project_settings_internal::apply_project_preset_name(project, "print_settings_id", request);

    nlohmann::json effective = compose_effective_settings(project, "preserve_template", "", "",
                                                          build_plate.value("build_plate_uid", std::string()));
    // Set on the effective settings after they are computed, marking the result as coming from
    // this path.
    effective["hardware_mode"] = "preserve_source";
    nlohmann::json result =
        assemble_compose_output(project, package_dialect, build_plate, std::move(wipe_tower_dialect), std::move(effective));
    if (merged) {
        result["merged_slots"] = std::move(merge.merged_slots);
        result["source_slot_mappings"] = std::move(merge.source_slot_mappings);
    }
    return result;
}

}  // namespace vornix::detail
