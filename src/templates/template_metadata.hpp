#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "source_prep/ascii_text.hpp"

// What the template operations share: ASCII case-insensitive text tests, the
// JSON and XML parses that report failures with the operation's own message,
// required target members, and the walk that collects a template's metadata.
namespace vornix::detail {

inline constexpr std::string_view invalid_xml_message = "The 3MF project contains invalid XML";

struct MetadataPair {
    std::string key;
    std::string value;
};
using MetadataPairs = std::vector<MetadataPair>;

bool contains_ignore_case(std::string_view text, std::string_view needle);
bool starts_with_ignore_case(std::string_view text, std::string_view prefix);
bool is_elegoo_client_header(const MetadataPair& pair);

// Any JSON value at the root; every failure of the JSON library while parsing
// becomes a TemplateImportError with `message`.
nlohmann::json parse_template_json(std::string_view text, const std::string& message);

// Parses `text` into `document` (entities processed, whitespace preserved) and
// returns its first element. Text that does not parse, holds a NUL byte or a
// character reference to NUL, nests too deep, or has no element fails with a
// TemplateImportError carrying `message`.
const tinyxml2::XMLElement* parse_template_xml(tinyxml2::XMLDocument& document, std::string_view text,
                                               std::string_view message);

// The named member when it is an object (or text); otherwise a
// TemplateImportError "Vornix target is missing <name>".
const nlohmann::json& require_target_object(const nlohmann::json& document, const std::string& name);
std::string require_target_text(const nlohmann::json& document, const std::string& name);

// The entries of a target list: array elements in order, object member values
// in key order, none for null, any other value as its only entry.
std::vector<const nlohmann::json*> target_entries(const nlohmann::json& list);

// Appends the pair of every `metadata` and `header_item` element at or after
// `element` (pre-order, document order) and their attribute values and texts
// to the search text.
void collect_metadata_pairs(const tinyxml2::XMLElement* element, MetadataPairs& pairs, std::string& search_text);

// Parses the optional XML member (invalid XML fails) and collects from its
// first element; an absent member collects nothing.
void read_xml_metadata_pairs(std::optional<std::string_view> xml, MetadataPairs& pairs, std::string& search_text);

}  // namespace vornix::detail
