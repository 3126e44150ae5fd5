/*
 * Turns a native PrusaSlicer 3 project and a caller request into a compose result. compose first
 * checks the request against the target, normalizes the project and merges further sources. It
 * then checks the first config container's presets, hardware, modes and sheet before any change.
 * Next it writes process overrides, the material palette, the wipe tower and the preset name into
 * the project, and finally packs the project as text with a summary of its effective settings.
 * compose_builtin feeds compose the catalog configuration of the requested machine and nozzle,
 * read through the caller's NativeCatalogScan, and records the source's default presets.
 */
#include "prusa/native_composer.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>

#include "data/json_text.hpp"
#include "prusa/dialect.hpp"
#include "prusa/hardware_identity.hpp"
#include "prusa/material_palette.hpp"
#include "prusa/native_catalog.hpp"
#include "prusa/native_numbers.hpp"
#include "prusa/native_options.hpp"
#include "prusa/native_overrides.hpp"
#include "prusa/native_project.hpp"
#include "prusa/project_summary.hpp"
#include "prusa/source_merge.hpp"
#include "prusa/tower_patch.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail::prusa {
namespace {

using nlohmann::json;

// Written into process_source and material_source by compose_builtin; options() writes the same
// two texts as literals.
constexpr const char* slicer_id = "PrusaSlicer";
constexpr const char* application_version = "3.0.0-alpha12";

// The request members the dialect reads or accepts itself; every other member
// is a process override.
const std::set<std::string, std::less<>>& dialect_request_keys() {
    // Built once, on the first call. Any request member missing here goes to
    // apply_native_process_overrides, which fails when the process settings contract has no field
    // for it. A new dialect member must therefore be added here, or requests using it are rejected
    // as unsupported overrides.
    static const std::set<std::string, std::less<>> keys = {
        "slicer_id",          "application_version",
        "project_source",     "machine_uid",
        "nozzle_uid",         "build_plate_uid",
        "hardware_mode",      "material_mode",
        "filament_slot_mode", "filament_multi_colour",
        "preserve_source_material_settings",
        "source_materials",   "filament_colour",
        "filament_source_slots",
        "source_slot_colours",
        "process_settings",   "native_print_profile_name",
        "native_filament_profile_names",
        "merge_sources",      "project_preset_name",
        "enable_prime_tower", "prime_tower_width",
        "wipe_tower_x",       "wipe_tower_y",
        "wipe_tower_rotation_angle",
        "source_profile",     "consumer_type",
    };
    return keys;
}

// An empty identity in the request selects nothing and is not compared.
const std::string* selected_identity(const json& request, const char* key) {
    const auto member = request.find(key);
    if (member == request.end()) {
        return nullptr;
    }
    // get_ref throws the library's type error when the member is not a string, so a non-text
    // identity fails instead of being skipped.
    const std::string& text = member->get_ref<const std::string&>();
    return text.empty() ? nullptr : &text;
}

void check_hardware_selection(const json& request, const json& hw_config) {
    if (const std::string* machine = selected_identity(request, "machine_uid")) {
        if (*machine != machine_identity(hw_config)) {
            throw_prusa_settings_error("selected machine differs from source hardware");
        }
    }
    if (const std::string* nozzle = selected_identity(request, "nozzle_uid")) {
        // Each tool from 0 to tool_count - 1 is looked up under its decimal key and must match the
        // selected nozzle; one differing tool fails, and a tool_count of 0 checks nothing.
        const std::uint64_t tool_count = native_count(hw_config.at("tool_count"));
        const json& tools = hw_config.at("tools");
        for (std::uint64_t tool = 0; tool < tool_count; ++tool) {
            if (*nozzle != nozzle_identity(tools.at(std::to_string(tool)))) {
                throw_prusa_settings_error("selected nozzle differs from source hardware");
            }
        }
    }
}

// A member of another JSON type fails like a text that is not allowed.
bool present_and_not_among(const json& request, const char* key, std::initializer_list<const char*> allowed) {
    const auto member = request.find(key);
    if (member == request.end()) {
        return false;
    }
    for (const char* value : allowed) {
        // The comparison is by JSON value, so only a string equal to an allowed text passes; a
        // number, null or object never equals a const char* here.
        if (*member == value) {
            return false;
        }
    }
    return true;
}

void check_modes(const json& request) {
    if (present_and_not_among(request, "material_mode", {"preserve_template"})) {
        throw_prusa_settings_error("Prusa 3 requires preserve_template material mode");
    }
    if (present_and_not_among(request, "hardware_mode", {"preserve_template", "preserve_source", "auto"})) {
        throw_prusa_settings_error("Prusa 3 requires preserved native hardware");
    }
    if (present_and_not_among(request, "filament_slot_mode", {"preserve_template", "preserve", "auto"})) {
        throw_prusa_settings_error("Prusa 3 preserves native hardware slot capacity; slot compaction is not supported");
    }
    // Multi-colour data is accepted only as a copy of filament_colour: with no filament_colour,
    // only an empty array passes.
    if (request.contains("filament_multi_colour")) {
        const json colours = request.contains("filament_colour") ? request.at("filament_colour") : json::array();
        if (request.at("filament_multi_colour") != colours) {
            throw_prusa_settings_error("Prusa 3 multi-colour filament metadata is not supported");
        }
    }
    // Only a member equal to the JSON true passes; the text "true" fails.
    if (request.contains("preserve_source_material_settings") &&
        request.at("preserve_source_material_settings") != true) {
        throw_prusa_settings_error(
            "Prusa 3 preserves native material settings; replace them through explicit native_settings");
    }
    if (present_and_not_among(request, "project_source", {"vornix_native"})) {
        throw_prusa_settings_error("unsupported built-in source mode");
    }
}

void check_sheet_selection(const json& request, const json& hw_config) {
    const json& sheet = hw_config.at("sheet");
    if (const std::string* plate = selected_identity(request, "build_plate_uid")) {
        // Uses the same "prusa-sheet:" form as build_plate in native_options, so a uid taken from
        // options() matches: a sheet of type T needs "prusa-sheet:T".
        if (*plate != "prusa-sheet:" + sheet.at("type").get<std::string>()) {
            throw_prusa_settings_error("sheet selection differs from native config; export the selected sheet's config");
        }
    }
}

void apply_process_overrides(json& configuration, const json& request, const json& target) {
    // One written object serves both loops, so a top-level key and a process_settings key that
    // reach the same native field must carry equal values.
    json written = json::object();
    const NativeOverrideContext context{target, written, configuration};
    const auto& keys = dialect_request_keys();
    for (const auto& [key, value] : request.items()) {
        if (!keys.contains(key)) {
            apply_native_process_overrides(context, key, value);
        }
    }
    if (request.contains("process_settings")) {
        // process_settings entries are applied after the top-level members; get_ref throws when
        // process_settings is not an object.
        for (const auto& [key, value] : request.at("process_settings").get_ref<const json::object_t&>()) {
            apply_native_process_overrides(context, key, value);
        }
    }
}

// The tower position falls back to where the project has its tower now.
double tower_coordinate(const json& request, const json& summary, const char* key) {
    if (request.contains(key)) {
        return native_numeric_value(request.at(key));
    }
    // Order of fallback: the request member, then the summary's current value, then 15.0.
    return summary.contains(key) ? native_numeric_value(summary.at(key)) : 15.0;
}

void apply_tower_settings(json& project, const json& request) {
    json settings = json::object();
    if (request.contains("enable_prime_tower")) {
        settings["enabled"] = validate_native_override(request.at("enable_prime_tower"), {{"type", "Bool"}});
    }
    if (request.contains("prime_tower_width")) {
        settings["width_mm"] = native_numeric_value(request.at("prime_tower_width"));
    }
    // Either coordinate triggers a full position for plate 0, and the one not given is read from
    // the summary of the project before the patch. For example, only wipe_tower_x = 100 with the
    // tower at (15, 40) gives (100, 40).
    if (request.contains("wipe_tower_x") || request.contains("wipe_tower_y")) {
        const json current = summary(project);
        settings["positions"] = json::array({{{"plate_index", 0},
                                              {"x_mm", tower_coordinate(request, current, "wipe_tower_x")},
                                              {"y_mm", tower_coordinate(request, current, "wipe_tower_y")}}});
    }
    if (request.contains("wipe_tower_rotation_angle")) {
        settings["rotation_deg"] = native_numeric_value(request.at("wipe_tower_rotation_angle"));
    }
    // patch_tower runs only when some tower member was given, and its result replaces the whole
    // project document.
    if (!settings.empty()) {
        project = patch_tower(std::move(project), settings);
    }
}

json compose_result(const json& project) {
    json effective = summary(project);
    // Slots are not compacted, so each source slot maps to itself: three filament ids give
    // output_slot_count 3 and source_to_output [0, 1, 2].
    const std::size_t slot_count = effective.at("filament_settings_id").size();
    json source_to_output = json::array();
    for (std::size_t slot = 0; slot < slot_count; ++slot) {
        source_to_output.push_back(slot);
    }
    const json& bed_type = effective.at("curr_bed_type");
    json result = json::object();
    result["project_settings_json"] = dump_json(project);
    result["metadata_defaults"] = {{"identify_id", 1},
                                   {"plate_value", bed_type},
                                   {"sidecar_bed_value", bed_type},
                                   {"plate_summary", false},
                                   {"geometry_layout", "core"}};
    result["slot_projection"] = {{"output_slot_count", slot_count}, {"source_to_output", std::move(source_to_output)}};
    result["wipe_tower_dialect"] = {{"project_format", "prusa3"}};
    result["build_item_properties"] = json::object();
    result["effective_settings"] = std::move(effective);
    return result;
}

}  // namespace

