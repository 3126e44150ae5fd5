/*
 * Resolves a built-in native request into the settings, process, machine profile and material
 * selection that a project needs. It checks the request identity against the target, picks the
 * single matching source index entry and requires its machine to be available. The process comes
 * either from an exact native print profile or from a recorded compatibility project. After
 * machine and process settings are merged and a build plate is chosen, materials are selected,
 * with a fallback to the compatibility project's own filaments. A ready selection's profiles are
 * settled, and the resolution is returned as a selection or composed into a project.
 */
#include "native/builtin_source.hpp"

#include "composer/bindings.hpp"
#include "composer/slot_plan.hpp"
#include "data/canonical_identity.hpp"
#include "data/data_files.hpp"
#include "data/json_text.hpp"
#include "data/native_profiles.hpp"
#include "data/project_settings_error.hpp"
#include "native/build_plate_options.hpp"
#include "native/builtin_project.hpp"
#include "native/filament_options.hpp"
#include "native/filament_snapshot.hpp"
#include "native/material_selection.hpp"
#include "native/native_source_index.hpp"
#include "source_prep/compose_source_project.hpp"

namespace vornix::detail {
namespace {

// The value an availability entry must hold for its part to count as usable. Any other value, or a
// missing entry, means unavailable.
constexpr const char* available = "available";

// The identity texts of a built-in request, checked against the pinned target.
struct BuiltinIdentity {
    std::string slicer_id;
    std::string application_version;
    std::string machine_uid;
    std::string nozzle_uid;
};

BuiltinIdentity read_builtin_identity(const nlohmann::json& request, const nlohmann::json& target) {
    // A missing project_source reads as empty text and is rejected.
    if (request.value("project_source", std::string()) != "vornix_native") {
        throw_project_settings_error("a missing project_json requires project_source='vornix_native'");
    }
    BuiltinIdentity identity{data_required_text(request, "slicer_id", "request"),
                             data_required_text(request, "application_version", "request"),
                             data_required_text(request, "machine_uid", "request"),
                             data_required_text(request, "nozzle_uid", "request")};
    const nlohmann::json& contract = target.at("target_contract");
    // Slicer and version must both equal the pinned target contract. A missing contract field
    // reads as empty text.
    if (text_member_or_empty(contract, "slicer_id") != identity.slicer_id ||
        text_member_or_empty(contract, "application_version") != identity.application_version) {
        throw_project_settings_error("request slicer/version does not match the pinned target data");
    }
    return identity;
}

const nlohmann::json& unique_native_source(const nlohmann::json& source_index, const BuiltinIdentity& identity) {
    const auto sources = find_index_sources(source_index, identity.slicer_id, identity.application_version,
                                            identity.machine_uid, identity.nozzle_uid);
    // Zero matches and several matches both fail, and the four identity texts are given in the
    // message.
    if (sources.size() != 1) {
        throw_project_settings_error("no unique built-in native source for " + identity.slicer_id + " " +
                                     identity.application_version + " " + identity.machine_uid + " " +
                                     identity.nozzle_uid);
    }
    return sources.front();
}

const nlohmann::json& availability_of(const nlohmann::json& native_source) {
    const nlohmann::json& availability = native_source.at("availability");
    // After this call, later find and text lookups run on an object.
    availability.get_ref<const nlohmann::json::object_t&>();  // the library's type error unless an object
    return availability;
}

void check_machine_available(const nlohmann::json& availability, const std::string& machine_profile_name) {
    // Only machine='available' passes. The error gives the recorded reason, or a default text when
    // no reason is recorded.
    if (text_member_or_empty(availability, "machine") == available) {
        return;
    }
    const auto reason = availability.find("reason");
    throw_project_settings_error("built-in native machine source is unavailable for " + machine_profile_name + ": " +
                                 (reason == availability.end() ? std::string("exact native machine source missing")
                                                               : reason->get<std::string>()));
}

// True when the object holds at least one of the keys; an empty key list gives false.
bool holds_any(const nlohmann::json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (object.contains(key)) {
            return true;
        }
    }
    return false;
}

// Entries that are not objects are ignored. One named native filament is enough to make the
// filaments explicit.
bool names_native_filament(const nlohmann::json& source_materials) {
    for (const auto& material : source_materials) {
        if (material.is_object() && material.contains("native_filament_profile_name")) {
            return true;
        }
    }
    return false;
}

// Choice order: an explicit native_print_profile_name, then the source's non-empty
// default_print_profile_name, then the compatibility project's source profile name. With none of
// these, the request must name a profile.
std::string print_profile_name(const nlohmann::json& request, const nlohmann::json& native_source) {
    if (const auto named = request.find("native_print_profile_name"); named != request.end()) {
        // An explicit name that is not non-empty text fails instead of falling back to the
        // defaults.
        if (!named->is_string() || named->get_ref<const std::string&>().empty()) {
            throw_project_settings_error("native_print_profile_name must be non-empty text");
        }
        return named->get<std::string>();
    }
    const auto fallback = native_source.find("default_print_profile_name");
    // An unusable default, such as empty or non-text, is skipped without error, unlike an explicit
    // name.
    if (fallback != native_source.end() && fallback->is_string() && !fallback->get_ref<const std::string&>().empty()) {
        return fallback->get<std::string>();
    }
    if (const auto compatibility = native_source.find("compatibility_project"); compatibility != native_source.end()) {
        return data_required_text(*compatibility, "source_profile_name", "compatibility source");
    }
    throw_project_settings_error(
        "built-in source has no unique native default process; select exact native_print_profile_name from "
        "print_profile_options");
}

// The name must match one entry of the source's options array exactly. That option's path is then
// resolved through the context.
nlohmann::json resolve_exact_profile(NativeDataContext& context, const nlohmann::json& native_source,
                                     const char* options_key, const std::string& name, const std::string& label) {
    const nlohmann::json& option =
        find_exact_profile_option(data_required_array(native_source, options_key, "native source"), name, label);
    return resolve_native_profile(context, data_required_text(option, "path", label));
}

// The process of an unavailable native print profile: the recorded
// compatibility project, composed for the requested palette.
void resolve_compatibility_process(BuiltinSourceResolution& resolution, NativeDataContext& context,
                                   const BuiltinIdentity& identity, const nlohmann::json& source_materials) {
    const nlohmann::json& compatibility = resolution.native_source.at("compatibility_project");
    // The requested process must be the one the compatibility project records, so a different
    // explicit name fails here.
    if (data_required_text(compatibility, "source_profile_name", "compatibility source") !=
        resolution.print_profile_name) {
        throw_project_settings_error("requested process does not match the recorded compatibility source");
    }
    const nlohmann::json& document =
        cached_native_profile(context, data_required_text(compatibility, "path", "compatibility source"));
    // Provenance is taken from the cached document's source member and kept on the resolution for
    // the output's process_source and material_source.
    resolution.compatibility_provenance = document.at("source");
    const nlohmann::json& provenance = resolution.compatibility_provenance;
    for (const char* key : {"source_slicer_id", "source_application_version", "source_profile_name"}) {
        // Each of the three keys must be equal in the index entry and in the provenance. The null
        // default makes a key that is missing on both sides count as equal.
        if (compatibility.value(key, nlohmann::json()) != provenance.value(key, nlohmann::json())) {
            throw_project_settings_error("compatibility provenance differs from source index");
        }
    }
    // Hardware identity is compared as JSON text values, so a missing or non-text member fails.
    if (provenance.value("machine_uid", nlohmann::json()) != nlohmann::json(identity.machine_uid) ||
        provenance.value("nozzle_uid", nlohmann::json()) != nlohmann::json(identity.nozzle_uid)) {
        throw_project_settings_error("compatibility source hardware identity differs from selected native source");
    }
    // The project is recomposed for the requested palette in compact slot mode, keeping its own
    // material settings.
    const nlohmann::json palette_request = {{"source_materials", source_materials},
                                            {"filament_slot_mode", "compact"},
                                            {"preserve_source_material_settings", true}};
    resolution.process_document =
        compose_source_project(document.at("project_settings"), palette_request, resolution.target);
    resolution.compatibility = true;
}

// Machine and process settings merged; on the compatibility path the machine
// profile wins, otherwise the process does.
void merge_settings(BuiltinSourceResolution& resolution) {
    // The order of the two copies decides the winner on shared keys. The flag is true only for the
    // machine profile.
    if (resolution.compatibility) {
        copy_profile_settings(resolution.settings, resolution.process_document, false);
        copy_profile_settings(resolution.settings, resolution.machine_profile, true);
    } else {
        copy_profile_settings(resolution.settings, resolution.machine_profile, true);
        copy_profile_settings(resolution.settings, resolution.process_document, false);
    }
}

nlohmann::json selected_build_plate(nlohmann::json& settings, const nlohmann::json& request,
                                    const nlohmann::json& target) {
    const auto defaults = target.find("native_project_defaults");
    // The target's default bed type is written into the settings only when they lack one and the
    // defaults are an object. Here a non-object defaults entry is ignored, whereas base_project
    // rejects it.
    if (!settings.contains("curr_bed_type") && defaults != target.end() && defaults->is_object()) {
        if (const auto bed = defaults->find("curr_bed_type"); bed != defaults->end()) {
            settings["curr_bed_type"] = *bed;
        }
    }
    // The settings are changed in place before resolve_source_plate reads them.
    return resolve_source_plate(settings, request, target);
}

// at throws if the selection has no ready member, and get throws a type error for a non-boolean
// value.
bool selection_ready(const nlohmann::json& selection) { return selection.at("ready").get<bool>(); }

// The materials of the compatibility project itself, selected among its own
// filament profiles.
nlohmann::json retained_selection(const BuiltinSourceResolution& resolution, const nlohmann::json& source_materials,
                                  const nlohmann::json& build_plate, const nlohmann::json& build_plates) {
    const nlohmann::json& process = resolution.process_document;
    // The compatibility project must hold one filament profile name and one type for each
    // requested material.
    const nlohmann::json& identities = data_required_array(process, "filament_settings_id", "retained material source");
    const nlohmann::json& types = data_required_array(process, "filament_type", "retained material source");
    if (identities.size() != source_materials.size() || types.size() != source_materials.size()) {
        throw_project_settings_error("retained material source slots differ from the selected palette");
    }
    // A copy of the index entry with the project's own filament names as defaults.
    // resolution.native_source stays unchanged.
    nlohmann::json retained_source = resolution.native_source;
    retained_source["default_filament_profile_names"] = identities;
    // Options come from the compatibility project rather than from the native catalog.
    const nlohmann::json options = collect_retained_filament_options(process, resolution.target, build_plates);
    return resolve_native_material_selection(resolution.request, retained_source, resolution.target,
                                             source_materials, build_plate, options, build_plates);
}

void add_incompatible_settings_issue(nlohmann::json& selection, const nlohmann::json& build_plate,
                                     const std::string& reason) {
    // The issue concerns the whole selection, so it has a null material index, an empty name and
    // type, and names only the build plate.
    nlohmann::json issue = {{"code", "native_material_settings_incompatible"},
                              {"material_index", nullptr},
                             {"material_name", ""},
                             {"material_type", ""},
                             {"build_plate_uid", build_plate.at("build_plate_uid")},
                             {"message", "Selected native filament profiles cannot be combined: " + reason +
                         ". Select profiles with compatible shared settings or provide an exported native project "
                         "configuration for these materials."}};
    // A not-ready mark makes compose_builtin_native_source raise this selection, or return it when
    // only materials are asked for.
    selection["ready"] = false;
    selection["issues"].push_back(std::move(issue));
}

// The profile names of a ready selection and, for native profiles, their
// snapshot; profiles that cannot be combined make the selection not ready.
void settle_filament_profiles(BuiltinSourceResolution& resolution, NativeDataContext& context,
                              const nlohmann::json& build_plate) {
    // Retained profiles only record the compatibility project's names. No snapshot is built, so
    // snapshot_settings stays empty.
    if (resolution.retained) {
        for (const auto& name : resolution.process_document.at("filament_settings_id")) {
            resolution.filament_profile_names.push_back(name.get<std::string>());
        }
        return;
    }
    std::vector<nlohmann::json> profiles;
    // Each selected name is resolved against filament_profile_options in slot order, so profiles
    // and names stay index-aligned.
    for (const auto& material : resolution.material_selection.at("materials")) {
        const std::string name = material.at("selected_profile_name").get<std::string>();
        profiles.push_back(resolve_exact_profile(context, resolution.native_source, "filament_profile_options", name,
                                                 "native material source"));
        resolution.filament_profile_names.push_back(name);
    }
    // Only ProjectSettingsError is turned into an issue. Other errors, and failures while
    // resolving the profiles above, still propagate.
    try {
        resolution.snapshot_settings = compose_native_filament_snapshot(
            profiles, resolution.filament_profile_names, resolution.target, resolution.variant_groups);
    } catch (const ProjectSettingsError& error) {
        add_incompatible_settings_issue(resolution.material_selection, build_plate, error.what());
    }
}

}  // namespace

