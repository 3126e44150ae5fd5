#pragma once

#include <string>
#include <string_view>

// Text rules for names, material types and setting keys. Only ASCII bytes are
// classified or changed: bytes above 0x7F (UTF-8 sequences) always pass
// through untouched, and <cctype> is never consulted.
namespace vornix::detail {

// Space, tab, carriage return and line feed.
bool is_ascii_blank(char c);
// The white space of the "C" locale: the blanks, vertical tab and form feed.
bool is_c_space(char c);
// An ASCII letter or digit.
bool is_ascii_alnum(char c);

// The text without leading and trailing blanks.
std::string trim_whitespace(std::string_view text);
// The text with a..z turned into A..Z.
std::string to_upper_copy(std::string text);
// The text with A..Z turned into a..z.
std::string ascii_lower(std::string_view text);

// The text with every byte removed that is not an ASCII letter or digit.
std::string ascii_alnum_only(std::string_view text);

// Plain byte search.
bool contains(std::string_view text, std::string_view needle);
// True when the first occurrence of `needle` in `text` exists and neither the
// byte before nor the byte after it is alphanumeric.
bool first_occurrence_on_word_boundaries(std::string_view text, std::string_view needle);

}  // namespace vornix::detail
