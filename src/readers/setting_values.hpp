#pragma once

#include <optional>

#include <nlohmann/json.hpp>

// The number of a project setting, whatever JSON form it was stored in; its
// text is `value_text` of source_prep/difference_lists.hpp.
namespace vornix::detail {

// The number of a setting: a JSON number, a boolean as 1 or 0, or a string
// whose trimmed text converts whole in the "C" locale (hexadecimal, inf and
// nan included, range errors refused); an array stands for its first element.
std::optional<double> number_of_value(const nlohmann::json& value);

}  // namespace vornix::detail
