#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

// What every source metadata reader shares: its error, the labelled JSON
// parse, the member checks of target data and project settings, and the XML
// member parse and element names. Blank trimming and ASCII lower-casing are
// `trim_whitespace` and `ascii_lower` of source_prep/ascii_text.hpp; result
// texts are written by `dump_json` of data/json_text.hpp.
namespace vornix::detail {

// Throws SourceMaterialSlotsError with exactly `message`.
[[noreturn]] void throw_source_material_slots_error(const std::string& message);

// Any JSON value; a member repeated within one object keeps its last value.
// A text that does not parse fails with label + " is invalid JSON: " + the
// library's message.
nlohmann::json parse_labelled_json(std::string_view text, std::string_view label);

// The project settings member, which must hold a JSON object.
nlohmann::json parse_project_settings_config(std::string_view text);

// The member `key` of `value` when it is an object; fails with
// context + "." + key + " must be an object" otherwise.
const nlohmann::json& required_object_member(const nlohmann::json& value, std::string_view key,
                                             std::string_view context);

// The member `key` of `value` when it is a string of at least one character
// (not trimmed); fails with context + "." + key + " must be non-empty text".
std::string required_text_member(const nlohmann::json& value, std::string_view key, std::string_view context);

// A copy of the project's array member; [] when the member is absent or null
// or the project is no object. Any other member fails with
// "project_settings." + key + " must be an array".
nlohmann::json optional_array_member(const nlohmann::json& project, std::string_view key);

// The text of one per-slot element: a string as it stands, null as nothing,
// any other value as its compact JSON. Nothing past the end, and nothing for
// an empty text.
std::optional<std::string> optional_text_at(const nlohmann::json& array, std::uint64_t index);

// The name after the last ':', or the whole name without one.
std::string_view xml_local_name(const tinyxml2::XMLElement& element);
bool has_local_name(const tinyxml2::XMLElement& element, std::string_view name);
bool has_exact_name(const tinyxml2::XMLElement& element, std::string_view name);

// Parses an XML member into `document`, which must be freshly constructed
// with its defaults (entities processed, white space preserved). False when
// the member is malformed: it does not parse or has no root element.
bool parse_xml_member(tinyxml2::XMLDocument& document, std::string_view text);

}  // namespace vornix::detail
