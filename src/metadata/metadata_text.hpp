#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <tinyxml2.h>

// Text forms of the model metadata: package paths, XML 1.0 text, number lists
// and numbers, and printed XML documents.
namespace vornix::detail {

// A non-empty relative package path: no leading '/', drive prefix, '\', NUL
// or ".." segment.
void validate_relative_resource_path(std::string_view path, std::string_view label);

// Every character is well-formed UTF-8 and allowed by XML 1.0.
void validate_xml_text(std::string_view text, std::string_view label);

// Every node value, element name and attribute of the subtree passes
// validate_xml_text: the XML library decodes references such as &#1; into raw
// bytes and passes invalid UTF-8 through, so a copy of a caller's element is
// checked before it can reach a printed member.
void validate_xml_subtree(const tinyxml2::XMLNode& root, std::string_view label);

// The text holds exactly `count` finite decimal numbers separated by blanks.
void parse_finite_number_list(std::string_view text, std::size_t count, std::string_view label);

// 17 significant digits, general notation, classic locale; refuses non-finite
// values with the label.
std::string format_finite_number(std::string_view label, double value);

// The non-compact print of the document, with TAB, LF and CR inside attribute
// values written as character references so that XML readers keep them;
// comments, CDATA sections, processing instructions and declarations are
// printed unchanged.
std::string print_xml_document(const tinyxml2::XMLDocument& document);

}  // namespace vornix::detail
