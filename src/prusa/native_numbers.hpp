#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vornix::detail::prusa {

// Six significant digits in the classic locale, whatever the process locale:
// 0.4 -> "0.4", 1234567 -> "1.23457e+06", 0.00001 -> "1e-05".
std::string format_decimal(double value);

// The finite number a native setting holds: a JSON number, a text holding one
// JSON number, an object's `value` or an array's first element (repeatedly).
// Fails with "empty numeric array" or "expected finite numeric value"; an
// object without `value` fails with the library's out-of-range error.
double native_numeric_value(const nlohmann::json& value);

// A hardware count (`tool_count`, a feeder's `slot_count`). Anything but a JSON
// number, booleans included, fails with the library's type error 302; a
// negative, fractional or too large number fails with
// "native hardware count must be a nonnegative integer".
std::uint64_t native_count(const nlohmann::json& value);

}  // namespace vornix::detail::prusa
