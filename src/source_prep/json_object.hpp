#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace vornix::detail {

// Parses a labelled JSON text whose root must be an object and whose objects
// must not repeat a member; every refusal is an `Error` carrying its message.
// Instantiated for ProjectSettingsError and MetadataComponentsError.
template <typename Error>
nlohmann::json parse_json_object(std::string_view text, std::string_view label);

}  // namespace vornix::detail
