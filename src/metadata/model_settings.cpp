/*
 * Builds the model settings XML text: a config root holding one object with its parts, then a
 * plate with its metadata, filament maps, model field paths and model instance. Every metadata key
 * and value passes the XML text check before it enters the document, and the result is printed
 * with print_xml_document. The document owns every element, and the helpers return references into
 * it, so they are only valid while that document lives. start_model_settings_document must run
 * first, because it creates the declaration and the config root that the other writes attach to.
 */
#include "metadata/model_settings.hpp"

#include <cstdint>

#include "data/slot_bound.hpp"
#include "metadata/metadata_checks.hpp"
#include "metadata/metadata_text.hpp"
#include "metadata/resource_id.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// An empty label falls back to the key, so an error always names what failed.
std::string_view check_label(std::string_view key, std::string_view label) { return label.empty() ? key : label; }

// The new element belongs to the document and is added after the parent's existing children.
XMLElement& append_element(XMLDocument& document, XMLElement& parent, const char* name) {
    XMLElement* element = document.NewElement(name);
    parent.InsertEndChild(element);
    return *element;
}

// Accepts a JSON boolean or exactly the text "true" or "false", and always returns text; "True" or
// 1 throw.
std::string read_locked(const json& plate) {
    const json& locked = require_member(plate, "locked", "request.plate");
    if (locked.is_boolean()) {
        return locked.get<bool>() ? "true" : "false";
    }
    if (locked.is_string()) {
        const std::string& text = locked.get_ref<const std::string&>();
        if (text == "true" || text == "false") {
            return text;
        }
    }
    throw_metadata_components_error("request.plate.locked must be boolean or the text true/false");
}

bool writes_object_name(const json& metadata_components, bool qidi_studio) {
    // A non-boolean object_name_from_source_file makes the json get throw a type error rather than
    // count as false.
    return qidi_studio || (metadata_components.contains("object_name_from_source_file") &&
                           metadata_components.at("object_name_from_source_file").get<bool>());
}

// A filament map mode of the target; absent is the empty text.
std::string map_mode(const json& metadata_components, const char* key) {
    return metadata_components.contains(key) ? metadata_components.at(key).get<std::string>() : std::string();
}

// A project never has more slots than the composer admits; a larger count
// would only make the writer build an unbounded text.
std::uint64_t active_material_count(const json& request) {
    // The count must be an id and within the slot-number bound.
    const std::uint64_t count = require_id(request, "active_material_count", "request");
    if (const auto failure = slot_number_bound_failure(count, "request.active_material_count")) {
        throw_metadata_components_error(*failure);
    }
    return count;
}

// The numbers first, first + step, ... of `count` entries, joined by single spaces.
std::string number_run(std::uint64_t count, std::uint64_t first, std::uint64_t step) {
    // For example, count 3, first 1, step 1 gives "1 2 3"; step 0 gives "1 1 1"; count 0 gives the
    // empty text.
    std::string text;
    for (std::uint64_t index = 0; index < count; ++index) {
        if (index != 0) {
            text += ' ';
        }
        text += std::to_string(first + index * step);
    }
    return text;
}

void append_part(XMLDocument& document, XMLElement& object, const RequestPartRecord& part,
                 const std::string& source_file) {
    // Each part has a fixed metadata order. Its extruder is the zero-based material index plus
    // one, and its mesh statistics are all written as zero.
    XMLElement& element = append_element(document, object, "part");
    element.SetAttribute("id", std::to_string(part.part_id).c_str());
    element.SetAttribute("subtype", "normal_part");
    append_metadata_element(document, element, "name", part.name, part.label + ".name");
    append_metadata_element(document, element, "matrix", part.matrix, part.label + ".matrix");
    append_metadata_element(document, element, "source_file", source_file, "request.source_file");
    append_metadata_element(document, element, "source_object_id", std::to_string(part.source_object_id),
                            "source_object_id");
    append_metadata_element(document, element, "source_volume_id", std::to_string(part.source_volume_id),
                            "source_volume_id");
    append_metadata_element(document, element, "source_offset_x", part.source_offset_x,
                            part.label + ".source_offset_x");
    append_metadata_element(document, element, "source_offset_y", part.source_offset_y,
                            part.label + ".source_offset_y");
    append_metadata_element(document, element, "source_offset_z", part.source_offset_z,
                            part.label + ".source_offset_z");
    append_metadata_element(document, element, "extruder", std::to_string(part.material_index + 1), "extruder");
    XMLElement& mesh_stat = append_element(document, element, "mesh_stat");
    for (const char* name :
         {"edges_fixed", "degenerate_facets", "facets_removed", "facets_reversed", "backwards_edges"}) {
        mesh_stat.SetAttribute(name, "0");
    }
}

void append_filament_maps(XMLDocument& document, XMLElement& plate, const json& request,
                          const json& metadata_components) {
    // A declared filament_map_mode must be non-empty text. "constant_one" writes n ones and
    // "sequential" writes 1 to n, where n is the active material count. Any other or absent mode
    // writes no filament_maps. active_material_count is only read when a map is written, so the
    // request needs it only then.
    if (metadata_components.contains("filament_map_mode")) {
        append_metadata_element(document, plate, "filament_map_mode",
                                require_non_empty_text(metadata_components, "filament_map_mode",
                                                       "target metadata components"),
                                "target metadata components.filament_map_mode");
    }
    const std::string maps = map_mode(metadata_components, "filament_maps");
    if (maps == "constant_one") {
        append_metadata_element(document, plate, "filament_maps", number_run(active_material_count(request), 1, 0),
                                "filament_maps");
    } else if (maps == "sequential") {
        append_metadata_element(document, plate, "filament_maps", number_run(active_material_count(request), 1, 1),
                                "filament_maps");
    }
    if (map_mode(metadata_components, "filament_volume_maps") == "constant_zero") {
        append_metadata_element(document, plate, "filament_volume_maps",
                                number_run(active_material_count(request), 0, 0), "filament_volume_maps");
    }
}

}  // namespace

