/*
 * Turns three JSON texts (project settings, a metadata request and target data) into one JSON
 * document that says which texts a package stores under which paths, with their relationships,
 * content types and root model. Both public entry points parse their inputs and hand them to
 * compose_parsed. compose_parsed checks the target's identity, reads the package dialect and the
 * request objects, and writes the model settings and slice info texts. It then records every
 * member in a MetadataComponentPlan, and the relationships are built from that plan. Any failed
 * check throws through throw_metadata_components_error, so a half-built result is never returned.
 */
#include "metadata/model_metadata.hpp"

#include <cstdint>
#include <string>

#include "data/json_text.hpp"
#include "data/target_catalog.hpp"
#include "metadata/component_plan.hpp"
#include "metadata/metadata_checks.hpp"
#include "metadata/metadata_components_error.hpp"
#include "metadata/merged_model_settings.hpp"
#include "metadata/metadata_text.hpp"
#include "metadata/model_relationships.hpp"
#include "metadata/model_settings.hpp"
#include "metadata/package_rows.hpp"
#include "metadata/request_objects.hpp"
#include "metadata/slice_info.hpp"
#include "prusa/dialect.hpp"
#include "prusa/package_description.hpp"
#include "source_prep/json_object.hpp"

namespace vornix {

namespace {

using nlohmann::json;
using namespace detail;

// The package paths of the three settings texts, as named by the package dialect's settings_parts.
struct SettingsParts {
    std::string model_settings;
    std::string slice_info;
    std::string project_settings;
};

// The resolved bed type, and the label of the member it came from, which is passed on as the label
// of that value when it is written.
struct BedType {
    std::string text;
    std::string source_label;
};

// Each path must be non-empty, differ from the other two, and pass the relative-path check. For
// example, a slice_info path equal to the model_settings path throws before either path is
// validated.
SettingsParts read_settings_parts(const json& package_dialect) {
    const json& parts = require_object(package_dialect, "settings_parts", "package dialect");
    SettingsParts paths{require_non_empty_text(parts, "model_settings", "settings parts"),
                        require_non_empty_text(parts, "slice_info", "settings parts"),
                        require_non_empty_text(parts, "project_settings", "settings parts")};
    // The three comparisons cover every pair, so any two equal paths are refused, since they would
    // name the same package member.
    if (paths.model_settings == paths.slice_info || paths.model_settings == paths.project_settings ||
        paths.slice_info == paths.project_settings) {
        throw_metadata_components_error("package dialect settings-part paths must be distinct");
    }
    validate_relative_resource_path(paths.model_settings, "target settings parts.model_settings");
    validate_relative_resource_path(paths.slice_info, "target settings parts.slice_info");
    validate_relative_resource_path(paths.project_settings, "target settings parts.project_settings");
    return paths;
}

// Reads the target contract and refuses a target or request this build does
// not serve; returns the target's slicer id.
std::string check_target_identity(const json& target, const json& request) {
    const json& contract = require_object(target, "target_contract", "target data");
    const std::string slicer_id = require_non_empty_text(contract, "slicer_id", "target contract");
    const std::string version = require_non_empty_text(contract, "application_version", "target contract");
    if (!supports_target(slicer_id, version)) {
        throw_metadata_components_error("unsupported metadata target slicer/version: " + slicer_id + "/" + version);
    }
    // The request must name exactly the target's slicer id and version, so a request cannot be
    // composed against another target's data.
    if (require_non_empty_text(request, "slicer_id", "metadata request") != slicer_id ||
        require_non_empty_text(request, "application_version", "metadata request") != version) {
        throw_metadata_components_error("request slicer/version does not match the target data");
    }
    return slicer_id;
}

// A missing output_options or a missing flag both mean false; only a present flag that is not a
// JSON boolean is an error.
bool read_emit_flag(const json& request) {
    if (!request.contains("output_options")) {
        return false;
    }
    const json& options = require_object(request, "output_options", "metadata request");
    const auto flag = options.find("emit_quessa_merged_slots_json");
    if (flag == options.end()) {
        return false;
    }
    if (!flag->is_boolean()) {
        throw_metadata_components_error("request.output_options.emit_quessa_merged_slots_json must be boolean");
    }
    return flag->get<bool>();
}

// The project's curr_bed_type wins, and the plate's bed_type is used only when the project has
// none. Equal non-empty values pass, differing ones throw, and two empty values throw. For
// example, project "A" with plate "" gives {"A", "project.curr_bed_type"}.
BedType read_bed_type(const json& request, const json& project) {
    const json& plate = require_object(request, "plate", "request");
    const std::string project_bed = optional_text(project, "curr_bed_type", "project settings");
    const std::string plate_bed = optional_text(plate, "bed_type", "request.plate");
    if (!project_bed.empty() && !plate_bed.empty() && project_bed != plate_bed) {
        throw_metadata_components_error("project and model metadata bed_type values conflict");
    }
    if (project_bed.empty() && plate_bed.empty()) {
        throw_metadata_components_error("project settings or request.plate must provide bed_type");
    }
    if (!project_bed.empty()) {
        return {project_bed, "project.curr_bed_type"};
    }
    return {plate_bed, "request.plate.bed_type"};
}

// A merged object must come from a project that carried the identity the
// target declares for merged sources, or the value the target itself writes
// under that name.
void check_merged_source_identity(const json& package_dialect, const json& root_model,
                                  const std::vector<RequestObjectRecord>& objects) {
    // A target may declare a separate identity for merged sources; otherwise the general source
    // identity applies.
    const char* member = package_dialect.contains("merged_source_identity") ? "merged_source_identity"
                                                                            : "source_identity";
    const json& identity = require_object(package_dialect, member, "package dialect");
    const std::string name = require_non_empty_text(identity, "name", "package dialect.source_identity");
    const std::string value = require_non_empty_text(identity, "value", "package dialect.source_identity");
    // The first root metadata entry with the identity's name supplies a second accepted value, the
    // one the target writes itself.
    const json* fallback = nullptr;
    for (const json& entry : root_model.at("metadata")) {
        if (entry.at("name") == name) {
            fallback = &entry;
            break;
        }
    }
    // Every object must carry the identity name in its source root metadata. With name N, value A
    // and root metadata N=B, a source value A or B passes, while C or a missing N throws with the
    // object's label.
    for (const RequestObjectRecord& object : objects) {
        const auto source_value = object.source_root_metadata.find(name);
        const bool passes = source_value != object.source_root_metadata.end() &&
                            (*source_value == value || (fallback != nullptr && fallback->at("value") == *source_value));
        if (!passes) {
            throw_metadata_components_error(object.label + " source identity does not match target " + name + "=" +
                                            value);
        }
    }
}

// Maps each resource's model_field to its path, skipping resources without a field. If two
// resources share a field, the later one overwrites the earlier one.
json model_field_map(const std::vector<TargetResource>& resources) {
    json map = json::object();
    for (const TargetResource& resource : resources) {
        if (!resource.model_field.empty()) {
            map[resource.model_field] = resource.path;
        }
    }
    return map;
}

// The members for the parsed texts; the project text itself is stored as its member.
std::string compose_parsed(std::string_view project_settings_json, const json& project, const json& request,
                           const json& target) {
    // Targets recognised by is_target get their own description and skip every check and part
    // below.
    if (prusa::is_target(target)) {
        return dump_json(prusa::describe(project, request, target));
    }

    // The slot count is the length of the project's filament_settings_id array, and an empty array
    // throws.
    const std::uint64_t slot_count = require_non_empty_array(project, "filament_settings_id", "project settings").size();
    const json& package_dialect = require_object(target, "package_dialect", "target data");
    const std::string slicer_id = check_target_identity(target, request);
    const SettingsParts settings_parts = read_settings_parts(package_dialect);
    const json& components = require_object(package_dialect, "metadata_components", "package dialect");

    const bool emit_merged_slots = read_emit_flag(request);
    const RequestObjects objects = read_request_objects(request, slot_count, emit_merged_slots);
    // The merged-slots output only has meaning for merged objects, so asking for it on a single
    // object is refused.
    if (emit_merged_slots && !objects.merged) {
        throw_metadata_components_error("request.output_options.emit_quessa_merged_slots_json requires merged objects");
    }
    // These reads all run before any text is written, so a bad dialect or request fails before the
    // XML is built.
    const std::vector<TargetResource> resources = read_target_resources(components, request);
    const json field_map = model_field_map(resources);
    json content_types = read_content_types(components);
    const BedType bed_type = read_bed_type(request, project);
    json root_model = read_root_model_dialect(package_dialect);

    std::string model_settings;
    // Merged objects are first checked against the target's source identity and then merged into
    // one settings text. Otherwise the first object's parts are written, with the last argument
    // true only for one specific slicer id.
    if (objects.merged) {
        check_merged_source_identity(package_dialect, root_model, objects.objects);
        model_settings =
            merge_model_settings_config(objects.objects, bed_type.text, field_map, slot_count, emit_merged_slots);
    } else {
        model_settings = write_model_settings_config(request, objects.objects.front().parts, bed_type.text,
                                                     bed_type.source_label, field_map, components,
                                                     slicer_id == "QIDIStudio");
    }
    const std::string slice_info = write_slice_info_config(package_dialect, request, components);
    const std::string settings_media_type =
        require_non_empty_text(components, "settings_media_type", "target metadata components");

    // Parts are planned in a fixed order: the three settings texts, then optional rows, then
    // resources. The plan's role paths later decide which relationships exist.
    MetadataComponentPlan plan;
    add_component_part(plan, "model_settings", settings_parts.model_settings, settings_media_type, "content",
                       model_settings);
    // The project settings member is the caller's original text, not a re-serialised copy of the
    // parsed object, so its bytes are kept as given.
    add_component_part(plan, "project_settings", settings_parts.project_settings, settings_media_type, "content",
                       std::string(project_settings_json));
    add_component_part(plan, "slice_info", settings_parts.slice_info, settings_media_type, "content", slice_info);
    add_optional_component_rows(plan, PackageRowInputs{request, project, components, objects, slicer_id, slot_count});
    for (const TargetResource& resource : resources) {
        add_component_part(plan, resource.role, resource.path, resource.media_type, "resource_role", resource.role);
    }

    json result = json::object();
    // Built after the plan is complete, because a relationship is only emitted for a role the plan
    // holds a path for.
    result["relationships"] = build_model_relationships(components, objects.objects.size(), resources, plan);
    if (objects.merged) {
        result["build_items"] = build_merged_build_items(objects.objects, components);
    }
    result["content_types"] = std::move(content_types);
    // Both bed type members carry the single value resolved by read_bed_type.
    result["model_settings_bed_type"] = bed_type.text;
    result["project_bed_type"] = bed_type.text;
    result["parts"] = std::move(plan.parts);
    result["root_model"] = std::move(root_model);
    result["settings_parts"] = {{"model_settings", settings_parts.model_settings},
                                {"project_settings", settings_parts.project_settings},
                                {"slice_info", settings_parts.slice_info}};
    return dump_json(result);
}

}  // namespace

// Each input must parse as a JSON object, and a failure names the input by its label.
std::string compose_model_metadata(std::string_view project_settings_json, std::string_view request_json,
                                   std::string_view target_data_json) {
    const json project = parse_json_object<MetadataComponentsError>(project_settings_json, "project settings");
    const json request = parse_json_object<MetadataComponentsError>(request_json, "metadata request");
    const json target = parse_json_object<MetadataComponentsError>(target_data_json, "target data");
    return compose_parsed(project_settings_json, project, request, target);
}

std::string compose_model_metadata_from_data(std::string_view project_settings_json, std::string_view request_json,
                                             const std::filesystem::path& data_root) {
    // The request is read once only for its slicer id and version, to locate the target document,
    // and is then parsed again as a checked object like the other inputs.
    const json request_names = parse_json_text(request_json);
    const std::string version = request_names.at("application_version").get<std::string>();
    const std::string slicer_id = request_names.at("slicer_id").get<std::string>();
    const json target = load_target_document(slicer_id, version, data_root);
    const json project = parse_json_object<MetadataComponentsError>(project_settings_json, "project settings");
    const json request = parse_json_object<MetadataComponentsError>(request_json, "metadata request");
    return compose_parsed(project_settings_json, project, request, target);
}

}  // namespace vornix
