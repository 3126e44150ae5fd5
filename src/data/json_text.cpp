#include "data/json_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace vornix::detail {
namespace {

[[noreturn]] void refuse(std::size_t index, const std::string& reason) {
    throw nlohmann::json::parse_error::create(101, index + 1, "syntax error while parsing value - " + reason, nullptr);
}

// The bytes that open or close a string, an array or an object.
constexpr std::array<bool, 256> structural_bytes = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'"', '[', ']', '{', '}'}) {
        table[c] = true;
    }
    return table;
}();

// The index of the quote that closes the string whose contents begin at
// `index`, or `end` when it is not closed before it. An escaped character
// never closes the string; the searches run over whole strings at once.
std::size_t closing_quote(std::string_view text, std::size_t index, std::size_t end) {
    while (index < end) {
        const std::size_t quote = std::min(text.find('"', index), end);
        const std::size_t escape = text.substr(0, quote).find('\\', index);
        if (escape == std::string_view::npos) {
            return quote;
        }
        index = escape + 2;
    }
    return end;
}

// The library stops reading at a NUL byte and would accept whatever follows
// it, so NUL is refused here along with excessive nesting, whichever comes
// first. Every text read is checked, so the scan skips what cannot matter.
void check_untrusted_text(std::string_view text) {
    const std::size_t end = std::min(text.find('\0'), text.size());
    std::size_t depth = 0;
    for (std::size_t index = 0; index < end; ++index) {
        const char c = text[index];
        if (!structural_bytes[static_cast<unsigned char>(c)]) {
            continue;
        }
        if (c == '"') {
            index = closing_quote(text, index + 1, end);
        } else if (c == '[' || c == '{') {
            if (++depth > max_json_nesting_depth) {
                refuse(index, "nesting exceeds the limit of " + std::to_string(max_json_nesting_depth) + " levels");
            }
        } else if (depth > 0) {
            --depth;
        }
    }
    if (end < text.size()) {
        refuse(end, "NUL byte in JSON text");
    }
}

}  // namespace

nlohmann::json parse_json_text(std::string_view text) {
    check_untrusted_text(text);
    return nlohmann::json::parse(text.begin(), text.end());
}

nlohmann::json parse_json_text(std::string_view text, const nlohmann::json::parser_callback_t& callback) {
    check_untrusted_text(text);
    return nlohmann::json::parse(text.begin(), text.end(), callback);
}

std::string dump_json(const nlohmann::json& value) { return value.dump(); }

namespace {

bool number_differs_from_reparsed(const nlohmann::json& value) {
    return (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() >= 0) ||
           (value.is_number_float() && !std::isfinite(value.get<double>()));
}

}  // namespace

// The values handed on were parsed under the depth limit, so the recursion
// stays shallow.
bool differs_from_reparsed(const nlohmann::json& value) {
    if (value.is_structured()) {
        return std::any_of(value.begin(), value.end(),
                           [](const nlohmann::json& element) { return differs_from_reparsed(element); });
    }
    return number_differs_from_reparsed(value);
}

void match_reparsed(nlohmann::json& value) {
    if (value.is_structured()) {
        for (nlohmann::json& element : value) {
            match_reparsed(element);
        }
    } else if (number_differs_from_reparsed(value)) {
        value = value.is_number_integer() ? nlohmann::json(value.get<std::uint64_t>()) : nlohmann::json();
    }
}

}  // namespace vornix::detail
