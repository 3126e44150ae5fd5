/*
 * Writes the slice info member. The document has a UTF-8 declaration and a `config` root, whose
 * `header` holds one `header_item` per package dialect entry in order. A `uuid` is added when the
 * target's components ask for one. That identifier comes from the `config`/`header`/`uuid` of the
 * caller's source slice info XML when it is given, otherwise from the request's `slice_uuid`.
 * Every name, value and identifier is checked as XML text before it is written.
 */
#include "metadata/slice_info.hpp"

#include <set>

#include <tinyxml2.h>

#include "data/xml_text.hpp"
#include "metadata/metadata_checks.hpp"
#include "metadata/metadata_text.hpp"

namespace vornix::detail {
namespace {

constexpr const char* source_slice_info_member = "source_slice_info_xml";

// Items keep the dialect's order. Each name and value is checked as XML text, and duplicate names
// are refused.
void append_header_items(tinyxml2::XMLElement& header, const nlohmann::json& package_dialect) {
    const nlohmann::json& entries = require_non_empty_array(package_dialect, "slice_headers", "package dialect");
    std::set<std::string> names;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const nlohmann::json& entry = entries.at(index);
        if (!entry.is_object()) {
            throw_metadata_components_error("package dialect.slice_headers entries must be objects");
        }
        const std::string name = require_non_empty_text(entry, "name", "slice header");
        const std::string value = require_text(entry, "value", "slice header", true);
        const std::string label = "target.package_dialect.slice_headers[" + std::to_string(index) + "]";
        validate_xml_text(name, label + ".name");
        validate_xml_text(value, label + ".value");
        // The duplicate check runs after the text checks, so an invalid name is reported as such
        // first.
        if (!names.insert(name).second) {
            throw_metadata_components_error("package dialect.slice_headers contains duplicate names");
        }
        tinyxml2::XMLElement* item = header.InsertNewChildElement("header_item");
        item->SetAttribute("key", name.c_str());
        item->SetAttribute("value", value.c_str());
    }
}

std::string source_slice_uuid(const nlohmann::json& request) {
    const std::string text = require_non_empty_text(request, source_slice_info_member, "metadata request");
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    // Also refuses character references to NUL, which the XML library would
    // decode into a silently shortened identifier.
    if (!parse_xml_text(document, text)) {
        throw_metadata_components_error("metadata request.source_slice_info_xml is invalid XML");
    }
    const tinyxml2::XMLElement* uuid = nullptr;
    // Only the first `config`, its first `header` and that header's first `uuid` are looked at. A
    // missing level at any depth ends with the "has no uuid" error.
    if (const tinyxml2::XMLElement* config = document.FirstChildElement("config"); config != nullptr) {
        if (const tinyxml2::XMLElement* header = config->FirstChildElement("header"); header != nullptr) {
            uuid = header->FirstChildElement("uuid");
        }
    }
    const char* value = uuid == nullptr ? nullptr : uuid->Attribute("value");
    // An empty `value` attribute counts the same as a missing one.
    if (value == nullptr || *value == '\0') {
        throw_metadata_components_error("metadata request.source_slice_info_xml has no uuid");
    }
    std::string identifier = value;
    // Checked again because the parsed value is written into a new XML document.
    validate_xml_text(identifier, "metadata request.source_slice_info_xml uuid");
    return identifier;
}

// Empty when the target writes no slice identifier.
std::string slice_uuid(const nlohmann::json& request, const nlohmann::json& metadata_components) {
    const auto wanted = metadata_components.find("slice_uuid");
    // An absent flag or false writes no uuid. A non-boolean value throws the JSON library's type
    // error.
    if (wanted == metadata_components.end() || !wanted->get<bool>()) {
        return {};
    }
    // When both are present, the source slice info XML wins over `slice_uuid`.
    if (request.contains(source_slice_info_member)) {
        return source_slice_uuid(request);
    }
    std::string identifier = require_non_empty_text(request, "slice_uuid", "metadata request");
    validate_xml_text(identifier, "metadata request.slice_uuid");
    return identifier;
}

}  // namespace

std::string write_slice_info_config(const nlohmann::json& package_dialect, const nlohmann::json& request,
                                    const nlohmann::json& metadata_components) {
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    document.InsertEndChild(document.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
    tinyxml2::XMLElement* config = document.NewElement("config");
    document.InsertEndChild(config);
    tinyxml2::XMLElement* header = config->InsertNewChildElement("header");
    append_header_items(*header, package_dialect);
    // The `header` element is written even when no uuid follows. When a uuid is written, it comes
    // after all header items.
    if (const std::string identifier = slice_uuid(request, metadata_components); !identifier.empty()) {
        header->InsertNewChildElement("uuid")->SetAttribute("value", identifier.c_str());
    }
    return print_xml_document(document);
}

}  // namespace vornix::detail
