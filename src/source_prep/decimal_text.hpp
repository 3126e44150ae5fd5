#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Decimal text <-> double, strict and independent of the process locale.
namespace vornix::detail {

// True when the whole text is [+-] digits [. digits] [(e|E) [+-] digits] with
// at least one mantissa digit and a finite value, which is then stored in
// `value`. A refused text leaves `value` unchanged; an overflowing one may
// leave the infinity the conversion produced.
bool parse_finite_decimal_string(std::string_view text, double& value);

// The standard library's decimal conversion (std::stod: leading white space
// skipped, the longest valid prefix read) but always in the "C" locale: throws
// std::invalid_argument when no number starts the text and std::out_of_range
// when it lies outside the double range.
double read_decimal_prefix(const std::string& text);

// strtod in the "C" locale (leading white space, sign, decimal or 0x
// hexadecimal digits, inf, infinity and nan in any case) over the whole text:
// empty when nothing converts, something follows the number, or the
// conversion reports a range error (overflow, or underflow as it reports it).
std::optional<double> read_whole_decimal(const std::string& text);

// The shortest digits that read back as `value`, written positionally (never
// with an exponent); "-0" for a negative zero or a zero carrying the mark.
// Throws WipeTowerError when the number cannot be written.
std::string format_patch_decimal(double value, bool negative_zero);

// Whether a JSON number literal of negative zero (-0, -0.00, -0e0, ...) starts
// at `position` and ends at a delimiter or the end of the text.
bool is_negative_zero_literal(std::string_view text, std::size_t position);

// Advances `position` past white space.
void skip_json_whitespace(std::string_view text, std::size_t& position);

}  // namespace vornix::detail