json compose(json project, const json& request, const json& target) {
    check_request_matches_target(request, target);
    project = normalized_project(std::move(project));
    // Sources are merged into the normalized project before the container below is looked up, and
    // the members the merge returns are kept for the result.
    const json merge = request.contains("merge_sources") ? merge_native_sources(project, request, target)
                                                          : json::object();
    if (request.contains("material_uids") || request.contains("material_uid")) {
        throw_prusa_settings_error("use a native material config or per-slot native_settings for Prusa 3");
    }

    // container and hw_config are references into project; the checks see the hardware as it stood
    // before any override is written.
    json& container = project.at("config_containers").at(0);
    check_native_preset_selection(container, request);
    const json& hw_config = container.at("preset").at("hw_config");
    check_hardware_selection(request, hw_config);
    check_modes(request);
    check_sheet_selection(request, hw_config);

    apply_process_overrides(container.at("configuration"), request, target);
    apply_native_material_palette(project, request, target);
    apply_tower_settings(project, request);
    // The container is looked up again instead of reusing container: apply_tower_settings may
    // assign a new document to project, after which that reference no longer points into it.
    project_settings_internal::apply_project_preset_name(
        project.at("config_containers").at(0).at("preset").at("print"), "name", request);

    json result = compose_result(project);
    // Members of the merge result overwrite result members of the same name.
    for (const auto& [key, value] : merge.items()) {
        result[key] = value;
    }
    return result;
}

json compose_builtin(const json& request, const json& target, NativeCatalogScan& catalog_scan) {
    // The catalog is read on the scan's first look-up and kept in it, so source, a reference into
    // it, stays valid for this call.
    const json& catalog = scanned_native_catalog(catalog_scan);
    const json& source = select_native_source(catalog, request);
    json result = compose(native_source_configuration(catalog, source), request, target);
    result["process_source"] = {{"source_slicer_id", slicer_id},
                                {"source_application_version", application_version},
                                {"source_profile_name", source.at("default_print_profile_name")}};
    result["material_source"] = {{"source_slicer_id", slicer_id},
                                 {"source_application_version", application_version},
                                 {"source_profile_names", source.at("default_filament_profile_names")}};
    return result;
}

}  // namespace vornix::detail::prusa
