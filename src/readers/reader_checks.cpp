/*
 * Shared checks of the metadata readers: every failure goes through
 * throw_source_material_slots_error, so callers catch one error type whose message names the
 * member at fault. JSON parse errors are relabelled with the input's name, member checks report
 * context.key, and the XML helpers compare element names with or without a prefix.
 */
#include "readers/reader_checks.hpp"

#include "data/json_text.hpp"
#include "data/xml_text.hpp"
#include "readers/source_material_slots_error.hpp"

namespace vornix::detail {

namespace {

// Example: context "target.target_contract" and key "slicer_id" give
// "target.target_contract.slicer_id must be non-empty text".
[[noreturn]] void member_error(std::string_view context, std::string_view key, std::string_view suffix) {
    std::string message(context);
    message += '.';
    message += key;
    message += suffix;
    throw_source_material_slots_error(message);
}

}  // namespace

void throw_source_material_slots_error(const std::string& message) { throw SourceMaterialSlotsError(message); }

nlohmann::json parse_labelled_json(std::string_view text, std::string_view label) {
    try {
        return parse_json_text(text);
    } catch (const nlohmann::json::exception& error) {
        throw_source_material_slots_error(std::string(label) + " is invalid JSON: " + error.what());
    }
}

nlohmann::json parse_project_settings_config(std::string_view text) {
    nlohmann::json project = parse_labelled_json(text, "Metadata/project_settings.config");
    if (!project.is_object()) {
        throw_source_material_slots_error("Metadata/project_settings.config must be a JSON object");
    }
    return project;
}

// The result refers into `value` and lives only as long as it; a non-object `value` fails with the
// same message.
const nlohmann::json& required_object_member(const nlohmann::json& value, std::string_view key,
                                             std::string_view context) {
    if (value.is_object()) {
        const auto found = value.find(key);
        if (found != value.end() && found->is_object()) {
            return *found;
        }
    }
    member_error(context, key, " must be an object");
}

std::string required_text_member(const nlohmann::json& value, std::string_view key, std::string_view context) {
    if (value.is_object()) {
        const auto found = value.find(key);
        // An empty string fails, but one of blanks passes.
        if (found != value.end() && found->is_string() && !found->get_ref<const std::string&>().empty()) {
            return found->get<std::string>();
        }
    }
    member_error(context, key, " must be non-empty text");
}

nlohmann::json optional_array_member(const nlohmann::json& project, std::string_view key) {
    if (!project.is_object()) {
        return nlohmann::json::array();
    }
    const auto found = project.find(key);
    if (found == project.end() || found->is_null()) {
        return nlohmann::json::array();
    }
    if (!found->is_array()) {
        throw_source_material_slots_error("project_settings." + std::string(key) + " must be an array");
    }
    return *found;
}

std::optional<std::string> optional_text_at(const nlohmann::json& array, std::uint64_t index) {
    // The index is compared with the size before the narrowing cast, so an index past the end
    // gives nothing.
    if (!array.is_array() || index >= array.size()) {
        return std::nullopt;
    }
    const nlohmann::json& element = array[static_cast<std::size_t>(index)];
    if (element.is_null()) {
        return std::nullopt;
    }
    std::string text = element.is_string() ? element.get<std::string>() : dump_json(element);
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

std::string_view xml_local_name(const tinyxml2::XMLElement& element) {
    const std::string_view name = element.Name();
    // Example: "p:object" gives "object" and "a:b:c" gives "c".
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool has_local_name(const tinyxml2::XMLElement& element, std::string_view name) {
    return xml_local_name(element) == name;
}

bool has_exact_name(const tinyxml2::XMLElement& element, std::string_view name) {
    return std::string_view(element.Name()) == name;
}

bool parse_xml_member(tinyxml2::XMLDocument& document, std::string_view text) {
    return parse_xml_text(document, text) && document.RootElement() != nullptr;
}

}  // namespace vornix::detail
