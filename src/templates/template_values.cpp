/*
 * Helpers that read slicer setting values held as JSON texts, numbers, booleans or arrays:
 * trimming, truthiness, a text form, in-string replacement, and splitting of ';'-separated key
 * lists. json_scalar_text feeds meaningful_value, member_text and collect_difference_tokens, and
 * trim_space cleans the results.
 */
#include "templates/template_values.hpp"

#include <cmath>
#include <cstdint>

#include "data/json_text.hpp"
#include "source_prep/ascii_text.hpp"

namespace vornix::detail {
namespace {

// One pass to size the result, so that a text with many matches is built with
// a single allocation and in linear time.
std::string replaced_text(const std::string& text, std::string_view search, std::string_view replacement) {
    std::size_t matches = 0;
    // Matches are counted without overlap, because the search resumes after each match; "aa" in
    // "aaa" counts once. The search must not be empty, or the position never advances.
    for (std::size_t at = text.find(search); at != std::string::npos; at = text.find(search, at + search.size())) {
        ++matches;
    }
    if (matches == 0) {
        return text;
    }
    std::string result;
    // Example: text "a;b;c", search ";" and replacement ", " reserve 5 - 2 + 4 = 7 characters,
    // which builds "a, b, c".
    result.reserve(text.size() - matches * search.size() + matches * replacement.size());
    std::size_t from = 0;
    // The same non-overlapping walk as the counting pass; from always points just past the last
    // match.
    for (std::size_t at = text.find(search); at != std::string::npos; at = text.find(search, from)) {
        result.append(text, from, at - from);
        result.append(replacement);
        from = at + search.size();
    }
    // Copies the tail after the last match.
    result.append(text, from);
    return result;
}

}  // namespace

std::string trim_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Both ends are trimmed; an all-space text leaves begin == end and returns the empty text.
    while (begin < end && is_c_space(text[begin])) {
        ++begin;
    }
    while (end > begin && is_c_space(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

bool json_truthy(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return false;
        case nlohmann::json::value_t::boolean:
            return value.get<bool>();
        case nlohmann::json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case nlohmann::json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case nlohmann::json::value_t::number_float: {
            const double number = value.get<double>();
            // NaN counts as unset, just like 0.0.
            return !std::isnan(number) && number != 0.0;
        }
        case nlohmann::json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        default:
            // Arrays and objects count as set only when non-empty.
            return !value.empty();
    }
}

std::string json_scalar_text(const nlohmann::json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_null()) {
        return "None";
    }
    if (value.is_boolean()) {
        // These spellings let meaningful_value reject "None" the same way whether it came from
        // JSON null or from a string.
        return value.get<bool>() ? "True" : "False";
    }
    return dump_json(value);
}

bool meaningful_value(const nlohmann::json& value) {
    if (value.is_null()) {
        return false;
    }
    // A string " None " or "null" also counts as unset after trimming.
    const std::string text = trim_space(json_scalar_text(value));
    return !text.empty() && text != "null" && text != "None";
}

std::string member_text(const nlohmann::json& object, const std::string& key) {
    // value() raises the library's type error 306 for anything but an object.
    const nlohmann::json member = object.value(key, nlohmann::json());
    // Falsy members such as 0, false or "" all give the empty text, not "0" or "False".
    return json_truthy(member) ? json_scalar_text(member) : std::string();
}

void replace_in_json_string(nlohmann::json& value, std::string_view search, std::string_view replacement) {
    if (value.is_string()) {
        std::string& text = value.get_ref<std::string&>();
        text = replaced_text(text, search, replacement);
    } else if (value.is_array() || value.is_object()) {
        // Parsed texts nest at most max_json_nesting_depth levels deep.
        for (nlohmann::json& element : value) {
            replace_in_json_string(element, search, replacement);
        }
    }
}

void collect_difference_tokens(const nlohmann::json& value, std::set<std::string>& tokens) {
    // Example: "a; b;;c" adds "a", "b" and "c", and empty pieces are dropped. When no ';' remains,
    // separator - from wraps to a huge length, and substr clamps it to the end of the text.
    const auto add_pieces = [&tokens](const nlohmann::json& element) {
        const std::string text = json_scalar_text(element);
        std::size_t from = 0;
        while (true) {
            const std::size_t separator = text.find(';', from);
            std::string piece = trim_space(std::string_view(text).substr(from, separator - from));
            if (!piece.empty()) {
                tokens.insert(std::move(piece));
            }
            if (separator == std::string::npos) {
                return;
            }
            from = separator + 1;
        }
    };
    // Null adds nothing; passed through add_pieces it would add "None".
    if (value.is_null()) {
        return;
    }
    if (value.is_array()) {
        for (const nlohmann::json& element : value) {
            add_pieces(element);
        }
    } else {
        add_pieces(value);
    }
}

}  // namespace vornix::detail
