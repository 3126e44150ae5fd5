/*
 * Reads a required non-empty text member and passes it through the XML 1.0 text check under the
 * name label.key before returning it unchanged.
 */
#include "metadata/target_xml_text.hpp"

#include "metadata/metadata_checks.hpp"
#include "metadata/metadata_text.hpp"

namespace vornix::detail {

std::string require_xml_member_text(const nlohmann::json& object, std::string_view key, std::string_view label) {
    std::string text = require_non_empty_text(object, key, label);
    validate_xml_text(text, std::string(label) + "." + std::string(key));
    return text;
}

}  // namespace vornix::detail
