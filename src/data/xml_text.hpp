#pragma once

#include <cstddef>
#include <string_view>

#include <tinyxml2.h>

// Every XML text that comes from a caller is parsed here, so that no text can
// lose bytes silently on its way into a document.
namespace vornix::detail {

// Parses `text` into `document` with the document's own settings. False when
// the text does not parse, nests deeper than the library allows, holds a NUL
// byte (the library reads it as the end of the text), holds an element with
// more than 128 attributes, or holds, in element text or an attribute value,
// an '&' that begins neither one of the five predefined entity references
// ("&amp;", "&lt;", "&gt;", "&quot;", "&apos;") nor a complete character
// reference ("&#" and digits, or "&#x" and hexadecimal digits, then ";"), or a
// character reference that the library would decode to a NUL byte (cutting
// the value short), to the bytes of a surrogate, or beyond U+10FFFF; or holds
// markup the library tolerates but XML does not (a comment with "--", a
// declaration inside an element).
bool parse_xml_text(tinyxml2::XMLDocument& document, std::string_view text);

// The end of the markup opened by the '<' at `open` when it is a unit that
// holds no attributes (a processing instruction, comment, CDATA section or
// declaration), delimited as the library delimits it; the end of the text when
// the unit is not closed, and npos when the '<' opens a tag.
std::size_t end_of_markup_unit(std::string_view text, std::size_t open);

}  // namespace vornix::detail
