/*
 * Classifies and transforms text byte by byte with plain range comparisons, so bytes outside ASCII
 * are never altered or counted as letters, digits or blanks.
 */
#include "source_prep/ascii_text.hpp"

namespace vornix::detail {

bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_c_space(char c) { return is_ascii_blank(c) || c == '\v' || c == '\f'; }

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string trim_whitespace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Text that is all blanks gives an empty string, because begin reaches end.
    while (begin < end && is_ascii_blank(text[begin])) {
        ++begin;
    }
    // The condition `end > begin` stops the backward scan where the forward scan ended, so no byte
    // is trimmed twice.
    while (end > begin && is_ascii_blank(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string to_upper_copy(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

std::string ascii_alnum_only(std::string_view text) {
    std::string kept;
    for (const char c : text) {
        if (is_ascii_alnum(c)) {
            kept.push_back(c);
        }
    }
    return kept;
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

bool first_occurrence_on_word_boundaries(std::string_view text, std::string_view needle) {
    const std::size_t position = text.find(needle);
    if (position == std::string_view::npos) {
        return false;
    }
    const std::size_t after = position + needle.size();
    // Only the first match is tested. Example: needle "PLA" in "APLA PLA" is found at 1 after 'A',
    // so the result is false even though the later match stands alone.
    const bool clear_before = position == 0 || !is_ascii_alnum(text[position - 1]);
    const bool clear_after = after >= text.size() || !is_ascii_alnum(text[after]);
    return clear_before && clear_after;
}

}  // namespace vornix::detail
