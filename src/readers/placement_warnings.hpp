#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vornix {

// The warning list of a placement member as compact JSON text: [] or the one
// code that the member asks the user to act on. Never fails on its input.
std::string read_placement_warnings(std::optional<std::string_view> placement_json);

namespace detail {

// [] unless the text is a JSON object whose `requires_manual_adjustment` is
// set (any string, a non-zero number, true, a non-empty array or object) and
// whose `warning_code` is a string that is not blank; then [the trimmed code].
nlohmann::json collect_placement_warnings(std::optional<std::string_view> placement_json);

}  // namespace detail
}  // namespace vornix
