/*
 * Lists the native choices of one slicer version, machine and nozzle as compact JSON. The public
 * entry runs list_options inside with_native_data_errors, so JSON library and file system errors
 * leave as project settings errors with options prefixes. list_options sends PrusaSlicer-style
 * targets to the prusa options path; any other target goes through the native source index, which
 * must give exactly one source for the machine and nozzle. For that source it checks canonical
 * identity, then gathers build plates, print profile records and filament options into one result.
 * print_profile_record resolves print profile files through the shared data context.
 */
#include "native/native_options.hpp"

#include <nlohmann/json.hpp>

#include "composer/bindings.hpp"
#include "data/canonical_identity.hpp"
#include "data/data_files.hpp"
#include "data/json_text.hpp"
#include "data/native_profiles.hpp"
#include "data/project_settings_error.hpp"
#include "data/target_catalog.hpp"
#include "native/build_plate_options.hpp"
#include "native/filament_options.hpp"
#include "native/native_error_conversion.hpp"
#include "native/native_source_index.hpp"
#include "prusa/dialect.hpp"
#include "prusa/native_options.hpp"

namespace vornix {
namespace {

using nlohmann::json;

// An option without `path` is reported unavailable with its own reason, or a default reason when
// it gives none, and is never resolved; with a path, `layer_height` is copied only when the
// resolved profile is an object that has it.
json print_profile_record(const json& option, detail::NativeDataContext& context) {
    json record = {{"name", option.at("name")}, {"available", option.contains("path")}};
    if (!option.contains("path")) {
        const auto reason = option.find("unavailable_reason");
        record["unavailable_reason"] =
            reason == option.end() ? "native profile file is unavailable" : reason->get<std::string>();
        return record;
    }
    const json& profile =
        detail::resolve_native_profile(context, detail::data_required_text(option, "path", "native process"));
    if (profile.is_object() && profile.contains("layer_height")) {
        record["layer_height"] = profile.at("layer_height");
    }
    return record;
}

std::string list_options(std::string_view request_json, const std::filesystem::path& data_root) {
    const json request = detail::parse_json_text(request_json);
    if (!request.is_object()) {
        detail::throw_project_settings_error("options request must be a JSON object");
    }
    const std::string slicer_id = detail::data_required_text(request, "slicer_id", "options request");
    const std::string application_version = detail::data_required_text(request, "application_version", "options request");
    const std::string machine_uid = detail::data_required_text(request, "machine_uid", "options request");
    const std::string nozzle_uid = detail::data_required_text(request, "nozzle_uid", "options request");
    const json target = detail::load_target_document(slicer_id, application_version, data_root);
    // Prusa targets use neither the canonical data nor the source index; their options come from a
    // catalog scan of the native sources directory.
    if (detail::prusa::is_target(target)) {
        detail::prusa::NativeCatalogScan catalog{data_root / "native_project_sources", std::nullopt};
        return detail::dump_json(detail::prusa::options(request, target, catalog));
    }

    const json canonical = detail::load_json_object_file(
        detail::resolve_data_path(data_root, "translations/canonical.json"), "canonical data");
    detail::NativeDataContext context = detail::open_native_data(data_root / "native_project_sources");
    const auto sources =
        detail::find_index_sources(context.source_index, slicer_id, application_version, machine_uid, nozzle_uid);
    // Zero matches and several matches are both refused, so the rest of the listing always works
    // on one source.
    if (sources.size() != 1) {
        detail::throw_project_settings_error("no unique native source for requested machine/nozzle");
    }
    const json& source = sources.front();
    const std::string machine_profile_name =
        detail::data_required_text(source, "source_machine_profile_name", "native source");
    // Runs before any plate or profile is gathered, so a failure here stops the listing early.
    detail::resolve_canonical_identity(canonical, target, slicer_id, application_version, machine_uid, nozzle_uid,
                                       machine_profile_name);
    const json build_plates = detail::build_plate_options(canonical, target, machine_uid);

    json selected_build_plate = nullptr;
    // A requested plate must be among the plates offered for this target and machine; it is then
    // resolved with an empty object in place of a source. Without a requested plate,
    // `selected_build_plate` stays null when passed to collect_filament_options.
    if (request.contains("build_plate_uid")) {
        const std::string build_plate_uid = detail::data_required_text(request, "build_plate_uid", "options request");
        if (!detail::plates_contain_uid(build_plates, build_plate_uid)) {
            detail::throw_project_settings_error("build_plate_uid is not supported by the requested target/machine");
        }
        selected_build_plate = detail::resolve_source_plate(json::object(), request, target);
    }

    // Records keep the order of the source's print profile options.
    json print_profiles = json::array();
    for (const auto& option : detail::data_required_array(source, "print_profile_options", "native source")) {
        print_profiles.push_back(print_profile_record(option, context));
    }
    json filament_profiles = detail::collect_filament_options(source, target, build_plates, selected_build_plate,
                                                              context, machine_profile_name);

    // Missing default names fall back to an empty text and an empty array, while `availability`
    // and `process_settings_contract` use `at`, whose failure is a JSON library error and so
    // becomes an invalid options JSON error.
    json result = {
        {"schema_version", 1},
        {"slicer_id", slicer_id},
        {"application_version", application_version},
        {"machine_uid", machine_uid},
        {"nozzle_uid", nozzle_uid},
        {"source_machine_profile_name", machine_profile_name},
        {"availability", source.at("availability")},
        {"process_settings_contract", target.at("process_settings_contract")},
        {"build_plates", build_plates},
        {"print_profiles", std::move(print_profiles)},
        {"filament_profiles", std::move(filament_profiles)},
        {"default_print_profile_name", source.value("default_print_profile_name", std::string())},
        {"default_filament_profile_names", source.value("default_filament_profile_names", json::array())},
    };
    // Only three fields of the compatibility project are copied, under `compatibility_source`;
    // each of them is required once the project is present.
    if (source.contains("compatibility_project")) {
        const json& project = source.at("compatibility_project");
        result["compatibility_source"] = {
            {"source_slicer_id", project.at("source_slicer_id")},
            {"source_application_version", project.at("source_application_version")},
            {"source_profile_name", project.at("source_profile_name")},
        };
    }
    return detail::dump_json(result);
}

}  // namespace

// Errors raised as project settings errors pass through unchanged.
std::string native_project_options(std::string_view request_json, const std::filesystem::path& data_root) {
    return detail::with_native_data_errors("invalid native options JSON: ", "native options file access failed: ",
                                           [&] { return list_options(request_json, data_root); });
}

}  // namespace vornix
