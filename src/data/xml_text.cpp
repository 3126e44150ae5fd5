#include "data/xml_text.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace vornix::detail {
namespace {

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit_value(char c) {
    if (is_decimal_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Length of the character reference at the start of `text` ("&#" digits ";"
// or "&#x" hex digits ";"), or 0 when it is not a complete reference to a
// character XML allows. The library decodes a reference to NUL (or one that
// wraps to it) into a NUL byte, which silently ends the text or value there,
// and one to a surrogate into bytes that are not UTF-8; and for a reference
// without its ";" it searches the rest of the text for one, so many of them
// cost the square of the text.
std::size_t sound_character_reference_length(std::string_view text) {
    constexpr unsigned long largest_code_point = 0x10FFFF;
    constexpr unsigned long first_surrogate = 0xD800;
    constexpr unsigned long last_surrogate = 0xDFFF;
    std::size_t index = 2;
    const bool hexadecimal = index < text.size() && text[index] == 'x';
    if (hexadecimal) {
        ++index;
    }
    const std::size_t first_digit = index;
    const unsigned long base = hexadecimal ? 16 : 10;
    unsigned long value = 0;
    for (; index < text.size(); ++index) {
        const int digit = hexadecimal ? hex_digit_value(text[index]) : (is_decimal_digit(text[index]) ? text[index] - '0' : -1);
        if (digit < 0) {
            break;
        }
        // Saturates above the largest code point, so no long reference can wrap.
        value = value > largest_code_point ? value : value * base + static_cast<unsigned long>(digit);
    }
    const bool terminated = index > first_digit && index < text.size() && text[index] == ';';
    const bool surrogate = value >= first_surrogate && value <= last_surrogate;
    return terminated && value != 0 && !surrogate && value <= largest_code_point ? index + 1 : 0;
}

// Length of the reference at the start of `text`, which begins with '&', or 0
// when it is none the library decodes faithfully. Past an earlier reference
// that shortened the value, the library leaves a stale byte in place of an '&'
// that begins no reference it knows (a stray '&', or an entity the document
// declares), so only character references and XML's five predefined entities
// are read.
std::size_t sound_reference_length(std::string_view text) {
    if (text.starts_with("&#")) {
        return sound_character_reference_length(text);
    }
    constexpr std::array<std::string_view, 5> predefined{"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    for (const std::string_view entity : predefined) {
        if (text.starts_with(entity)) {
            return entity.size();
        }
    }
    return 0;
}

// Text the library decodes: element text and attribute values.
bool has_unsound_reference(std::string_view decoded) {
    for (std::size_t start = decoded.find('&'); start != std::string_view::npos; start = decoded.find('&', start)) {
        const std::size_t length = sound_reference_length(decoded.substr(start));
        if (length == 0) {
            return true;
        }
        start += length;
    }
    return false;
}

// No slicer writes more than a few attributes on one element; the library
// compares each new attribute with every earlier one of its element.
constexpr std::size_t max_attributes_per_element = 128;

// The end of the tag opened at `start`, or npos when its references or the
// number of its attributes are refused. Each quoted run is an attribute value.
std::size_t end_of_tag(std::string_view text, std::size_t start) {
    std::size_t attributes = 0;
    std::size_t index = start + 1;
    while (index < text.size()) {
        const std::size_t next = text.find_first_of("\"'>", index);
        if (next == std::string_view::npos || text[next] == '>') {
            return next == std::string_view::npos ? text.size() : next + 1;
        }
        const std::size_t close = std::min(text.find(text[next], next + 1), text.size());
        if (++attributes > max_attributes_per_element ||
            has_unsound_reference(text.substr(next + 1, close - next - 1))) {
            return std::string_view::npos;
        }
        index = close + 1;
    }
    return text.size();
}

// One pass over the text as the library will read it, before the library
// sees it: references where the library decodes them, and the attributes of
// each element. Comments and CDATA sections hold no references.
bool has_refused_markup(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        const std::size_t open = std::min(text.find('<', index), text.size());
        if (has_unsound_reference(text.substr(index, open - index))) {
            return true;
        }
        if (open == text.size()) {
            return false;
        }
        index = end_of_markup_unit(text, open);
        if (index == std::string_view::npos) {
            index = end_of_tag(text, open);
            if (index == std::string_view::npos) {
                return true;
            }
        }
    }
    return false;
}

// The library accepts a comment holding "--" and a declaration such as
// <!DOCTYPE> inside an element; neither is XML, and a copy of either would
// make a printed document unreadable.
bool has_misplaced_markup(const tinyxml2::XMLDocument& document) {
    const tinyxml2::XMLNode* node = document.FirstChild();
    while (node != nullptr) {
        if (const tinyxml2::XMLComment* comment = node->ToComment(); comment != nullptr) {
            const std::string_view value = comment->Value();
            if (value.find("--") != std::string_view::npos || (!value.empty() && value.back() == '-')) {
                return true;
            }
        } else if (node->ToUnknown() != nullptr && node->Parent() != &document) {
            return true;
        }
        // Document order without recursion: nesting is bounded, but need not be shallow.
        if (node->FirstChild() != nullptr) {
            node = node->FirstChild();
            continue;
        }
        while (node != nullptr && node->NextSibling() == nullptr) {
            node = node->Parent() == &document ? nullptr : node->Parent();
        }
        node = node == nullptr ? nullptr : node->NextSibling();
    }
    return false;
}

}  // namespace

std::size_t end_of_markup_unit(std::string_view text, std::size_t open) {
    struct Unit {
        std::string_view opening;
        std::string_view closing;
    };
    // In the order the library tells them apart: "<!" is a declaration only
    // when it opens neither a comment nor a CDATA section.
    constexpr std::array<Unit, 4> units{{{"<?", "?>"}, {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<!", ">"}}};
    for (const Unit& unit : units) {
        if (text.substr(open).starts_with(unit.opening)) {
            const std::size_t close = text.find(unit.closing, open + unit.opening.size());
            return close == std::string_view::npos ? text.size() : close + unit.closing.size();
        }
    }
    return std::string_view::npos;
}

bool parse_xml_text(tinyxml2::XMLDocument& document, std::string_view text) {
    // An empty view may carry no buffer at all, which memchr must never see.
    const bool has_nul = !text.empty() && std::memchr(text.data(), '\0', text.size()) != nullptr;
    return !has_nul && !has_refused_markup(text) &&
           document.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS && !has_misplaced_markup(document);
}

}  // namespace vornix::detail
