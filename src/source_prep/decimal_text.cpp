/*
 * Parses and formats decimal text for wipe tower values independently of the process locale.
 * Parsing can check a strict grammar and then converts with strtod_l under a private "C" numeric
 * locale. Formatting uses the shortest std::to_chars form and rewrites any exponent positionally,
 * so output never contains 'e'. It also detects "-0" literals in JSON text, so a caller can
 * reproduce negative zero through format_patch_decimal's flag.
 */
#include "source_prep/decimal_text.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <locale.h>

#include "source_prep/ascii_text.hpp"
#include "source_prep/wipe_tower_error.hpp"

namespace vornix::detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool skip_one_of(std::string_view text, std::size_t& position, std::string_view accepted) {
    if (position < text.size() && accepted.find(text[position]) != std::string_view::npos) {
        ++position;
        return true;
    }
    return false;
}

// Advances past digits and answers how many there were.
std::size_t skip_digits(std::string_view text, std::size_t& position) {
    const std::size_t start = position;
    while (position < text.size() && is_digit(text[position])) {
        ++position;
    }
    return position - start;
}

// The grammar is an optional sign, digits with an optional fraction and at least one digit in
// total, then an optional exponent that has digits. It accepts "5.", ".5" and "-1e3"; it rejects
// ".", "1e", "1e+", " 1", "inf" and "0x10".
bool is_decimal_grammar(std::string_view text) {
    std::size_t position = 0;
    skip_one_of(text, position, "+-");
    std::size_t digits = skip_digits(text, position);
    if (skip_one_of(text, position, ".")) {
        digits += skip_digits(text, position);
    }
    if (digits == 0) {
        return false;
    }
    if (skip_one_of(text, position, "eE")) {
        skip_one_of(text, position, "+-");
        if (skip_digits(text, position) == 0) {
            return false;
        }
    }
    // Any trailing character fails the match.
    return position == text.size();
}

// Advances past digits; false when one of them is not '0'.
bool skip_zero_digits(std::string_view text, std::size_t& position) {
    for (; position < text.size() && is_digit(text[position]); ++position) {
        if (text[position] != '0') {
            return false;
        }
    }
    return true;
}

struct CConversion {
    double value;
    std::size_t consumed;
    bool range_error;
};

// strtod under a numeric locale object of its own, so that the process locale
// never decides what a decimal point is; empty when no such object can be made.
std::optional<CConversion> strtod_in_c_locale(const std::string& text) {
    // A locale object is made for each call and freed before returning.
    const locale_t numeric_c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    if (numeric_c == static_cast<locale_t>(nullptr)) {
        return std::nullopt;
    }
    char* end = nullptr;
    // errno is reset so that a stale ERANGE is not read as this conversion's result.
    errno = 0;
    const double value = strtod_l(text.c_str(), &end, numeric_c);
    // The range flag is captured right after the conversion.
    const bool range_error = errno == ERANGE;
    freelocale(numeric_c);
    return CConversion{value, static_cast<std::size_t>(end - text.c_str()), range_error};
}

[[noreturn]] void throw_unformattable() { throw WipeTowerError("wipe tower number could not be formatted"); }

// Rewrites the shortest scientific form (d[.ddd]e[+-]x) positionally.
std::string expand_exponent(std::string_view converted, std::size_t exponent_at) {
    // Example: "1.5e-07" has exponent -7, digits "15" and point position 1-7 = -6, giving
    // "0.00000015". "1.25e+20" places the point at 21, so "125" gets 18 zeros.
    std::string_view exponent_text = converted.substr(exponent_at + 1);
    bool exponent_negative = false;
    if (!exponent_text.empty() && (exponent_text.front() == '+' || exponent_text.front() == '-')) {
        exponent_negative = exponent_text.front() == '-';
        exponent_text.remove_prefix(1);
    }
    int exponent = 0;
    const auto [end, error] =
        std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    // Rejects an empty exponent, non-digits or a second sign; the front check is needed because
    // from_chars would accept a leading '-'.
    if (exponent_text.empty() || error != std::errc() || end != exponent_text.data() + exponent_text.size() ||
        !is_digit(exponent_text.front())) {
        throw_unformattable();
    }
    if (exponent_negative) {
        exponent = -exponent;
    }
    // The sign is taken off before the mantissa digits are moved, then put back in front.
    const bool negative = converted.front() == '-';
    const std::string_view mantissa = converted.substr(negative ? 1 : 0, exponent_at - (negative ? 1 : 0));
    const std::size_t point = mantissa.find('.');
    const long long before_point = static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    if (digits.empty()) {
        throw_unformattable();
    }
    const long long point_position = before_point + exponent;
    const long long digit_count = static_cast<long long>(digits.size());
    std::string result = negative ? "-" : "";
    if (point_position <= 0) {
        result += "0.";
        result.append(static_cast<std::size_t>(-point_position), '0');
        result += digits;
    } else if (digit_count > point_position) {
        result += digits.substr(0, static_cast<std::size_t>(point_position));
        result += '.';
        result += digits.substr(static_cast<std::size_t>(point_position));
    } else {
        result += digits;
        result.append(static_cast<std::size_t>(point_position - digit_count), '0');
    }
    return result;
}

}  // namespace

