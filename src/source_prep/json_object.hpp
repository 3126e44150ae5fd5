#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vornix::detail {

// Strict parse that also notes a member name repeated within one object: the
// document is complete, and `last_repeated_member` holds the last repeat in
// text order (empty when none). Errors of the JSON library pass through.
nlohmann::json parse_json_noting_repeats(std::string_view text, std::optional<std::string>& last_repeated_member);

// Parses a labelled JSON text whose root must be an object and whose objects
// must not repeat a member; every refusal is an `Error` carrying its message.
// Instantiated for ProjectSettingsError and MetadataComponentsError.
template <typename Error>
nlohmann::json parse_json_object(std::string_view text, std::string_view label);

}  // namespace vornix::detail
