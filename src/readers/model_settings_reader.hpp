#pragma once

#include <string>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

// The objects and plates of a model settings member, the header items of a
// slice information member and the root metadata of a 3MF model, passed on as
// text without interpreting them. Elements are matched by local name.
namespace vornix::detail {

// The attribute's value, or "" when the element lacks it.
std::string xml_attribute_or_empty(const tinyxml2::XMLElement& element, const char* name);

// The text of the element's first child node when that node is text, else null.
const char* xml_first_text(const tinyxml2::XMLElement& element);

// Attribute name -> value, every value a JSON string.
nlohmann::json xml_attribute_map(const tinyxml2::XMLElement& element);

// Key -> value of the direct "metadata" children: the key is the `key`
// attribute, else `name` (a child with neither is skipped); the value is the
// `value` attribute, else the element's text, else "". A later key wins.
nlohmann::json xml_metadata_map(const tinyxml2::XMLElement& element);

// {"attributes", "metadata"} of the element.
nlohmann::json xml_element_record(const tinyxml2::XMLElement& element);

// {"objects", "plates"} from the direct children of the model settings root:
// objects with their `id` and `parts` (each part with its `id` and the
// attributes of its last `mesh_stat`, or null), plates with their
// `model_instances`.
nlohmann::json read_model_settings(const tinyxml2::XMLElement& root);

// Appends the attribute map of every "header_item" below the element, depth
// first in document order; the element itself is not tested.
void collect_slice_headers(const tinyxml2::XMLElement& element, nlohmann::json& headers);

}  // namespace vornix::detail
