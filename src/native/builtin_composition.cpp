/*
 * Entry points that compose project settings from a built-in native source, or that resolve only
 * its native materials. Each one chooses between the Prusa composer and the generic built-in
 * resolver by the target. Texts are parsed inside error wrappers, which report JSON parse failures
 * and file access failures with fixed prefixes. The data-root forms load the target document for
 * the request's slicer and version, read the canonical data file and look for native sources under
 * native_project_sources.
 */
#include "native/builtin_composition.hpp"

#include "data/data_files.hpp"
#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"
#include "data/target_catalog.hpp"
#include "native/builtin_source.hpp"
#include "native/material_selection.hpp"
#include "native/native_error_conversion.hpp"
#include "native/prusa_material_selection.hpp"
#include "prusa/dialect.hpp"
#include "prusa/native_composer.hpp"

namespace vornix {
namespace {

// Read relative to the data root by both data-root entry points.
constexpr const char* canonical_data_file = "translations/canonical.json";

std::filesystem::path native_sources_below(const std::filesystem::path& data_root) {
    return data_root / "native_project_sources";
}

// The materials are checked against the packaged native configuration only
// when the request asks for some.
std::string compose_prusa_builtin(const nlohmann::json& request, const nlohmann::json& target,
                                  const std::filesystem::path& native_sources_directory) {
    // One catalog scan serves both the material check and the composition.
    detail::prusa::NativeCatalogScan catalog{native_sources_directory, std::nullopt};
    // A non-object request, or a missing or empty source_materials, skips the readiness check, and
    // composition goes ahead with no selection verified.
    if (request.is_object() && request.contains("source_materials") && !request.at("source_materials").empty()) {
        const nlohmann::json selection = detail::resolve_prusa_material_selection(request, target, catalog);
        // A selection that is not ready is raised as an error that carries the selection.
        if (!selection.at("ready").get<bool>()) {
            detail::throw_selection_not_ready(selection);
        }
    }
    return detail::dump_json(detail::prusa::compose_builtin(request, target, catalog));
}

// The body shared by both forms of compose_builtin_project_settings, once the
// documents are parsed.
std::string compose_builtin_documents(const nlohmann::json& request, const nlohmann::json& canonical,
                                      const nlohmann::json& target,
                                      const std::filesystem::path& native_sources_directory) {
    // Prusa targets branch off before the object check. For them the request is never checked to
    // be an object, and the canonical data is not used at all.
    if (detail::prusa::is_target(target)) {
        return compose_prusa_builtin(request, target, native_sources_directory);
    }
    if (!request.is_object() || !canonical.is_object() || !target.is_object()) {
        detail::throw_project_settings_error("built-in project source inputs must be JSON objects");
    }
    // false asks the resolver for a composed project rather than only the material selection.
    return detail::dump_json(
        detail::compose_builtin_native_source(request, canonical, target, native_sources_directory, false));
}

// Wraps a body so that JSON errors and file access errors get built-in source prefixes. The body's
// text result passes through unchanged.
template <typename Body>
std::string with_builtin_errors(Body&& body) {
    return detail::with_native_data_errors("invalid built-in project source JSON: ",
                                           "native project source file access failed: ", std::forward<Body>(body));
}

}  // namespace

std::string compose_builtin_project_settings(std::string_view request_json, std::string_view canonical_json,
                                             std::string_view target_json,
                                             const std::filesystem::path& native_sources_directory) {
    // All three texts are parsed inside the wrapper, so a malformed document is reported as
    // invalid built-in project source JSON.
    return with_builtin_errors([&] {
        const nlohmann::json request = detail::parse_json_text(request_json);
        const nlohmann::json canonical = detail::parse_json_text(canonical_json);
        const nlohmann::json target = detail::parse_json_text(target_json);
        return compose_builtin_documents(request, canonical, target, native_sources_directory);
    });
}

std::string detail::compose_builtin_project_settings(const nlohmann::json& request, std::string_view canonical_json,
                                                     const nlohmann::json& target,
                                                     const std::filesystem::path& native_sources_directory) {
    return with_builtin_errors([&] {
        return compose_builtin_documents(request, parse_json_text(canonical_json), target, native_sources_directory);
    });
}

std::string compose_builtin_project_settings(std::string_view request_json, const std::filesystem::path& data_root) {
    // This parse and the field lookups below run outside with_builtin_errors. Only the final call
    // is wrapped, so a bad request text or a missing field raises the library's own errors.
    const nlohmann::json request = detail::parse_json_text(request_json);
    const std::string application_version = request.at("application_version").get<std::string>();
    const std::string slicer_id = request.at("slicer_id").get<std::string>();
    const nlohmann::json target = detail::load_target_document(slicer_id, application_version, data_root);
    // The canonical data is kept as text here and is parsed inside the detail form's wrapper.
    const std::string canonical = detail::read_data_file(detail::resolve_data_path(data_root, canonical_data_file));
    return detail::compose_builtin_project_settings(request, canonical, target, native_sources_below(data_root));
}

std::string resolve_project_materials(std::string_view request_json, const std::filesystem::path& data_root) {
    // Unlike the compose entry points, the whole body is wrapped, and a selection that is not
    // ready is returned as JSON instead of raised.
    return detail::with_native_data_errors(
        "invalid material selection JSON: ", "native material selection file access failed: ", [&] {
            const nlohmann::json request = detail::parse_json_text(request_json);
            const std::string application_version =
                detail::data_required_text(request, "application_version", "material selection");
            const std::string slicer_id = detail::data_required_text(request, "slicer_id", "material selection");
            const nlohmann::json target = detail::load_target_document(slicer_id, application_version, data_root);
            const std::filesystem::path sources = native_sources_below(data_root);
            if (detail::prusa::is_target(target)) {
                detail::prusa::NativeCatalogScan catalog{sources, std::nullopt};
                return detail::dump_json(detail::resolve_prusa_material_selection(request, target, catalog));
            }
            // On this path the canonical data must load as a JSON object file, whereas the compose
            // path checks the parsed object only after the Prusa branch.
            const nlohmann::json canonical = detail::load_json_object_file(
                detail::resolve_data_path(data_root, canonical_data_file), "canonical data");
            // true makes the resolver return the material selection, ready or not, instead of a
            // project.
            return detail::dump_json(detail::compose_builtin_native_source(request, canonical, target, sources, true));
        });
}

}  // namespace vornix
