#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Checks shared by every reader of project settings, requests and target
// documents. Messages name the object under test by the caller's label; every
// refusal is a ProjectSettingsError with an empty detail. Errors of the JSON
// library from element access pass through.
namespace vornix::detail::project_settings_internal {

[[noreturn]] void invalid(std::string message);

const nlohmann::json& required_member(const nlohmann::json& value, std::string_view key, std::string_view label);

// The member's text, which must not be empty (blanks are kept).
std::string required_string(const nlohmann::json& value, std::string_view key, std::string_view label);

// The texts of an array of texts, in order.
std::vector<std::string> string_array(const nlohmann::json& value, std::string_view label, bool allow_empty);

// The member's array of non-empty texts, labelled label.key.
std::vector<std::string> required_string_array(const nlohmann::json& value, std::string_view key,
                                                std::string_view label);

void validate_preserved_build_plate(const nlohmann::json& project, const nlohmann::json& plate);

// Checks the per-slot identity arrays against filament_settings_id and stores its length.
void validate_slots(const nlohmann::json& project, std::size_t& slot_count);

void validate_source_hardware(const nlohmann::json& project, const nlohmann::json& machine_binding);

// Writes the request's project_preset_name under `key` and clears the first
// inherits_group entry; a request without the member leaves the project alone.
void apply_project_preset_name(nlohmann::json& project, const char* key, const nlohmann::json& request);

}  // namespace vornix::detail::project_settings_internal