nlohmann::json compose_builtin_native_source(const nlohmann::json& request, const nlohmann::json& canonical,
                                             const nlohmann::json& target,
                                             const std::filesystem::path& native_sources_directory,
                                             bool materials_only) {
    // Identity is read first, so an identity or target mismatch fails before any native data is
    // opened.
    const BuiltinIdentity identity = read_builtin_identity(request, target);
    NativeDataContext context = open_native_data(native_sources_directory);
    BuiltinSourceResolution resolution{.request = request, .canonical = canonical, .target = target};
    resolution.native_source = unique_native_source(context.source_index, identity);
    const nlohmann::json& source = resolution.native_source;
    const std::string machine_profile_name =
        data_required_text(source, "source_machine_profile_name", "built-in native source");
    // Called for its checks only; nothing from it is kept here.
    resolve_canonical_identity(canonical, target, identity.slicer_id, identity.application_version,
                               identity.machine_uid, identity.nozzle_uid, machine_profile_name);
    const nlohmann::json& availability = availability_of(source);
    check_machine_available(availability, machine_profile_name);

    const nlohmann::json& source_materials = data_required_array(request, "source_materials", "built-in request");
    if (source_materials.empty()) {
        throw_project_settings_error("source_materials must contain at least one selected material");
    }
    check_filament_slot_bound(source_materials, "source_materials");
    // Filaments count as explicit when any material names a native filament profile, or when the
    // request carries any of the three filament keys.
    const bool explicit_filaments = names_native_filament(source_materials) ||
                                    holds_any(request, {"native_filament_profile_names", "material_uid", "material_uids"});

    resolution.print_profile_name = print_profile_name(request, source);
    // The compatibility path needs both an unavailable process and a recorded compatibility
    // project. Otherwise the chosen print profile must exist exactly in print_profile_options,
    // even if its process is marked unavailable.
    if (text_member_or_empty(availability, "process") != available && source.contains("compatibility_project")) {
        // Materials are retained from the compatibility project from the start when native
        // materials are unavailable and the caller chose none explicitly.
        resolution.retained = text_member_or_empty(availability, "material") != available && !explicit_filaments;
        resolve_compatibility_process(resolution, context, identity, source_materials);
    } else {
        resolution.process_document = resolve_exact_profile(context, source, "print_profile_options",
                                                            resolution.print_profile_name, "native process source");
    }
    // The machine profile is loaded after the process because merge_settings needs both.
    resolution.machine_profile =
        resolve_native_profile(context, data_required_text(source, "machine_profile_path", "native source"));
    merge_settings(resolution);

    // This call may write curr_bed_type into the merged settings before the plate is chosen.
    const nlohmann::json build_plate = selected_build_plate(resolution.settings, request, target);
    const nlohmann::json build_plates = build_plate_options(canonical, target, identity.machine_uid);
    const nlohmann::json filament_options =
        collect_filament_options(source, target, build_plates, build_plate, context, machine_profile_name);
    // The first selection is always made against the native catalog options.
    resolution.material_selection = resolve_native_material_selection(
        request, source, target, source_materials, build_plate, filament_options, build_plates);

    // Retained materials replace the native selection outright. On the compatibility path, a
    // native selection that is not ready is replaced only when the retained one is ready, and
    // retained then becomes true.
    if (resolution.retained || (resolution.compatibility && !selection_ready(resolution.material_selection))) {
        nlohmann::json retained = retained_selection(resolution, source_materials, build_plate, build_plates);
        if (resolution.retained || selection_ready(retained)) {
            resolution.material_selection = std::move(retained);
            resolution.retained = true;
        }
    }
    // Profiles are settled only for a ready selection, and settling can still turn it not ready.
    if (selection_ready(resolution.material_selection)) {
        settle_filament_profiles(resolution, context, build_plate);
    }
    // The materials-only form returns the selection, ready or not, before any project is composed.
    if (materials_only) {
        return std::move(resolution.material_selection);
    }
    if (!selection_ready(resolution.material_selection)) {
        throw_selection_not_ready(resolution.material_selection);
    }
    return compose_builtin_project(resolution);
}

}  // namespace vornix::detail
