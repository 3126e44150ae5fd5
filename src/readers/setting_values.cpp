/*
 * Reduces a setting in any stored JSON form to one number: arrays by their first element, numbers
 * as read, booleans as 1 or 0, strings through trimmed decimal reading.
 */
#include "readers/setting_values.hpp"

#include "source_prep/ascii_text.hpp"
#include "source_prep/decimal_text.hpp"

namespace vornix::detail {

std::optional<double> number_of_value(const nlohmann::json& value) {
    if (value.is_array()) {
        // An empty or nested array gives nothing.
        if (value.empty() || value.front().is_array()) {
            return std::nullopt;
        }
        return number_of_value(value.front());
    }
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? 1.0 : 0.0;
    }
    if (value.is_string()) {
        return read_whole_decimal(trim_whitespace(value.get_ref<const std::string&>()));
    }
    return std::nullopt;
}

}  // namespace vornix::detail
