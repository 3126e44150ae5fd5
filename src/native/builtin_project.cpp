/*
 * Turns a resolved built-in native source into a composed project. The resolution's merged
 * settings and filament snapshot become a base project that is named after the native presets and
 * completed as a project template. The request is rewritten into the preserve-source modes. Both
 * are matched to their reparsed form, together with the canonical and target documents, before
 * compose_project_settings runs. The result then gains material provenance, and also process
 * provenance on the compatibility path.
 */
#include "native/builtin_project.hpp"

#include <optional>

#include "composer/compose.hpp"
#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"
#include "native/variant_mapping.hpp"
#include "templates/project_template.hpp"

namespace vornix::detail {
namespace {

// The settings with the filament snapshot laid over them, checked against the
// machine's hardware and named as a project of the native presets.
nlohmann::json base_project(const BuiltinSourceResolution& resolution) {
    nlohmann::json base = resolution.settings;
    // update overwrites existing keys, so snapshot values win over the merged machine and process
    // settings for every key they share.
    base.update(resolution.snapshot_settings);
    const nlohmann::json& machine = resolution.machine_profile;
    for (const char* key : {"printer_model", "nozzle_diameter"}) {
        // Both sides must hold the key with equal JSON values. A key missing on either side, or a
        // machine profile that is not an object, counts as a conflict.
        if (!machine.is_object() || !machine.contains(key) || !base.contains(key) || machine.at(key) != base.at(key)) {
            throw_project_settings_error("selected process/material source conflicts with native hardware at '" +
                                         std::string(key) + "'");
        }
    }
    base["name"] = "project_settings";
    base["from"] = "project";

    const nlohmann::json& process = resolution.process_document;
    const nlohmann::json& contract = resolution.target.at("target_contract");
    // A compatibility process keeps its own version. Otherwise the target's saved project format
    // version is used, and when neither exists the merged version stays.
    if (resolution.compatibility && process.contains("version")) {
        base["version"] = process.at("version");
    } else if (contract.contains("saved_project_format_version")) {
        base["version"] = contract.at("saved_project_format_version");
    }

    const nlohmann::json machine_name = resolution.native_source.at("source_machine_profile_name");
    const nlohmann::json filament_names = resolution.filament_profile_names;
    base["printer_settings_id"] = machine_name;
    base["print_settings_id"] = resolution.print_profile_name;
    base["filament_settings_id"] = filament_names;
    base["default_print_profile"] = resolution.print_profile_name;
    base["default_filament_profile"] = filament_names;
    base["print_compatible_printers"] = nlohmann::json::array({machine_name});
    // Preset metadata keys are dropped from the base. Erasing an absent key leaves the object
    // unchanged.
    for (const char* key :
         {"type", "instantiation", "inherits", "include", "setting_id", "compatible_printers", "compatible_prints"}) {
        base.erase(key);
    }

    // Target defaults are validated whenever they are present, even when the base already holds
    // curr_bed_type (selected_build_plate may have set it). They are applied only when the base
    // lacks the key.
    if (const auto defaults = resolution.target.find("native_project_defaults");
        defaults != resolution.target.end()) {
        if (!defaults->is_object()) {
            throw_project_settings_error("target-version native project defaults must be an object");
        }
        if (const auto bed = defaults->find("curr_bed_type"); bed != defaults->end()) {
            if (!bed->is_string() || bed->get_ref<const std::string&>().empty()) {
                throw_project_settings_error(
                    "target-version native project default curr_bed_type must be non-empty text");
            }
            if (!base.contains("curr_bed_type")) {
                base["curr_bed_type"] = *bed;
            }
        }
    }
    return base;
}

// The built-in request as a project settings request that preserves the base
// project and its selected native materials.
nlohmann::json preserving_request(const nlohmann::json& builtin_request) {
    nlohmann::json request = builtin_request;
    // Only OrcaSlicer requests get precise_outer_wall defaulted to "0" inside process_settings,
    // and only when neither the top level nor process_settings already sets it.
    if (request.at("slicer_id") == "OrcaSlicer") {
        // A missing process_settings starts as an empty object. A present value that is not an
        // object is rejected.
        nlohmann::json process_settings = request.value("process_settings", nlohmann::json::object());
        if (!process_settings.is_object()) {
            throw_project_settings_error("request.process_settings must be an object");
        }
        if (!request.contains("precise_outer_wall") && !process_settings.contains("precise_outer_wall")) {
            process_settings["precise_outer_wall"] = "0";
        }
        request["process_settings"] = std::move(process_settings);
    }
    // The built-in selection keys are removed before the request reaches the composer.
    for (const char* key :
         {"project_source", "native_print_profile_name", "native_filament_profile_names", "material_uid", "material_uids"}) {
        request.erase(key);
    }
    // A key the caller already set must equal the required value, or else it is set here. For
    // example, hardware_mode='replace' fails, while a missing hardware_mode becomes
    // 'preserve_source'.
    const auto require = [&request](const char* key, const nlohmann::json& value, const char* message) {
        if (const auto given = request.find(key); given != request.end() && *given != value) {
            throw_project_settings_error(message);
        }
        request[key] = value;
    };
    require("hardware_mode", "preserve_source", "built-in native sources require hardware_mode='preserve_source'");
    require("material_mode", "preserve_template", "built-in native sources require material_mode='preserve_template'");
    require("preserve_source_material_settings", true,
            "built-in native sources preserve the explicitly selected native material settings");
    return request;
}

nlohmann::json material_source(const BuiltinSourceResolution& resolution) {
    nlohmann::json source;
    // Retained materials come from the compatibility project, so its provenance is reused.
    // Otherwise the request's slicer and version are named as the source.
    if (resolution.retained) {
        source = resolution.compatibility_provenance;
    } else {
        source = {{"source_slicer_id", resolution.request.at("slicer_id")},
                  {"source_application_version", resolution.request.at("application_version")}};
    }
    source["filament_settings_id"] = resolution.filament_profile_names;
    return source;
}

// The document as its text would parse again: itself, or else its copy, made
// to match, in `copy`.
const nlohmann::json& as_reparsed(const nlohmann::json& document, nlohmann::json& copy) {
    // The original is returned untouched when it already matches its reparsed form, so a copy is
    // made only when needed. The returned reference may point into copy, which must outlive its
    // use.
    if (!differs_from_reparsed(document)) {
        return document;
    }
    copy = document;
    match_reparsed(copy);
    return copy;
}

}  // namespace

nlohmann::json compose_builtin_project(const BuiltinSourceResolution& resolution) {
    // The base is completed with no override and an empty object, then matched to its reparsed
    // form before composing.
    nlohmann::json base = assemble_project_template(base_project(resolution), std::nullopt, nlohmann::json::object());
    match_reparsed(base);
    nlohmann::json request = preserving_request(resolution.request);
    match_reparsed(request);
    // These copies must stay in scope until compose_project_settings returns, because as_reparsed
    // may return references to them.
    nlohmann::json canonical_copy;
    nlohmann::json target_copy;
    nlohmann::json result =
        compose_project_settings(std::move(base), std::move(request), as_reparsed(resolution.canonical, canonical_copy),
                                 as_reparsed(resolution.target, target_copy));
    // The variant mapping is checked only for filament profiles chosen from the native catalog,
    // not for those retained from a compatibility project.
    if (!resolution.retained) {
        check_native_variant_mapping(result, resolution.filament_profile_names, resolution.variant_groups);
    }
    if (resolution.compatibility) {
        result["process_source"] = resolution.compatibility_provenance;
    }
    result["material_source"] = material_source(resolution);
    return result;
}

}  // namespace vornix::detail
