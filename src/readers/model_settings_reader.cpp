/*
 * Converts parsed 3MF settings XML into JSON records, keeping every value as a string. Single
 * attribute and text reads build the attribute and metadata maps. Each element record pairs those
 * two maps. read_model_settings nests these records: root objects hold parts, and plates hold
 * model instances. collect_slice_headers searches the whole subtree instead of direct children
 * only.
 */
#include "readers/model_settings_reader.hpp"

#include <string>

#include "readers/reader_checks.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;
using tinyxml2::XMLElement;

// `mesh_stat` starts as null, so a part without one still has the key. When there are several, the
// last one overwrites the others.
json part_record(const XMLElement& part) {
    json record = xml_element_record(part);
    record["id"] = xml_attribute_or_empty(part, "id");
    record["mesh_stat"] = nullptr;
    for (const XMLElement* child = part.FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
        if (has_local_name(*child, "mesh_stat")) {
            record["mesh_stat"] = xml_attribute_map(*child);
        }
    }
    return record;
}

// One record per direct child with the local name, in document order.
template <typename Read>
json child_records(const XMLElement& parent, std::string_view local_name, Read read) {
    // `read` is any callable that takes an element and returns json. part_record and
    // xml_element_record are both passed by name.
    json records = json::array();
    for (const XMLElement* child = parent.FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
        if (has_local_name(*child, local_name)) {
            records.push_back(read(*child));
        }
    }
    return records;
}

json object_record(const XMLElement& object) {
    json record = xml_element_record(object);
    record["id"] = xml_attribute_or_empty(object, "id");
    record["parts"] = child_records(object, "part", part_record);
    return record;
}

json plate_record(const XMLElement& plate) {
    json record = xml_element_record(plate);
    // Model instances keep only their attributes and metadata; no `id` is lifted out, unlike
    // objects and parts.
    record["model_instances"] = child_records(plate, "model_instance", xml_element_record);
    return record;
}

}  // namespace

std::string xml_attribute_or_empty(const XMLElement& element, const char* name) {
    const char* value = element.Attribute(name);
    // An attribute that is present but empty also gives "", so it cannot be told apart from a
    // missing one.
    return value != nullptr ? std::string(value) : std::string();
}

const char* xml_first_text(const XMLElement& element) {
    const tinyxml2::XMLNode* first = element.FirstChild();
    // Any non-text first child, such as a nested element, makes this null even when text follows
    // it.
    return first != nullptr && first->ToText() != nullptr ? first->Value() : nullptr;
}

json xml_attribute_map(const XMLElement& element) {
    json map = json::object();
    for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        // nlohmann::json objects keep keys in sorted order, so document attribute order is lost.
        map[attribute->Name()] = attribute->Value();
    }
    return map;
}

json xml_metadata_map(const XMLElement& element) {
    json map = json::object();
    for (const XMLElement* child = element.FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
        if (!has_local_name(*child, "metadata")) {
            continue;
        }
        // `key` is preferred over `name`. For example, name="a" key="b" value="1" stores b: "1".
        const char* key = child->Attribute("key");
        if (key == nullptr) {
            key = child->Attribute("name");
        }
        if (key == nullptr) {
            continue;
        }
        // An empty `value` attribute is kept as "" without consulting the text. Only a missing
        // `value` falls back to the text.
        const char* value = child->Attribute("value");
        if (value == nullptr) {
            value = xml_first_text(*child);
        }
        map[key] = value != nullptr ? value : "";
    }
    return map;
}

json xml_element_record(const XMLElement& element) {
    return json{{"attributes", xml_attribute_map(element)}, {"metadata", xml_metadata_map(element)}};
}

json read_model_settings(const XMLElement& root) {
    json objects = json::array();
    json plates = json::array();
    // Only direct children of the root are read. Both arrays are present even when empty.
    for (const XMLElement* child = root.FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
        if (has_local_name(*child, "object")) {
            objects.push_back(object_record(*child));
        } else if (has_local_name(*child, "plate")) {
            plates.push_back(plate_record(*child));
        }
    }
    return json{{"objects", std::move(objects)}, {"plates", std::move(plates)}};
}

void collect_slice_headers(const XMLElement& element, json& headers) {
    for (const XMLElement* child = element.FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
        if (has_local_name(*child, "header_item")) {
            headers.push_back(xml_attribute_map(*child));
        }
        // Each child's subtree is visited right after the child is tested, giving preorder. A
        // header_item nested in another header_item is collected too. Recursion depth follows the
        // XML nesting.
        collect_slice_headers(*child, headers);
    }
}

}  // namespace vornix::detail
