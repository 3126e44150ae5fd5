/*
 * Parses a labelled JSON text that must be an object. Every library parse error, repeated member
 * or non-object root becomes the caller's Error class, with the label in its message.
 */
#include "source_prep/json_object.hpp"

#include <optional>
#include <string>

#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"
#include "metadata/metadata_components_error.hpp"

namespace vornix::detail {

template <typename Error>
nlohmann::json parse_json_object(std::string_view text, std::string_view label) {
    std::optional<std::string> repeated;
    nlohmann::json document;
    try {
        document = parse_json_noting_repeats(text, repeated);
    } catch (const nlohmann::json::exception& error) {
        // Overflowing numbers surface as out_of_range; they are a fault of the text all the same.
        throw Error("invalid " + std::string(label) + " JSON: " + error.what());
    }
    // A duplicate is reported before the root type is checked, even when it sits inside a
    // non-object root.
    if (repeated) {
        throw Error("duplicate JSON field in " + std::string(label) + ": " + *repeated);
    }
    if (!document.is_object()) {
        throw Error(std::string(label) + " must be a JSON object");
    }
    return document;
}

// Emits both instantiations in this translation unit.
template nlohmann::json parse_json_object<ProjectSettingsError>(std::string_view, std::string_view);
template nlohmann::json parse_json_object<MetadataComponentsError>(std::string_view, std::string_view);

}  // namespace vornix::detail
