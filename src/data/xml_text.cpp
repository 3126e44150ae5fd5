#include "data/xml_text.hpp"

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

// The XML library decodes a character reference to NUL (or one that wraps to
// it) into a NUL byte, which silently ends the text or value there, and one to
// a surrogate into bytes that are not UTF-8. Neither is a character XML
// allows, so the whole text is refused.
bool has_unrepresentable_character_reference(std::string_view text) {
    constexpr unsigned long largest_code_point = 0x10FFFF;
    constexpr unsigned long first_surrogate = 0xD800;
    constexpr unsigned long last_surrogate = 0xDFFF;
    for (std::size_t start = text.find("&#"); start != std::string_view::npos; start = text.find("&#", start + 2)) {
        std::size_t index = start + 2;
        const bool hexadecimal = index < text.size() && text[index] == 'x';
        if (hexadecimal) {
            ++index;
        }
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
        const bool surrogate = value >= first_surrogate && value <= last_surrogate;
        if (index < text.size() && text[index] == ';' && (value == 0 || surrogate || value > largest_code_point)) {
            return true;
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

bool parse_xml_text(tinyxml2::XMLDocument& document, std::string_view text) {
    // An empty view may carry no buffer at all, which memchr must never see.
    const bool has_nul = !text.empty() && std::memchr(text.data(), '\0', text.size()) != nullptr;
    return !has_nul && !has_unrepresentable_character_reference(text) &&
           document.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS && !has_misplaced_markup(document);
}

}  // namespace vornix::detail
