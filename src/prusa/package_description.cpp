/*
 * Builds the JSON description of a PrusaSlicer 3 package from a native project and a request.
 * `describe` normalises the project and turns each request object into a native object record,
 * either fresh or copied from the source project it names. Each record gets volumes for its parts,
 * and each listed object also gets a build item. Component inputs then add layer ranges to those
 * records or plan a wipe-tower placement member, and the updated project becomes the package's
 * JSON member. Assembly and part ids are claimed from one set shared by the whole request.
 */
#include "prusa/package_description.hpp"

#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "data/json_text.hpp"
#include "prusa/dialect.hpp"
#include "prusa/hardware_slots.hpp"
#include "prusa/layer_ranges.hpp"
#include "prusa/native_numbers.hpp"
#include "prusa/native_options.hpp"
#include "prusa/native_project.hpp"
#include "prusa/source_merge.hpp"

namespace vornix::detail::prusa {
namespace {

using nlohmann::json;

constexpr const char* project_member = "Metadata/PrusaSlicer3_project.json";
constexpr const char* placement_member = "Metadata/wipe_tower_placement.json";
constexpr std::size_t transform_size = 12;

// Assembly and part ids share one space: each must be a positive JSON integer
// that no object or part of the request has used before. An unsigned value
// beyond the signed range is no valid id either.
std::int64_t claim_id(const json& value, std::set<std::int64_t>& used, const char* not_integer,
                      const char* not_unique) {
    if (!value.is_number_integer()) {
        throw_prusa_settings_error(not_integer);
    }
    // This check comes before the signed read below, so get<std::int64_t> is only reached for
    // values that fit; a larger value reports the uniqueness message.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
        throw_prusa_settings_error(not_unique);
    }
    const std::int64_t id = value.get<std::int64_t>();
    // Zero, negative values and repeats fail alike: with ids 3 then 3, the first passes and the
    // second throws.
    if (id <= 0 || !used.insert(id).second) {
        throw_prusa_settings_error(not_unique);
    }
    return id;
}

// The last element whose `id` equals `id` (both required), or none.
const json* last_with_id(const json& elements, const json& id) {
    const json* match = nullptr;
    for (const json& element : elements) {
        if (element.at("id") == id) {
            match = &element;
        }
    }
    return match;
}

// The object record taken from the source project that the request object
// names, with the request's id and the source's per-object process values
// under its own settings.
json source_object_record(const json& object, std::int64_t id, const json& project, const json& target,
                          std::uint64_t slot_count) {
    // The source text is parsed and normalised like the base project before its `objects` are
    // searched.
    const json source_project =
        normalized_project(parse_json_text(object.at("source_model_settings_xml").get_ref<const std::string&>()));
    const json* source = last_with_id(source_project.at("objects"), object.at("source_assembly_id"));
    if (source == nullptr) {
        throw_prusa_settings_error("source assembly metadata is missing");
    }
    // The copy keeps the source's volumes and ranges; describe replaces `volumes` after
    // object_volumes has read them.
    json record = *source;
    record["id"] = id;
    record.erase("instances");
    record.erase("object_uuid");
    for (const char* key : {"cutId", "slaSupportPoints", "slaDrainHoles"}) {
        if (record.contains(key)) {
            throw_prusa_settings_error("cut/SLA geometry metadata is unsupported for FFF merge");
        }
    }
    // Overrides that differ from the base come first; the source object's own `object_settings`
    // then overwrite any keys they share.
    json settings = merged_object_overrides(source_project, project, target);
    if (record.contains("object_settings")) {
        for (const auto& [key, value] : record.at("object_settings").get_ref<const json::object_t&>()) {
            settings[key] = value;
        }
    }
    record["object_settings"] = std::move(settings);
    // Remapping runs after the merge, so overrides from either origin pass through it once.
    remap_object_extruders(record.at("object_settings"), object, slot_count);
    if (record.contains("ranges")) {
        for (json& range : record.at("ranges")) {
            remap_object_extruders(range.at("configuration"), object, slot_count);
        }
    }
    return record;
}

// The volumes of the request object's parts; with a source, each is the
// source object's volume that the part names.
json object_volumes(const json& object, const json* source_record, std::uint64_t slot_count,
                    std::set<std::int64_t>& used) {
    json volumes = json::array();
    for (const json& part : object.at("parts")) {
        const std::int64_t id =
            claim_id(part.at("part_id"), used, "part ID must be an integer", "part ID must be positive and unique");
        if (source_record == nullptr) {
            // Without a source, the part's material index picks a native slot, and extruder
            // numbers count from 1: slot 2 becomes extruder 3 and needs at least three slots.
            const std::uint64_t slot = native_slot_index(part.at("material_index"));
            if (slot >= slot_count) {
                throw_prusa_settings_error("part material index is outside native slots");
            }
            volumes.push_back({{"id", id},
                               {"type", "ModelPart"},
                               {"volume_settings", {{"extruder", slot + 1}, {"wipe_into_infill", false}}}});
            continue;
        }
        // With a source, the part's `source_part_id` picks the volume, which keeps its settings
        // but takes the newly claimed id.
        const json* match = last_with_id(source_record->at("volumes"), part.at("source_part_id"));
        if (match == nullptr) {
            throw_prusa_settings_error("source volume metadata is missing");
        }
        json volume = *match;
        volume["id"] = id;
        remap_object_extruders(volume.at("volume_settings"), object, slot_count);
        volumes.push_back(std::move(volume));
    }
    // An object with an empty `parts` array fails here, after its assembly id has been claimed.
    if (volumes.empty()) {
        throw_prusa_settings_error("model requires at least one part");
    }
    return volumes;
}

json build_item(const json& object) {
    static const json identity = json::array({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    // Without a `transform` the static identity is used; any given value must still be an array of
    // exactly twelve entries, each read by native_numeric_value.
    const json& transform = object.contains("transform") ? object.at("transform") : identity;
    if (!transform.is_array() || transform.size() != transform_size) {
        throw_prusa_settings_error("build transform requires twelve numeric values");
    }
    std::string text;
    for (const json& value : transform) {
        if (!text.empty()) {
            text += ' ';
        }
        // The values are joined by single spaces into one text, each in the dialect's decimal
        // form.
        text += format_decimal(native_numeric_value(value));
    }
    return {{"model_index", object.at("model_index")}, {"transform", std::move(text)}, {"properties", json::object()}};
}

// Beside its JSON members a package holds relationships and the 3D model,
// whose content types a 3MF reader requires as defaults.
json content_types() {
    return json::array({{{"extension", "json"}, {"media_type", "application/json"}},
                        {{"extension", "rels"}, {"media_type", "application/vnd.openxmlformats-package.relationships+xml"}},
                        {{"extension", "model"}, {"media_type", "application/vnd.ms-package.3dmanufacturing-3dmodel+xml"}}});
}

json planned_part(const char* role, const char* path, const json& content) {
    // Every planned member is JSON, and its content is stored as dumped text rather than as a JSON
    // value.
    return {{"role", role}, {"path", path}, {"media_type", "application/json"}, {"content", dump_json(content)}};
}

// `model_index` of a layer-range entry counts the request's objects from 1.
void apply_layer_ranges(json& native_objects, const json& value, const json& target) {
    // A value with `objects` lists several entries; any other value counts as a single entry.
    const json entries =
        value.is_object() && value.contains("objects") ? value.at("objects") : json::array({value});
    for (const json& entry : entries) {
        const std::uint64_t index = native_slot_index(entry.at("model_index"));
        // Example: with three objects, model_index 1 to 3 pass, while 0 and 4 fail.
        if (index == 0 || index > native_objects.size()) {
            throw_prusa_settings_error("layer range model index is absent");
        }
        convert_native_layer_ranges(native_objects.at(index - 1), entry, target);
    }
}

}  // namespace

json describe(json project, const json& request, const json& target) {
    // The request is checked against the target before the project is touched.
    check_request_matches_target(request, target);
    project = normalized_project(std::move(project));
    const bool listed = request.contains("objects");
    // Without an `objects` list the request itself is the one object, and no build item is written
    // for it.
    const json objects = listed ? request.at("objects") : json::array({request});
    const std::uint64_t slot_count =
        project.at("config_containers").at(0).at("preset").at("materials").size();

    json native_objects = json::array();
    json build_items = json::array();
    // The set is shared by every assembly and part id of the request, so a part may not reuse an
    // assembly's id.
    std::set<std::int64_t> used;
    for (const json& object : objects) {
        const std::int64_t id = claim_id(object.at("assembly_id"), used, "assembly ID must be an integer",
                                         "assembly ID must be positive and unique");
        // This is the default record for an unsourced object; a sourced object replaces it whole.
        json record = {{"id", id}, {"object_settings", {{"extruder", 0}, {"wipe_into_objects", false}}}};
        const bool sourced = object.contains("source_model_settings_xml");
        if (sourced) {
            record = source_object_record(object, id, project, target, slot_count);
        }
        // A sourced record still holds the source object's own volumes here.
        json volumes = object_volumes(object, sourced ? &record : nullptr, slot_count, used);
        record["volumes"] = std::move(volumes);
        native_objects.push_back(std::move(record));
        if (listed) {
            build_items.push_back(build_item(object));
        }
    }

    json parts = json::array();
    const json components = request.contains("component_inputs") ? request.at("component_inputs") : json::object();
    // nlohmann::json keeps object keys sorted, so layer ranges apply before the wipe-tower
    // placement is planned; null inputs are skipped.
    for (const auto& [name, value] : components.items()) {
        if (value.is_null()) {
            continue;
        }
        if (name == "layer_config_ranges") {
            // Layer ranges change the native objects in place and add no member of their own.
            apply_layer_ranges(native_objects, value, target);
        } else if (name == "wipe_tower_placement") {
            parts.push_back(planned_part("wipe_tower_placement", placement_member, value));
        } else {
            throw_prusa_settings_error("unsupported model component '" + name + "'");
        }
    }
    // Any objects the normalised project held are replaced by the ones built here.
    project["objects"] = std::move(native_objects);
    // The project member is planned last, after every change to the objects.
    parts.push_back(planned_part("project_settings", project_member, project));

    json result = json::object();
    result["parts"] = std::move(parts);
    result["build_items"] = std::move(build_items);
    result["relationships"] = json::array();
    result["content_types"] = content_types();
    result["root_model"] = {{"namespaces", json::array()},
                            {"metadata", json::array({{{"name", "Application"}, {"value", "PrusaSlicer-3.0.0-alpha12"}}})},
                            {"external_metadata", json::array()}};
    // Project settings and model settings both name the same project member.
    result["settings_parts"] = {
        {"project_settings", project_member}, {"model_settings", project_member}, {"slice_info", ""}};
    return result;
}

}  // namespace vornix::detail::prusa
