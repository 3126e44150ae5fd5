#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The caller's explicit overrides written into composed project settings.
// Every written key is appended to `changed_keys` (owned by the caller, who
// records them in the difference list), once per write.
namespace vornix::detail {

// Writes every resolved process override; array settings keep their length,
// or get one entry per nozzle when the project has no non-empty array yet.
void apply_scalar_overrides(nlohmann::json& project, const nlohmann::json& request, const nlohmann::json& target,
                            std::vector<std::string>& changed_keys);

// Writes the request's filament_colour and filament_multi_colour texts over
// the first slots of the project's arrays.
void apply_colour_overrides(nlohmann::json& project, const nlohmann::json& request, std::size_t slot_count,
                            std::vector<std::string>& changed_keys);

// A decimal text of the request named `field`; refused texts fail with
// "request.<field> must be a finite numeric string".
double parse_request_number(const std::string& text, std::string_view field);

// The same value as a floating-point JSON number; the text -0 keeps its sign.
nlohmann::json request_decimal_value(const std::string& text, std::string_view field);

}  // namespace vornix::detail
