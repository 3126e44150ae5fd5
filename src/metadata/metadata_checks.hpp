#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Member checks of the model metadata composition. Each check names what it
// tests by a caller's label; a refusal is a MetadataComponentsError whose
// message is the label, the member and a fixed suffix.
namespace vornix::detail {

[[noreturn]] void throw_metadata_components_error(const std::string& message);

// The member `key` of `object`; fails when `object` is no object or lacks it.
const nlohmann::json& require_member(const nlohmann::json& object, std::string_view key, std::string_view label);
const nlohmann::json& require_object(const nlohmann::json& object, std::string_view key, std::string_view label);
const nlohmann::json& require_array(const nlohmann::json& object, std::string_view key, std::string_view label,
                                    bool allow_empty);
const nlohmann::json& require_non_empty_array(const nlohmann::json& object, std::string_view key,
                                              std::string_view label);

// Empty when the member is absent or `object` is no object.
std::string optional_text(const nlohmann::json& object, std::string_view key, std::string_view label);
std::string require_non_empty_text(const nlohmann::json& object, std::string_view key, std::string_view label);
std::string require_text(const nlohmann::json& object, std::string_view key, std::string_view label,
                         bool allow_empty);

// A JSON integer that is not negative.
std::uint64_t require_id(const nlohmann::json& object, std::string_view key, std::string_view label);
// Non-empty text, or a non-negative integer written in decimal.
std::string require_identifier(const nlohmann::json& object, std::string_view key, std::string_view label);

// `value` itself must be an array of exactly `count` finite numbers; returns
// them in number text form joined by single spaces.
std::string require_number_array(const nlohmann::json& value, std::size_t count, std::string_view label);

}  // namespace vornix::detail
