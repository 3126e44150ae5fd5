/*
 * Turns 3MF model XML text into a JSON array with one entry per object element found under any
 * `resources` child of the root, in document order. read_model_object_metadata parses the text and
 * walks root, then resources, then object. For each object, object_entry gathers the direct
 * metadata children as name, type and text value. The array is returned as compact JSON text.
 */
#include "readers/model_object_metadata.hpp"

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "data/json_text.hpp"
#include "readers/model_settings_reader.hpp"
#include "readers/reader_checks.hpp"

namespace vornix {
namespace {

using nlohmann::json;
using tinyxml2::XMLElement;

// A 3MF model keeps a metadata value as element text, not as an attribute.
std::string metadata_text(const XMLElement& element) {
    // Only a first child that is a text node counts. An empty element, or one whose first child is
    // an element, gives "".
    const char* text = detail::xml_first_text(element);
    return text != nullptr ? std::string(text) : std::string();
}

// Entries are built member by member: a brace list builds and copies a pair
// array for each member.
json object_entry(const XMLElement& object) {
    json metadata = json::array();
    // Only direct children are scanned, so deeper metadata is ignored. A missing `name` or `type`
    // attribute becomes "".
    for (const XMLElement* child = object.FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
        if (detail::has_local_name(*child, "metadata")) {
            json entry = json::object();
            entry["name"] = detail::xml_attribute_or_empty(*child, "name");
            entry["type"] = detail::xml_attribute_or_empty(*child, "type");
            entry["value"] = metadata_text(*child);
            metadata.push_back(std::move(entry));
        }
    }
    json entry = json::object();
    entry["id"] = detail::xml_attribute_or_empty(object, "id");
    entry["metadata"] = std::move(metadata);
    return entry;
}

}  // namespace

std::string read_model_object_metadata(std::string_view model_xml) {
    tinyxml2::XMLDocument document;
    if (!detail::parse_xml_member(document, model_xml)) {
        // Every parse failure turns into this one error message.
        detail::throw_source_material_slots_error("Source object model XML is malformed");
    }
    const XMLElement* root = document.RootElement();
    json objects = json::array();
    // Children of the root other than `resources` are skipped. Several `resources` elements all
    // contribute, in order.
    for (const XMLElement* resources = root->FirstChildElement(); resources != nullptr;
         resources = resources->NextSiblingElement()) {
        if (!detail::has_local_name(*resources, "resources")) {
            continue;
        }
        for (const XMLElement* object = resources->FirstChildElement(); object != nullptr;
             object = object->NextSiblingElement()) {
            if (detail::has_local_name(*object, "object")) {
                objects.push_back(object_entry(*object));
            }
        }
    }
    return detail::dump_json(objects);
}

}  // namespace vornix