// Fails on a grammar mismatch, a missing locale or a non-finite result. `value` is written before
// the finiteness test, so "1e999" leaves infinity in it while returning false.
bool parse_finite_decimal_string(std::string_view text, double& value) {
    if (!is_decimal_grammar(text)) {
        return false;
    }
    const std::string copy(text);
    const std::optional<CConversion> converted = strtod_in_c_locale(copy);
    if (!converted) {
        return false;
    }
    value = converted->value;
    // Underflow is not rejected: "1e-999" is accepted with a value at or near zero.
    return converted->consumed == copy.size() && std::abs(converted->value) <= std::numeric_limits<double>::max();
}

// Follows std::stod's exceptions: invalid_argument when nothing converts and out_of_range on
// ERANGE. Text after the number is ignored, and leading white space is skipped by strtod.
double read_decimal_prefix(const std::string& text) {
    const std::optional<CConversion> converted = strtod_in_c_locale(text);
    if (!converted) {
        throw std::runtime_error("the \"C\" numeric locale is not available");
    }
    if (converted->consumed == 0) {
        throw std::invalid_argument("stod");
    }
    if (converted->range_error) {
        throw std::out_of_range("stod");
    }
    return converted->value;
}

// There is no grammar check here, so every form strtod accepts, such as "inf" or hex, passes when
// it uses the whole text.
std::optional<double> read_whole_decimal(const std::string& text) {
    const std::optional<CConversion> converted = strtod_in_c_locale(text);
    if (!converted || text.empty() || converted->consumed != text.size() || converted->range_error) {
        return std::nullopt;
    }
    return converted->value;
}

std::string format_patch_decimal(double value, bool negative_zero) {
    // A zero with the flag set prints "-0" whatever its sign bit.
    if (value == 0.0 && negative_zero) {
        return "-0";
    }
    char buffer[128];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) {
        throw_unformattable();
    }
    const std::string_view converted(buffer, static_cast<std::size_t>(end - buffer));
    // Shortest output without an exponent is returned as is; otherwise it is expanded
    // positionally.
    const std::size_t exponent_at = converted.find_first_of("eE");
    if (exponent_at == std::string_view::npos) {
        return std::string(converted);
    }
    return expand_exponent(converted, exponent_at);
}

// Examples: "-0", "-0.000" and "-0e+00" are true; "-0.01", "-0e" and "-01" are false. The literal
// must end the text or be followed by ',', ']', '}' or a C space.
bool is_negative_zero_literal(std::string_view text, std::size_t position) {
    if (position >= text.size() || text.substr(position, 2) != "-0") {
        return false;
    }
    position += 2;
    if (skip_one_of(text, position, ".") && !skip_zero_digits(text, position)) {
        return false;
    }
    if (skip_one_of(text, position, "eE")) {
        skip_one_of(text, position, "+-");
        const std::size_t exponent_start = position;
        // Requiring at least one exponent digit rejects "-0e" and "-0e+".
        if (!skip_zero_digits(text, position) || position == exponent_start) {
            return false;
        }
    }
    if (position == text.size()) {
        return true;
    }
    const char next = text[position];
    return next == ',' || next == ']' || next == '}' || is_c_space(next);
}

// Skips the C space set, which adds vertical tab and form feed to JSON's own white space.
void skip_json_whitespace(std::string_view text, std::size_t& position) {
    while (position < text.size() && is_c_space(text[position])) {
        ++position;
    }
}

}  // namespace vornix::detail
