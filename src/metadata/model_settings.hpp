#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "metadata/request_objects.hpp"

// The model settings member: an XML `config` of objects, their parts and the
// build plate, whose values are `metadata` elements with `key` and `value`.
namespace vornix::detail {

// Gives the empty document its UTF-8 declaration and root `config`, which is
// returned.
tinyxml2::XMLElement& start_model_settings_document(tinyxml2::XMLDocument& document);

// The first `metadata` child of `element` whose `key` attribute equals `key`
// byte for byte, or null.
tinyxml2::XMLElement* find_metadata_element(tinyxml2::XMLElement& element, std::string_view key);
tinyxml2::XMLElement* find_extruder_metadata(tinyxml2::XMLElement& element);

// Appends <metadata key="..." value="..."/> as the last child of `parent`.
// Key and value are checked as XML text first, under `label` or, when that is
// empty, under `key` (the key's check under that label followed by " key");
// a refused text adds nothing.
tinyxml2::XMLElement& append_metadata_element(tinyxml2::XMLDocument& document, tinyxml2::XMLElement& parent,
                                              std::string_view key, std::string_view value, std::string_view label);

// Replaces the `value` of the element that `find_metadata_element` finds, or
// appends a new one; either way the value is checked as XML text under `label`
// or, when that is empty, under `key`.
void set_metadata_element(tinyxml2::XMLDocument& document, tinyxml2::XMLElement& parent, std::string_view key,
                          std::string_view value, std::string_view label);

// The printed member for a single-object request: its one object with the
// given parts, and the plate with the bed type (checked under
// `bed_type_label`), the filament maps the target asks for and one entry per
// model field. `qidi_studio` always names the object after its source file.
std::string write_model_settings_config(const nlohmann::json& request, const std::vector<RequestPartRecord>& parts,
                                        const std::string& bed_type, const std::string& bed_type_label,
                                        const nlohmann::json& model_field_map,
                                        const nlohmann::json& metadata_components, bool qidi_studio);

}  // namespace vornix::detail
