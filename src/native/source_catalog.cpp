/*
 * Lists the built-in native sources of one slicer version as compact JSON. PrusaSlicer requests
 * are served by the prusa catalog, for one accepted version only. Any other slicer filters the
 * source index by slicer id and version and builds one record per matching entry, reading each
 * entry's machine profile for its hardware settings. The public entry turns JSON and file system
 * errors into project settings errors with catalog prefixes.
 */
#include "native/source_catalog.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "data/data_files.hpp"
#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"
#include "native/native_error_conversion.hpp"
#include "native/native_source_index.hpp"
#include "prusa/native_catalog.hpp"

namespace vornix {
namespace {

using nlohmann::json;

// Only these machine profile settings are copied into a record's hardware settings.
constexpr std::array<const char*, 2> hardware_setting_keys = {"printer_model", "nozzle_diameter"};

// A machine profile that is not an object, or that lacks a key, yields fewer hardware settings
// rather than an error. The identity fields are required, while availability, default print
// profile and compatibility project fall back to an empty object, an empty name and null.
json catalog_source_record(const json& entry, detail::NativeDataContext& context) {
    const json& machine_profile = detail::resolve_native_profile(
        context, detail::data_required_text(entry, "machine_profile_path", "native source"));
    json hardware_settings = json::object();
    if (machine_profile.is_object()) {
        for (const char* key : hardware_setting_keys) {
            if (machine_profile.contains(key)) {
                hardware_settings[key] = machine_profile.at(key);
            }
        }
    }
    json record = {{"machine_uid", detail::data_required_text(entry, "machine_uid", "native source")}};
    record["nozzle_uid"] = detail::data_required_text(entry, "nozzle_uid", "native source");
    record["source_machine_profile_name"] =
        detail::data_required_text(entry, "source_machine_profile_name", "native source");
    record["availability"] = entry.value("availability", json::object());
    record["default_print_profile_name"] = entry.value("default_print_profile_name", std::string());
    record["compatibility_project"] = entry.value("compatibility_project", json());
    record["hardware_settings"] = std::move(hardware_settings);
    return record;
}

std::string list_sources(std::string_view slicer_id, std::string_view application_version,
                         const std::filesystem::path& native_sources_directory) {
    // Any other PrusaSlicer version is refused before the native index is opened.
    if (slicer_id == "PrusaSlicer") {
        if (application_version != "3.0.0-alpha12") {
            detail::throw_project_settings_error("unsupported PrusaSlicer version");
        }
        return detail::dump_json(detail::prusa::catalog(native_sources_directory));
    }
    detail::NativeDataContext context = detail::open_native_data(native_sources_directory);
    json sources = json::array();
    // Entries that are not objects, or whose slicer id or version differs, are skipped; when
    // nothing matches, the result carries an empty `sources` array, not an error.
    for (const auto& entry : context.source_index.at("sources")) {
        if (!entry.is_object() || detail::text_member_or_empty(entry, "slicer_id") != slicer_id ||
            detail::text_member_or_empty(entry, "application_version") != application_version) {
            continue;
        }
        sources.push_back(catalog_source_record(entry, context));
    }
    return detail::dump_json({{"schema_version", 1},
                              {"slicer_id", slicer_id},
                              {"application_version", application_version},
                              {"sources", std::move(sources)}});
}

}  // namespace

std::string native_project_source_catalog(std::string_view slicer_id, std::string_view application_version,
                                          const std::filesystem::path& native_sources_directory) {
    return detail::with_native_data_errors(
        "invalid native source catalog JSON: ", "native source catalog file access failed: ",
        [&] { return list_sources(slicer_id, application_version, native_sources_directory); });
}

}  // namespace vornix
