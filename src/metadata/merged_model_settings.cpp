/*
 * Builds one model_settings.config from the source documents of the requested objects. For each
 * object, its source text is parsed into a separate document and its `object` element is found by
 * source assembly id. That element is copied into the single output document without its parts,
 * gets a final extruder, and then gets only the requested parts with new ids and remapped
 * extruders. Only the first object's source plate is used; it is edited and placed after every
 * object, and then come one `model_instance` per object and an `assemble` section. Any refusal
 * throws before printing, so no partial document is returned.
 */
#include "metadata/merged_model_settings.hpp"

#include <array>
#include <string_view>
#include <unordered_map>

#include "data/json_text.hpp"
#include "data/xml_text.hpp"
#include "metadata/metadata_checks.hpp"
#include "metadata/metadata_text.hpp"
#include "metadata/model_settings.hpp"

namespace vornix::detail {
namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

// The plate metadata that copy_plate either sets from model_field_map or deletes, so no resource
// of the source plate survives unless the request names it.
constexpr std::array<const char*, 4> plate_resource_keys = {"thumbnail_file", "thumbnail_no_light_file", "top_file",
                                                            "pick_file"};
// Key of the metadata that write_merged_slots fills with the object's source_slots as JSON, or
// deletes from the copy.
constexpr const char* merged_slots_key = "quessa_merged_slots_json";

void parse_source(XMLDocument& source, const RequestObjectRecord& object) {
    const std::string& text = object.source_model_settings_xml;
    // A parse failure aborts the whole merge under the object's label.
    if (!parse_xml_text(source, text)) {
        throw_metadata_components_error(object.label + " has invalid Metadata/model_settings.config");
    }
}

const XMLElement* find_child_with_id(const XMLElement& parent, const char* name, std::uint64_t id) {
    // Ids are matched as exact decimal text, so an attribute "07" does not match id 7; the first
    // match wins.
    const std::string id_text = std::to_string(id);
    for (const XMLElement* child = parent.FirstChildElement(name); child != nullptr;
         child = child->NextSiblingElement(name)) {
        const char* child_id = child->Attribute("id");
        if (child_id != nullptr && id_text == child_id) {
            return child;
        }
    }
    return nullptr;
}

XMLElement& copy_element(XMLDocument& document, const XMLElement& source) {
    // DeepClone puts the copy in the output document but links it nowhere; the caller must insert
    // it.
    return *source.DeepClone(&document)->ToElement();
}

// A copy of `source` without its child elements named `left_out`, which are
// never cloned: a source may hold many of them, and they are replaced anyway.
XMLElement& copy_element_without(XMLDocument& document, const XMLElement& source, std::string_view left_out) {
    // ShallowClone copies the name and attributes only; children are copied one by one so text and
    // comment nodes keep their order.
    XMLElement& copy = *source.ShallowClone(&document)->ToElement();
    for (const XMLNode* child = source.FirstChild(); child != nullptr; child = child->NextSibling()) {
        const XMLElement* element = child->ToElement();
        if (element == nullptr || left_out != element->Name()) {
            copy.InsertEndChild(child->DeepClone(&document));
        }
    }
    return copy;
}

// The source object's `part` children by id text, each the first with its id,
// so that looking up every requested part stays linear in the source.
std::unordered_map<std::string_view, const XMLElement*> parts_by_id(const XMLElement& source_object) {
    std::unordered_map<std::string_view, const XMLElement*> parts;
    for (const XMLElement* part = source_object.FirstChildElement("part"); part != nullptr;
         part = part->NextSiblingElement("part")) {
        if (const char* id = part->Attribute("id"); id != nullptr) {
            // emplace keeps the first part on a duplicate id. The keys view attribute text owned
            // by the source document, so the map must not outlive it.
            parts.emplace(id, part);
        }
    }
    return parts;
}

XMLElement& append_element(XMLDocument& document, XMLElement& parent, const char* name) {
    XMLElement* element = document.NewElement(name);
    parent.InsertEndChild(element);
    return *element;
}

std::string output_slot_extruder(const RequestObjectRecord& object, std::uint64_t slot_count) {
    // The index is 0-based and the metadata is 1-based: index 2 with slot_count 3 gives "3", and
    // index 3 throws.
    if (object.default_slot_output_index >= slot_count) {
        throw_metadata_components_error(object.label + " has no output slot for its default extruder");
    }
    return std::to_string(object.default_slot_output_index + 1);
}

// Gives the object copy its final extruder; returns whether its source
// extruder is excluded from the final project.
bool remap_object_extruder(XMLDocument& document, XMLElement& copy, const RequestObjectRecord& object,
                           std::uint64_t slot_count) {
    XMLElement* extruder = find_extruder_metadata(copy);
    if (extruder == nullptr) {
        // An object with no extruder metadata gets the default output slot; nothing was excluded,
        // so this returns false.
        append_metadata_element(document, copy, "extruder", output_slot_extruder(object, slot_count), "extruder");
        return false;
    }
    // The metadata exists here, so false can only mean that its source slot is excluded (allowed
    // by the true argument).
    if (remap_extruder_metadata(copy, object, slot_count, true)) {
        return false;
    }
    // The excluded slot is replaced by the default output slot, and true makes every part carry
    // its own extruder.
    extruder->SetAttribute("value", output_slot_extruder(object, slot_count).c_str());
    return true;
}

void append_part_copies(XMLDocument& document, XMLElement& copy, const XMLElement& source_object,
                        const RequestObjectRecord& object, std::uint64_t slot_count, bool object_extruder_excluded) {
    const std::unordered_map<std::string_view, const XMLElement*> source_parts = parts_by_id(source_object);
    for (const RequestPartRecord& part : object.parts) {
        // A requested part missing from the source throws instead of being skipped.
        const auto source_part = source_parts.find(std::to_string(part.source_part_id));
        if (source_part == source_parts.end()) {
            throw_metadata_components_error(part.label + " was not found in source model_settings.config");
        }
        XMLElement& part_copy = copy_element(document, *source_part->second);
        part_copy.SetAttribute("id", std::to_string(part.part_id).c_str());
        // With false, a part naming an excluded slot throws; a part with no extruder keeps
        // inheriting the object's.
        remap_extruder_metadata(part_copy, object, slot_count, false);
        // Such a part would silently inherit the replacement default rather than its real source
        // slot, so it is refused.
        if (object_extruder_excluded && find_extruder_metadata(part_copy) == nullptr) {
            throw_metadata_components_error(part.label + " relies on an excluded source object default extruder");
        }
        copy.InsertEndChild(&part_copy);
    }
    // With one part, the object's extruder is made equal to that part's. Parts were stripped from
    // the copy, so the first `part` is the one just appended.
    if (object.parts.size() == 1) {
        XMLElement* part_copy = copy.FirstChildElement("part");
        const XMLElement* part_extruder = part_copy != nullptr ? find_extruder_metadata(*part_copy) : nullptr;
        if (part_extruder != nullptr) {
            set_metadata_element(document, copy, "extruder", part_extruder->Attribute("value"), "extruder");
        }
    }
}

// Any `metadata` child with a face_count attribute counts, so a count from the source is kept and
// not duplicated.
bool has_face_count(const XMLElement& copy) {
    for (const XMLElement* child = copy.FirstChildElement("metadata"); child != nullptr;
         child = child->NextSiblingElement("metadata")) {
        if (child->Attribute("face_count") != nullptr) {
            return true;
        }
    }
    return false;
}

void write_merged_slots(XMLDocument& document, XMLElement& copy, const RequestObjectRecord& object,
                        bool emit_merged_slots) {
    if (emit_merged_slots) {
        set_metadata_element(document, copy, merged_slots_key, dump_json(object.source_slots), merged_slots_key);
    } else if (XMLElement* stale = find_metadata_element(copy, merged_slots_key); stale != nullptr) {
        // Without emit_merged_slots, a value copied from the source object is removed.
        copy.DeleteChild(stale);
    }
}

XMLElement& copy_object(XMLDocument& document, const XMLElement& source_object, const RequestObjectRecord& object,
                        std::uint64_t slot_count, bool emit_merged_slots) {
    // Source parts are left out because only the requested ones are appended, in request order.
    XMLElement& copy = copy_element_without(document, source_object, "part");
    // The new id is the assembly_id that the build records use as object_id.
    copy.SetAttribute("id", std::to_string(object.assembly_id).c_str());
    // This has to run before the parts are appended, because they need to know whether the
    // object's default was excluded.
    const bool extruder_excluded = remap_object_extruder(document, copy, object, slot_count);
    append_part_copies(document, copy, source_object, object, slot_count, extruder_excluded);
    if (!has_face_count(copy)) {
        const std::string face_count = std::to_string(object.face_count);
        append_element(document, copy, "metadata").SetAttribute("face_count", face_count.c_str());
    }
    write_merged_slots(document, copy, object, emit_merged_slots);
    // Validation runs after every edit, so only the final text is checked.
    validate_xml_subtree(copy, object.label + " source model_settings.config");
    return copy;
}

XMLElement& copy_plate(XMLDocument& document, const XMLElement& source_config, const RequestObjectRecord& object,
                       const std::string& bed_type, const nlohmann::json& model_field_map) {
    // Only the first `plate` of the source is used.
    const XMLElement* source_plate = source_config.FirstChildElement("plate");
    if (source_plate == nullptr) {
        throw_metadata_components_error(object.label + " source model_settings.config has no plate");
    }
    // Source instances are dropped; append_build_records adds one per requested object.
    XMLElement& plate = copy_element_without(document, *source_plate, "model_instance");
    set_metadata_element(document, plate, "bed_type", bed_type, "");
    for (const char* key : plate_resource_keys) {
        if (model_field_map.contains(key)) {
            // A key that is present must hold non-empty text, otherwise this throws.
            set_metadata_element(document, plate, key,
                                 require_non_empty_text(model_field_map, key, "target metadata resources"), "");
        } else if (XMLElement* stale = find_metadata_element(plate, key); stale != nullptr) {
            plate.DeleteChild(stale);
        }
    }
    // Checked once edited, like the object: a value that is replaced or
    // removed never reaches the output.
    validate_xml_subtree(plate, object.label + " source model_settings.config");
    return plate;
}

void append_build_records(XMLDocument& document, XMLElement& config, XMLElement& plate,
                          const std::vector<RequestObjectRecord>& objects) {
    // Instances and assemble items both follow the order of objects, one each per object.
    for (const RequestObjectRecord& object : objects) {
        XMLElement& instance = append_element(document, plate, "model_instance");
        append_metadata_element(document, instance, "object_id", std::to_string(object.assembly_id), "object_id");
        append_metadata_element(document, instance, "instance_id", object.instance_id, "instance_id");
        append_metadata_element(document, instance, "identify_id", object.identify_id, "identify_id");
    }
    // The section is appended after the plate, so the config holds objects, then the plate, then
    // assemble.
    XMLElement& assemble = append_element(document, config, "assemble");
    for (const RequestObjectRecord& object : objects) {
        XMLElement& item = append_element(document, assemble, "assemble_item");
        item.SetAttribute("object_id", std::to_string(object.assembly_id).c_str());
        item.SetAttribute("instance_id", object.instance_id.c_str());
        item.SetAttribute("transform", object.transform.c_str());
        item.SetAttribute("offset", object.offset_mm.c_str());
    }
}

}  // namespace

