/*
 * Validates members of request JSON and turns failures into MetadataComponentsError. Most refusals
 * read "label.key" plus a fixed suffix; a missing member gets its own message. Every require_*
 * check starts from require_member, and text checks go through checked_text, which refuses
 * non-strings, text with NUL and, unless allowed, empty text.
 */
#include "metadata/metadata_checks.hpp"

#include <cmath>

#include "metadata/metadata_components_error.hpp"
#include "metadata/metadata_text.hpp"

namespace vornix::detail {

namespace {

// The label "target" with the key "bed" gives "target.bed".
std::string member_label(std::string_view label, std::string_view key) {
    std::string text(label);
    text += '.';
    text += key;
    return text;
}

[[noreturn]] void member_error(std::string_view label, std::string_view key, std::string_view suffix) {
    throw_metadata_components_error(member_label(label, key) + std::string(suffix));
}

// A string member checked for NUL; `allow_empty` decides the empty text.
std::string checked_text(const nlohmann::json& value, std::string_view label, std::string_view key,
                         bool allow_empty, std::string_view wrong_type_suffix) {
    if (!value.is_string()) {
        member_error(label, key, wrong_type_suffix);
    }
    const std::string& text = value.get_ref<const std::string&>();
    if (text.empty() && !allow_empty) {
        member_error(label, key, " must be non-empty text");
    }
    // NUL is refused even when empty text is allowed.
    if (text.find('\0') != std::string::npos) {
        member_error(label, key, " must not contain a NUL character");
    }
    // The result is a copy, independent of the JSON value.
    return text;
}

}  // namespace

void throw_metadata_components_error(const std::string& message) { throw MetadataComponentsError(message); }

const nlohmann::json& require_member(const nlohmann::json& object, std::string_view key, std::string_view label) {
    if (object.is_object()) {
        const auto found = object.find(key);
        if (found != object.end()) {
            return *found;
        }
    }
    // When `object` is not an object, the message is the same as for a missing member.
    throw_metadata_components_error(std::string(label) + " is missing required field '" + std::string(key) + "'");
}

const nlohmann::json& require_object(const nlohmann::json& object, std::string_view key, std::string_view label) {
    const nlohmann::json& member = require_member(object, key, label);
    if (!member.is_object()) {
        member_error(label, key, " must be an object");
    }
    return member;
}

const nlohmann::json& require_array(const nlohmann::json& object, std::string_view key, std::string_view label,
                                    bool allow_empty) {
    const nlohmann::json& member = require_member(object, key, label);
    // A wrong type and a refused empty array share one message.
    if (!member.is_array() || (member.empty() && !allow_empty)) {
        member_error(label, key, " must be a non-empty array");
    }
    return member;
}

const nlohmann::json& require_non_empty_array(const nlohmann::json& object, std::string_view key,
                                              std::string_view label) {
    return require_array(object, key, label, false);
}

std::string optional_text(const nlohmann::json& object, std::string_view key, std::string_view label) {
    if (!object.is_object()) {
        return {};
    }
    const auto found = object.find(key);
    if (found == object.end()) {
        return {};
    }
    // A present member must be a string; an empty string is accepted.
    return checked_text(*found, label, key, true, " must be text");
}

std::string require_non_empty_text(const nlohmann::json& object, std::string_view key, std::string_view label) {
    return require_text(object, key, label, false);
}

std::string require_text(const nlohmann::json& object, std::string_view key, std::string_view label,
                         bool allow_empty) {
    // A wrong type reports " must be non-empty text" even when allow_empty is set.
    return checked_text(require_member(object, key, label), label, key, allow_empty, " must be non-empty text");
}

std::uint64_t require_id(const nlohmann::json& object, std::string_view key, std::string_view label) {
    const nlohmann::json& member = require_member(object, key, label);
    // Unsigned and non-negative signed integers pass; floats such as 1.0 are refused.
    if (member.is_number_unsigned()) {
        return member.get<std::uint64_t>();
    }
    if (member.is_number_integer() && member.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(member.get<std::int64_t>());
    }
    member_error(label, key, " must be a non-negative integer ID");
}

std::string require_identifier(const nlohmann::json& object, std::string_view key, std::string_view label) {
    const nlohmann::json& member = require_member(object, key, label);
    if (member.is_string()) {
        const std::string& text = member.get_ref<const std::string&>();
        if (text.empty() || text.find('\0') != std::string::npos) {
            member_error(label, key, " must be a non-empty identifier");
        }
        return text;
    }
    if (member.is_number_integer()) {
        // Integers go through require_id, so 42 becomes "42" and a negative value gets
        // require_id's message.
        return std::to_string(require_id(object, key, label));
    }
    member_error(label, key, " must be text or a non-negative integer identifier");
}

std::string require_number_array(const nlohmann::json& value, std::size_t count, std::string_view label) {
    // Size is checked before any element, so a wrong count is reported first.
    if (!value.is_array() || value.size() != count) {
        throw_metadata_components_error(std::string(label) + " must contain exactly " + std::to_string(count) +
                                        " numeric values");
    }
    std::string text;
    for (const nlohmann::json& element : value) {
        if (!element.is_number()) {
            throw_metadata_components_error(std::string(label) + " must contain only numeric values");
        }
        const double number = element.get<double>();
        if (!std::isfinite(number)) {
            throw_metadata_components_error(std::string(label) + " must contain only finite values");
        }
        if (!text.empty()) {
            text += ' ';
        }
        // Each number is written with 17 significant digits, so [1, 0.5, 2] with count 3 gives "1
        // 0.5 2".
        text += format_finite_number(label, number);
    }
    return text;
}

}  // namespace vornix::detail
