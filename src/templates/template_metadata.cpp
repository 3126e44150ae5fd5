/*
 * Implements the helpers that the template operations share. The text tests lower-case both sides
 * with ascii_lower before comparing. The parse helpers turn library failures into
 * TemplateImportErrors carrying the caller's message, and the require helpers return a member of
 * the right type or fail. collect_metadata_pairs walks an XML tree gathering key and value pairs
 * plus a search text; read_xml_metadata_pairs parses an optional member and starts that walk at
 * its root.
 */
#include "templates/template_metadata.hpp"

#include "data/json_text.hpp"
#include "data/xml_text.hpp"
#include "templates/template_import_error.hpp"

namespace vornix::detail {

bool contains_ignore_case(std::string_view text, std::string_view needle) {
    return ascii_lower(text).find(ascii_lower(needle)) != std::string::npos;
}

bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
    // The size test comes first, so a prefix longer than the text gives false without comparing.
    // An empty prefix gives true.
    return text.size() >= prefix.size() && ascii_lower(text.substr(0, prefix.size())) == ascii_lower(prefix);
}

bool is_elegoo_client_header(const MetadataPair& pair) {
    // Both key and value must match in full, ignoring only ASCII case, so surrounding spaces make
    // the test false.
    return ascii_lower(pair.key) == "x-bbl-client-name" && ascii_lower(pair.value) == "elegooslicer";
}

nlohmann::json parse_template_json(std::string_view text, const std::string& message) {
    // Only the JSON library's exceptions are translated; any other exception passes through
    // unchanged.
    try {
        return parse_json_text(text);
    } catch (const nlohmann::json::exception&) {
        throw_template_import_error(message);
    }
}

const tinyxml2::XMLElement* parse_template_xml(tinyxml2::XMLDocument& document, std::string_view text,
                                               std::string_view message) {
    if (!parse_xml_text(document, text)) {
        throw_template_import_error(std::string(message));
    }
    const tinyxml2::XMLElement* root = document.FirstChildElement();
    if (root == nullptr) {
        throw_template_import_error(std::string(message));
    }
    return root;
}

// A document that is not an object and a member that is missing or of the wrong type all give the
// same message.
const nlohmann::json& require_target_object(const nlohmann::json& document, const std::string& name) {
    if (document.is_object()) {
        if (const auto member = document.find(name); member != document.end() && member->is_object()) {
            return *member;
        }
    }
    throw_template_import_error("Vornix target is missing " + name);
}

std::string require_target_text(const nlohmann::json& document, const std::string& name) {
    if (document.is_object()) {
        if (const auto member = document.find(name); member != document.end() && member->is_string()) {
            return member->get<std::string>();
        }
    }
    throw_template_import_error("Vornix target is missing " + name);
}

std::vector<const nlohmann::json*> target_entries(const nlohmann::json& list) {
    std::vector<const nlohmann::json*> entries;
    // Object member values follow the library's key order; a scalar becomes a one-entry list and
    // null an empty one.
    if (list.is_array() || list.is_object()) {
        for (const auto& entry : list) {
            entries.push_back(&entry);
        }
    } else if (!list.is_null()) {
        entries.push_back(&list);
    }
    return entries;
}

void collect_metadata_pairs(const tinyxml2::XMLElement* element, MetadataPairs& pairs, std::string& search_text) {
    if (element == nullptr) {
        return;
    }
    // Walked without recursion: the end of the walk is the parent of the first element.
    const tinyxml2::XMLNode* const walk_end = element->Parent();
    while (element != nullptr) {
        const std::string_view name = element->Name();
        const std::size_t colon = name.rfind(':');
        const std::string_view local_name = colon == std::string_view::npos ? name : name.substr(colon + 1);
        if (local_name == "metadata" || local_name == "header_item") {
            // The key comes from name, else key, and the value from value, else the element text.
            // A missing key or value becomes an empty string, so a matching element always adds a
            // pair.
            const char* key = element->Attribute("name");
            if (key == nullptr) {
                key = element->Attribute("key");
            }
            const char* value = element->Attribute("value");
            if (value == nullptr) {
                value = element->GetText();
            }
            pairs.push_back({key == nullptr ? "" : key, value == nullptr ? "" : value});
            // Every attribute value goes into the search text, each after one space. The element
            // text is appended as well, even when it already served as the value.
            for (const tinyxml2::XMLAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
                 attribute = attribute->Next()) {
                search_text.append(" ").append(attribute->Value());
            }
            if (const char* text = element->GetText(); text != nullptr) {
                search_text.append(" ").append(text);
            }
        }
        if (const tinyxml2::XMLElement* child = element->FirstChildElement(); child != nullptr) {
            element = child;
            continue;
        }
        // Climbs until an ancestor has a next sibling. The climb stops at walk_end, so later
        // siblings of the start element are visited but nothing outside its parent.
        while (element != nullptr && element->NextSiblingElement() == nullptr) {
            const tinyxml2::XMLNode* parent = element->Parent();
            element = parent == walk_end || parent == nullptr ? nullptr : parent->ToElement();
        }
        if (element != nullptr) {
            element = element->NextSiblingElement();
        }
    }
}

void read_xml_metadata_pairs(std::optional<std::string_view> xml, MetadataPairs& pairs, std::string& search_text) {
    if (!xml) {
        return;
    }
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    // The document lives only for this call, but each pair copies its strings into std::string, so
    // nothing collected points into it afterwards.
    collect_metadata_pairs(parse_template_xml(document, *xml, invalid_xml_message), pairs, search_text);
}

}  // namespace vornix::detail
