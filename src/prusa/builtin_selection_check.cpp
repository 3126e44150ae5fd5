/*
 * Checks a built-in material selection against its target and against the native configuration
 * that its request selects, throwing on the first mismatch.
 */
#include "prusa/builtin_selection_check.hpp"

#include "prusa/material_palette.hpp"
#include "prusa/native_catalog.hpp"
#include "prusa/native_options.hpp"
#include "prusa/native_project.hpp"

namespace vornix::detail::prusa {

void validate_builtin_material_selection(const nlohmann::json& request, const nlohmann::json& target,
                                         NativeCatalogScan& catalog_scan) {
    // The target check runs before the catalog is obtained, so a mismatched request fails first.
    check_request_matches_target(request, target);
    const nlohmann::json& catalog = scanned_native_catalog(catalog_scan);
    nlohmann::json project =
        normalized_project(native_source_configuration(catalog, select_native_source(catalog, request)));
    // Presets are checked on the first configuration container of the normalized project only.
    check_native_preset_selection(project.at("config_containers").at(0), request);
    // Only a failure of the palette counts; the changed project is dropped.
    apply_native_material_palette(project, request, target);
}

}  // namespace vornix::detail::prusa
