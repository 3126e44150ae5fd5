#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "data/json_text.hpp"

namespace vornix::detail {

// Parses a labelled JSON text whose root must be an object and whose objects
// must not repeat a member; every refusal is an `Error` carrying its message.
// Defined here so that each side instantiates it for its own error class.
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

}  // namespace vornix::detail
