/*
 * Builds a JSON object of the package member paths that a template import reads, taken from a
 * target document. A target that the prusa dialect check accepts gets fixed paths: project and
 * model settings share one member, and slice info and plate sidecar are empty texts. Any other
 * target has each path read from package_dialect, in settings_parts and in metadata_components,
 * through the require helpers.
 */
#include "templates/template_parts.hpp"

#include "data/json_text.hpp"
#include "prusa/dialect.hpp"
#include "templates/template_metadata.hpp"

namespace vornix {

std::string template_import_parts(std::string_view target_json) {
    const nlohmann::json target = detail::parse_template_json(target_json, "Vornix target is invalid JSON");
    // package_dialect is required before the Prusa check, so that requirement applies to Prusa
    // targets as well.
    const nlohmann::json& dialect = detail::require_target_object(target, "package_dialect");
    if (detail::prusa::is_target(target)) {
        // The native project holds both the project and the model settings.
        return detail::dump_json({{"source_model", "3D/3dmodel.model"},
                                  {"project_settings", "Metadata/PrusaSlicer3_project.json"},
                                  {"model_settings", "Metadata/PrusaSlicer3_project.json"},
                                  {"slice_info", ""},
                                  {"plate_sidecar", ""},
                                  {"wipe_tower_placement", "Metadata/wipe_tower_placement.json"}});
    }
    const nlohmann::json& settings_parts = detail::require_target_object(dialect, "settings_parts");
    const nlohmann::json& model_relationships = detail::require_target_object(
        detail::require_target_object(dialect, "metadata_components"), "model_relationships");
    const nlohmann::json& wipe_tower_placement = detail::require_target_object(
        detail::require_target_object(dialect, "metadata_components"), "wipe_tower_placement");
    nlohmann::json parts = nlohmann::json::object();
    parts["source_model"] = detail::require_target_text(model_relationships, "source");
    // The four settings members have the same names in the output as in settings_parts, so one
    // loop copies them across.
    for (const char* member : {"project_settings", "model_settings", "slice_info", "plate_sidecar"}) {
        parts[member] = detail::require_target_text(settings_parts, member);
    }
    parts["wipe_tower_placement"] = detail::require_target_text(wipe_tower_placement, "path");
    return detail::dump_json(parts);
}

}  // namespace vornix