// The declaration comes before the config root, and callers attach all content under the returned
// config.
XMLElement& start_model_settings_document(XMLDocument& document) {
    document.InsertEndChild(document.NewDeclaration(R"(xml version="1.0" encoding="UTF-8")"));
    XMLElement* config = document.NewElement("config");
    document.InsertEndChild(config);
    return *config;
}

// Searches only direct metadata children and returns the first one whose key attribute matches, or
// nullptr if none does; children without a key are passed over.
XMLElement* find_metadata_element(XMLElement& element, std::string_view key) {
    for (XMLElement* child = element.FirstChildElement("metadata"); child != nullptr;
         child = child->NextSiblingElement("metadata")) {
        const char* child_key = child->Attribute("key");
        if (child_key != nullptr && std::string_view(child_key) == key) {
            return child;
        }
    }
    return nullptr;
}

XMLElement* find_extruder_metadata(XMLElement& element) { return find_metadata_element(element, "extruder"); }

XMLElement& append_metadata_element(XMLDocument& document, XMLElement& parent, std::string_view key,
                                    std::string_view value, std::string_view label) {
    // Keys are mostly fixed names, but model fields come from the target.
    validate_xml_text(key, std::string(check_label(key, label)) + " key");
    validate_xml_text(value, check_label(key, label));
    // Both checks run before the element is created, so a failure leaves the parent unchanged.
    XMLElement& element = append_element(document, parent, "metadata");
    element.SetAttribute("key", std::string(key).c_str());
    element.SetAttribute("value", std::string(value).c_str());
    return element;
}

void set_metadata_element(XMLDocument& document, XMLElement& parent, std::string_view key, std::string_view value,
                          std::string_view label) {
    // Only the first matching element is updated, and a missing key is appended with the same
    // checks as append_metadata_element.
    XMLElement* element = find_metadata_element(parent, key);
    if (element == nullptr) {
        append_metadata_element(document, parent, key, value, label);
        return;
    }
    // A replaced value is caller text as much as an appended one.
    validate_xml_text(value, check_label(key, label));
    element->SetAttribute("value", std::string(value).c_str());
}

std::string write_model_settings_config(const nlohmann::json& request, const std::vector<RequestPartRecord>& parts,
                                        const std::string& bed_type, const std::string& bed_type_label,
                                        const nlohmann::json& model_field_map,
                                        const nlohmann::json& metadata_components, bool qidi_studio) {
    const std::uint64_t assembly_id = require_resource_id(request, "assembly_id", "request");
    const std::string source_file = require_non_empty_text(request, "source_file", "request");
    const json& plate = require_object(request, "plate", "request");
    const std::string plater_id = require_non_empty_text(plate, "plater_id", "request.plate");
    const std::string plater_name = require_text(plate, "plater_name", "request.plate", true);
    const std::string locked = read_locked(plate);
    // The source file is checked as a relative package path because it is also written into every
    // part's metadata.
    validate_relative_resource_path(source_file, "request.source_file");

    XMLDocument document;
    XMLElement& config = start_model_settings_document(document);
    XMLElement& object = append_element(document, config, "object");
    object.SetAttribute("id", std::to_string(assembly_id).c_str());
    if (writes_object_name(metadata_components, qidi_studio)) {
        // The name drops the text from the last dot on: "models/cube.stl" gives "models/cube", and
        // a name without a dot is kept whole, since rfind returns npos.
        append_metadata_element(document, object, "name", source_file.substr(0, source_file.rfind('.')), "name");
    }
    // A single part gives its own extruder to the object; with several parts, the object's
    // extruder is "1".
    append_metadata_element(document, object, "extruder",
                            parts.size() == 1 ? std::to_string(parts.front().material_index + 1) : "1", "extruder");
    for (const RequestPartRecord& part : parts) {
        append_part(document, object, part, source_file);
    }

    XMLElement& plate_element = append_element(document, config, "plate");
    append_metadata_element(document, plate_element, "plater_id", plater_id, "request.plate.plater_id");
    append_metadata_element(document, plate_element, "plater_name", plater_name, "request.plate.plater_name");
    append_metadata_element(document, plate_element, "locked", locked, "request.plate.locked");
    append_metadata_element(document, plate_element, "bed_type", bed_type, bed_type_label);
    append_filament_maps(document, plate_element, request, metadata_components);
    // The field map is a JSON object, which iterates its keys in sorted order, so these metadata
    // entries are written alphabetically by field name.
    for (const auto& [field, path] : model_field_map.items()) {
        append_metadata_element(document, plate_element, field, path.get_ref<const std::string&>(),
                                "target metadata resources." + field);
    }

    // The model instance ties the plate to the object through the same assembly id that the object
    // element carries.
    XMLElement& instance = append_element(document, plate_element, "model_instance");
    append_metadata_element(document, instance, "object_id", std::to_string(assembly_id), "object_id");
    append_metadata_element(document, instance, "instance_id", require_identifier(request, "instance_id", "request"),
                            "request.instance_id");
    append_metadata_element(document, instance, "identify_id", require_identifier(request, "identify_id", "request"),
                            "request.identify_id");
    return print_xml_document(document);
}

}  // namespace vornix::detail