// Leading zeros pass ("03" with 12 slots gives 3), while empty text, "0" and anything above the
// count give 0. With 12 slots, "13" gives 0 after its second digit.
std::uint64_t source_slot_number(std::string_view text, std::uint64_t source_slot_count) {
    std::uint64_t number = 0;
    for (const char c : text) {
        // Requiring number <= count/10 before each multiply keeps number*10+digit from
        // overflowing.
        if (c < '0' || c > '9' || number > source_slot_count / 10) {
            return 0;
        }
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        if (number > source_slot_count) {
            return 0;
        }
    }
    return number;
}

bool remap_extruder_metadata(XMLElement& element, const RequestObjectRecord& object, std::uint64_t slot_count,
                             bool allow_excluded) {
    XMLElement* extruder = find_extruder_metadata(element);
    if (extruder == nullptr) {
        return false;
    }
    const char* value = extruder->Attribute("value");
    // Extruder metadata without a value attribute is refused rather than defaulted.
    if (value == nullptr) {
        throw_metadata_components_error(object.label + " has an empty extruder mapping");
    }
    // With source_slot_output_indexes {0, 2, 1} and slot_count 2: "1" becomes "1", "3" becomes
    // "2", and "2" maps to index 2, the excluded marker.
    const std::uint64_t source_slot = source_slot_number(value, object.source_slot_output_indexes.size());
    if (source_slot == 0) {
        throw_metadata_components_error(object.label + " has an unmapped source extruder " + value);
    }
    // at() stays in range, since source_slot is between 1 and the vector size.
    const std::uint64_t output_index = object.source_slot_output_indexes.at(source_slot - 1);
    if (output_index < slot_count) {
        extruder->SetAttribute("value", std::to_string(output_index + 1).c_str());
        return true;
    }
    if (output_index == slot_count && allow_excluded) {
        return false;
    }
    // An index above slot_count, or an excluded one while allow_excluded is false, always throws.
    throw_metadata_components_error(object.label + " maps an extruder outside the final project slots");
}

