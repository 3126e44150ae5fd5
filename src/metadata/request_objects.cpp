/*
 * Reads the request's objects into `RequestObjects`. A request with `objects` is merged: each
 * entry is checked and gets its sources, parts, slots and placement. Otherwise the request itself
 * is the one object, with its source file and the parts from `read_request_parts`. Two sets shared
 * across all objects make assembly ids and part ids unique over the whole request. A final pass
 * forbids any assembly id that equals a part id. Every error goes through
 * `throw_metadata_components_error` with a label such as "request.objects[2]".
 */
#include "metadata/request_objects.hpp"

#include <set>
#include <string>

#include "metadata/metadata_checks.hpp"
#include "metadata/metadata_text.hpp"
#include "metadata/resource_id.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;

// Parsed documents hold non-negative integers as unsigned; a built one may
// hold them signed, which is the same index.
bool is_index(const json& value) {
    // Both forms are accepted so that -1 and 1.5 are refused while 3, signed or unsigned, is the
    // index 3.
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// Labels take the form "request.objects[1].parts[0]". Uniqueness of `part_id` is checked by the
// caller across all objects.
std::vector<RequestPartRecord> read_merged_parts(const json& object, const std::string& label) {
    const json& entries = require_non_empty_array(object, "parts", label);
    std::vector<RequestPartRecord> parts;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        RequestPartRecord part;
        part.label = label + ".parts[" + std::to_string(index) + "]";
        part.part_id = require_resource_id(entries.at(index), "part_id", part.label);
        part.source_part_id = require_id(entries.at(index), "source_part_id", part.label);
        parts.push_back(std::move(part));
    }
    return parts;
}

std::vector<std::uint64_t> read_slot_output_indexes(const json& object, const std::string& label) {
    std::vector<std::uint64_t> indexes;
    for (const json& entry : require_non_empty_array(object, "source_slot_output_indexes", label)) {
        // Checked before `get<std::uint64_t>` so that negative or fractional entries fail with
        // this message.
        if (!is_index(entry)) {
            throw_metadata_components_error(label + ".source_slot_output_indexes must contain indexes");
        }
        indexes.push_back(entry.get<std::uint64_t>());
    }
    return indexes;
}

// The members of a merged object that name its source project and its slots.
void read_merged_sources(const json& object, bool require_source_slots, RequestObjectRecord& record) {
    const std::string& label = record.label;
    record.source_assembly_id = require_id(object, "source_assembly_id", label);
    // When absent, the field keeps its default of 1. When present, 0 is refused because the index
    // counts from one.
    if (object.contains("source_model_index")) {
        record.source_model_index = require_id(object, "source_model_index", label);
        if (record.source_model_index == 0) {
            throw_metadata_components_error(label + ".source_model_index must be a one-based build index");
        }
    }
    record.source_model_settings_xml = require_non_empty_text(object, "source_model_settings_xml", label);
    // Optional; when absent the field stays empty.
    if (object.contains("source_layer_config_ranges_xml")) {
        record.source_layer_config_ranges_xml = require_text(object, "source_layer_config_ranges_xml", label, true);
    }
    record.face_count = require_id(object, "face_count", label);
    record.parts = read_merged_parts(object, label);
    record.source_slot_output_indexes = read_slot_output_indexes(object, label);
    // The list is non-empty by this point, so `front()` is valid. For example, [4, 2] with no
    // explicit default gives 4. An explicit default is not checked against the list.
    record.default_slot_output_index = object.contains("default_slot_output_index")
                                           ? require_id(object, "default_slot_output_index", label)
                                           : record.source_slot_output_indexes.front();
    // Read when the object has `source_slots` or the caller makes it mandatory; otherwise the
    // field stays an empty array.
    if (object.contains("source_slots") || require_source_slots) {
        record.source_slots = require_non_empty_array(object, "source_slots", label);
    }
}

// The members of a merged object that place it in the build.
void read_merged_placement(const json& object, RequestObjectRecord& record) {
    const std::string& label = record.label;
    record.source_root_metadata = require_object(object, "source_root_metadata", label);
    // Every name and value must be XML text, because both are later written as XML.
    for (const auto& [name, value] : record.source_root_metadata.items()) {
        if (!value.is_string()) {
            throw_metadata_components_error(label + ".source_root_metadata values must be text");
        }
        validate_xml_text(name, label + ".source_root_metadata name");
        validate_xml_text(value.get_ref<const std::string&>(), label + ".source_root_metadata value");
    }
    // The transform takes 12 numbers and the offset takes 3, each checked under its own label.
    record.transform = require_number_array(require_member(object, "transform", label), 12, label + ".transform");
    record.offset_mm = require_number_array(require_member(object, "offset_mm", label), 3, label + ".offset_mm");
}

}  // namespace

RequestObjects read_request_objects(const nlohmann::json& request, std::uint64_t slot_count,
                                    bool require_source_slots) {
    RequestObjects result;
    // The presence of `objects` alone selects merged mode, whatever else the request holds.
    result.merged = request.contains("objects");
    const json* objects = result.merged ? &require_non_empty_array(request, "objects", "request") : nullptr;
    // In single mode the loop runs once, with the request itself as the object.
    const std::size_t count = objects != nullptr ? objects->size() : 1;

    std::set<std::uint64_t> assembly_ids;
    std::set<std::uint64_t> part_ids;
    for (std::size_t index = 0; index < count; ++index) {
        const json& object = objects != nullptr ? objects->at(index) : request;
        RequestObjectRecord record;
        record.label = result.merged ? "request.objects[" + std::to_string(index) + "]" : "request";
        if (!object.is_object()) {
            throw_metadata_components_error(record.label + " must be an object");
        }
        // Merged objects must be listed in build order: objects[0] needs model_index 1 and
        // objects[2] needs 3. Single mode is fixed at 1, so the check always passes there.
        record.model_index = result.merged ? require_id(object, "model_index", record.label) : 1;
        if (record.model_index != index + 1) {
            throw_metadata_components_error(record.label + ".model_index must match final build order");
        }
        record.assembly_id = require_resource_id(object, "assembly_id", record.label);
        if (!assembly_ids.insert(record.assembly_id).second) {
            throw_metadata_components_error("request.objects contains duplicate assembly_id");
        }
        record.instance_id = require_identifier(object, "instance_id", record.label);
        record.identify_id = require_identifier(object, "identify_id", record.label);
        if (result.merged) {
            read_merged_sources(object, require_source_slots, record);
        } else {
            record.source_file = require_non_empty_text(object, "source_file", "request");
            validate_relative_resource_path(record.source_file, "request.source_file");
            record.parts = read_request_parts(object, slot_count, record.assembly_id);
        }
        // Part ids are unique across all objects. In single mode `read_request_parts` has already
        // checked them within the object.
        for (const RequestPartRecord& part : record.parts) {
            if (!part_ids.insert(part.part_id).second) {
                throw_metadata_components_error("request.objects contains duplicate part_id across models");
            }
        }
        // Placement is read after the part checks, so a duplicate part id is reported before any
        // transform or metadata error.
        if (result.merged) {
            read_merged_placement(object, record);
        }
        result.objects.push_back(std::move(record));
    }

    // This check waits until all objects are read, because a later object's part id can clash with
    // an earlier object's assembly id.
    for (const std::uint64_t assembly_id : assembly_ids) {
        if (part_ids.contains(assembly_id)) {
            throw_metadata_components_error("request.objects assembly_id conflicts with a part_id");
        }
    }
    return result;
}

}  // namespace vornix::detail
