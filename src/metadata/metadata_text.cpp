/*
 * Checks and prints XML text for the metadata composition. xml_character_length decodes one UTF-8
 * character and decides whether XML 1.0 allows it. validate_xml_text walks a string with it, and
 * validate_xml_subtree walks every node name, value and attribute of a tinyxml2 subtree without
 * recursion. print_xml_document prints a document and rewrites raw TAB, LF and CR inside attribute
 * values as character references; the file also checks resource paths and number lists and formats
 * numbers.
 */
#include "metadata/metadata_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "data/xml_text.hpp"
#include "metadata/metadata_checks.hpp"
#include "source_prep/decimal_text.hpp"

namespace vornix::detail {

namespace {

bool is_list_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// UTF-8 continuation bytes have the form 10xxxxxx.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the XML 1.0 character that starts at `position`, or 0 when
// the bytes there are no such character.
std::size_t xml_character_length(std::string_view text, std::size_t position) {
    const auto lead = static_cast<unsigned char>(text[position]);
    if (lead < 0x80) {
        // ASCII controls other than TAB, LF and CR are refused; 0x01 gives 0.
        return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;
    }
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t minimum = 0;
    // Leads C0 and C1 are left out because they could only start overlong forms; leads above F4
    // would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off at the end of the text is refused.
    if (text.size() - position < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[position + i]);
        if (!is_continuation(byte)) {
            return 0;
        }
        value = (value << 6) | (byte & 0x3F);
    }
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    // The minimum catches overlong forms (E0 80 80 decodes to 0, below 0x800); surrogates, U+FFFE
    // and U+FFFF are refused as well.
    if (value < minimum || value > 0x10FFFF || surrogate || value == 0xFFFE || value == 0xFFFF) {
        return 0;
    }
    return length;
}

// Attribute values keep TAB, LF and CR only as character references: a
// reader normalises the raw characters to spaces.
std::string reference_attribute_whitespace(std::string_view printed) {
    std::string result;
    result.reserve(printed.size());
    bool in_tag = false;
    char quote = 0;
    std::size_t position = 0;
    while (position < printed.size()) {
        const char c = printed[position];
        // Inside a quoted attribute value, only the matching quote closes it.
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
                result += c;
            } else if (c == '\t') {
                result += "&#x9;";
            } else if (c == '\n') {
                result += "&#xA;";
            } else if (c == '\r') {
                result += "&#xD;";
            } else {
                result += c;
            }
        } else if (in_tag) {
            // A quote opens a value only inside a tag.
            if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                in_tag = false;
            }
            result += c;
        } else if (c == '<') {
            // A quotation mark in a comment, CDATA section, processing instruction
            // or declaration opens no value: each is copied whole, and the scan
            // resumes after it, so the pass stays linear.
            if (const std::size_t end = end_of_markup_unit(printed, position); end != std::string_view::npos) {
                result.append(printed.substr(position, end - position));
                position = end;
                continue;
            }
            // Otherwise the '<' opens a tag whose quoted values are tracked.
            in_tag = true;
            result += c;
        } else {
            result += c;
        }
        ++position;
    }
    return result;
}

// The node after `node` in document order, staying within `root`'s subtree;
// iterative, so that a deep copy cannot exhaust the stack.
const tinyxml2::XMLNode* next_in_subtree(const tinyxml2::XMLNode* node, const tinyxml2::XMLNode& root) {
    if (node->FirstChild() != nullptr) {
        return node->FirstChild();
    }
    // The climb stops at root, so the walk never moves to root's siblings.
    for (; node != &root; node = node->Parent()) {
        if (node->NextSibling() != nullptr) {
            return node->NextSibling();
        }
    }
    return nullptr;
}

void validate_xml_value(const char* text, std::string_view label) {
    if (text != nullptr) {
        validate_xml_text(text, label);
    }
}

}  // namespace

void validate_xml_subtree(const tinyxml2::XMLNode& root, std::string_view label) {
    // The root itself is checked first.
    for (const tinyxml2::XMLNode* node = &root; node != nullptr; node = next_in_subtree(node, root)) {
        validate_xml_value(node->Value(), label);
        if (const tinyxml2::XMLElement* element = node->ToElement(); element != nullptr) {
            for (const tinyxml2::XMLAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
                 attribute = attribute->Next()) {
                validate_xml_value(attribute->Name(), label);
                validate_xml_value(attribute->Value(), label);
            }
        }
    }
}

void validate_relative_resource_path(std::string_view path, std::string_view label) {
    const auto is_ascii_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // A prefix such as "C:" counts as absolute.
    const bool drive_prefix = path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':';
    if (path.empty() || path.front() == '/' || drive_prefix || path.find('\\') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos) {
        throw_metadata_components_error(std::string(label) + " must be a non-empty relative resource path");
    }
    std::size_t start = 0;
    // The `<=` lets an empty segment after a trailing '/' be examined; "a/../b" throws at its
    // second segment, while "a//b" passes.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..") {
            throw_metadata_components_error(std::string(label) + " must not contain a parent directory segment");
        }
        // After the last segment, start becomes size + 1, which ends the loop.
        start = end + 1;
    }
}

void validate_xml_text(std::string_view text, std::string_view label) {
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t length = xml_character_length(text, position);
        // The position is a byte offset: "ab\x01" reports byte 2.
        if (length == 0) {
            throw_metadata_components_error(std::string(label) + " contains an invalid XML 1.0 character at byte " +
                                            std::to_string(position));
        }
        position += length;
    }
}

void parse_finite_number_list(std::string_view text, std::size_t count, std::string_view label) {
    std::vector<std::string_view> tokens;
    std::size_t position = 0;
    while (position < text.size()) {
        if (is_list_separator(text[position])) {
            ++position;
            continue;
        }
        const std::size_t start = position;
        while (position < text.size() && !is_list_separator(text[position])) {
            ++position;
        }
        tokens.push_back(text.substr(start, position - start));
        // One token past count is enough to refuse the list.
        if (tokens.size() > count) {
            break;  // already the wrong count; a huge text need not be cut further
        }
    }
    if (tokens.size() != count) {
        throw_metadata_components_error(std::string(label) + " must contain exactly " + std::to_string(count) +
                                        " finite numeric values");
    }
    for (std::size_t index = 0; index < tokens.size(); ++index) {
        double value = 0.0;
        // Parsed values are only checked and then discarded; the index in the message is 0-based.
        if (!parse_finite_decimal_string(tokens[index], value)) {
            throw_metadata_components_error(std::string(label) + " contains an invalid finite numeric value at " +
                                            std::to_string(index));
        }
    }
}

std::string format_finite_number(std::string_view label, double value) {
    if (!std::isfinite(value)) {
        throw_metadata_components_error(std::string(label) + " must be finite");
    }
    // to_chars in general form is printf's %.17g in the "C" locale.
    std::array<char, 32> buffer{};
    // 17 significant digits let a double be read back exactly; 0.1 prints as
    // "0.10000000000000001".
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::general, 17);
    return std::string(buffer.data(), written.ptr);
}

std::string print_xml_document(const tinyxml2::XMLDocument& document) {
    // The printer writes to memory, not to a file, and does not use compact mode.
    tinyxml2::XMLPrinter printer(nullptr, false);
    document.Print(&printer);
    // CStrSize counts the terminating NUL, hence the minus one.
    return reference_attribute_whitespace(std::string_view(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1)));
}

}  // namespace vornix::detail
