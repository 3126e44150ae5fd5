/*
 * Reads native setting values as finite doubles and hardware counts, and prints doubles in a
 * locale-independent form. native_numeric_value unwraps objects and arrays until it reaches a
 * number or a text. Every failure goes through throw_prusa_settings_error or the library's errors.
 */
#include "prusa/native_numbers.hpp"

#include <cmath>
#include <locale>
#include <optional>
#include <sstream>

#include "data/json_shapes.hpp"
#include "data/json_text.hpp"
#include "prusa/dialect.hpp"

namespace vornix::detail::prusa {
namespace {

[[noreturn]] void throw_not_finite() { throw_prusa_settings_error("expected finite numeric value"); }

// get<double> reads integers and floats alike; NaN and infinities are rejected here.
double finite_number(const nlohmann::json& number) {
    const double value = number.get<double>();
    if (!std::isfinite(value)) {
        throw_not_finite();
    }
    return value;
}

}  // namespace

std::string format_decimal(double value) {
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream.precision(6);
    stream << value;
    return stream.str();
}

double native_numeric_value(const nlohmann::json& value) {
    // The loop follows one wrapper per step: {"value": ["2.5"]} goes object, then array, then
    // text, which parses to 2.5. A text is parsed once and not unwrapped further, so a text
    // holding an array or a quoted text fails.
    const nlohmann::json* current = &value;
    while (true) {
        if (current->is_object()) {
            current = &current->at("value");
        } else if (current->is_array()) {
            if (current->empty()) {
                throw_prusa_settings_error("empty numeric array");
            }
            current = &current->front();
        } else if (current->is_number()) {
            return finite_number(*current);
        } else if (current->is_string()) {
            nlohmann::json parsed;
            try {
                // Any parse error becomes the same not-finite message.
                parsed = parse_json_text(current->get_ref<const std::string&>());
            } catch (const nlohmann::json::exception&) {
                throw_not_finite();
            }
            if (!parsed.is_number()) {
                throw_not_finite();
            }
            return finite_number(parsed);
        } else {
            throw_not_finite();
        }
    }
}

std::uint64_t native_count(const nlohmann::json& value) {
    if (!value.is_number()) {
        throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(),
                                                 &value);
    }
    if (const std::optional<std::uint64_t> count = json_unsigned_integer(value)) {
        return *count;
    }
    // A double converts to an integer only when it holds one in range.
    const double number = value.get<double>();
    // 2^64 is exact as a double and is excluded; the range is tested before the cast. A value that
    // reaches here with an integer type fails, since only float values pass: 3.0 gives 3, while
    // 3.5 and -1.0 fail.
    if (value.is_number_float() && number >= 0.0 && number < 18446744073709551616.0 && std::trunc(number) == number) {
        return static_cast<std::uint64_t>(number);
    }
    throw_prusa_settings_error("native hardware count must be a nonnegative integer");
}

}  // namespace vornix::detail::prusa
