#pragma once

#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Slicers save one setting as a text, a number, a boolean or an array of
// texts; the template assembly reads every value through these helpers.
namespace vornix::detail {

// Without leading and trailing space, tab, line feed, vertical tab, form feed
// and carriage return.
std::string trim_space(std::string_view text);

// Whether the value counts as set: not null, false, zero, NaN or empty.
bool json_truthy(const nlohmann::json& value);

// A string's own text; "None", "True", "False" for null and booleans; the
// compact JSON text of anything else.
std::string json_scalar_text(const nlohmann::json& value);

// Not null, and its trimmed text is neither empty, "null" nor "None".
bool meaningful_value(const nlohmann::json& value);

// The text of the member when it is set, else the empty text. Fails with the
// library's type error 306 unless `object` is an object.
std::string member_text(const nlohmann::json& object, const std::string& key);

// Replaces every occurrence of `search` (not empty) in every string within the
// value, to any depth; member names stay.
void replace_in_json_string(nlohmann::json& value, std::string_view search, std::string_view replacement);

// Adds the ';'-separated keys held by the value (or by each array element) to
// `tokens`.
void collect_difference_tokens(const nlohmann::json& value, std::set<std::string>& tokens);

}  // namespace vornix::detail
