#include "source_prep/json_object.hpp"

#include <set>
#include <vector>

#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"
#include "metadata/metadata_components_error.hpp"

namespace vornix::detail {

nlohmann::json parse_json_noting_repeats(std::string_view text, std::optional<std::string>& last_repeated_member) {
    last_repeated_member.reset();
    // One set of names per object whose parse has begun; a name is only ever
    // tested against the names of its own object.
    std::vector<std::set<std::string>> open_objects;
    const nlohmann::json::parser_callback_t track = [&](int, nlohmann::json::parse_event_t event,
                                                         nlohmann::json& parsed) {
        using event_t = nlohmann::json::parse_event_t;
        if (event == event_t::object_start) {
            open_objects.emplace_back();
        } else if (event == event_t::object_end) {
            if (!open_objects.empty()) {
                open_objects.pop_back();
            }
        } else if (event == event_t::key && !open_objects.empty()) {
            std::string name = parsed.get<std::string>();
            if (open_objects.back().count(name) != 0) {
                last_repeated_member = std::move(name);
            } else {
                open_objects.back().insert(std::move(name));
            }
        }
        return true;
    };
    return parse_json_text(text, track);
}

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
    if (repeated) {
        throw Error("duplicate JSON field in " + std::string(label) + ": " + *repeated);
    }
    if (!document.is_object()) {
        throw Error(std::string(label) + " must be a JSON object");
    }
    return document;
}

template nlohmann::json parse_json_object<ProjectSettingsError>(std::string_view, std::string_view);
template nlohmann::json parse_json_object<MetadataComponentsError>(std::string_view, std::string_view);

}  // namespace vornix::detail