std::string merge_model_settings_config(const std::vector<RequestObjectRecord>& objects,
                                        const std::string& bed_type, const nlohmann::json& model_field_map,
                                        std::uint64_t slot_count, bool emit_merged_slots) {
    XMLDocument document;
    XMLElement& config = start_model_settings_document(document);
    XMLElement* plate = nullptr;
    for (const RequestObjectRecord& object : objects) {
        // Each source is parsed with whitespace preserved and freed at the end of its iteration,
        // after its copies have been cloned into `document`.
        XMLDocument source(true, tinyxml2::PRESERVE_WHITESPACE);
        parse_source(source, object);
        const XMLElement* source_config = source.FirstChildElement("config");
        const XMLElement* source_object =
            source_config != nullptr ? find_child_with_id(*source_config, "object", object.source_assembly_id)
                                     : nullptr;
        if (source_object == nullptr) {
            throw_metadata_components_error(object.label + " source object was not found in model_settings.config");
        }
        config.InsertEndChild(&copy_object(document, *source_object, object, slot_count, emit_merged_slots));
        // The plate comes from the first object's source only; later sources' plates are ignored.
        if (plate == nullptr) {
            plate = &copy_plate(document, *source_config, object, bed_type, model_field_map);
        }
    }
    // Each iteration either sets the plate or throws, so it is still null only when objects is
    // empty.
    if (plate == nullptr) {
        throw_metadata_components_error("request.objects must be a non-empty array");
    }
    // The plate is inserted after every object copy.
    config.InsertEndChild(plate);
    append_build_records(document, config, *plate, objects);
    return print_xml_document(document);
}

}  // namespace vornix::detail
