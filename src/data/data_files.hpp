#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Reading the packaged data directory under its path rules.
namespace vornix::detail {

// The weakly canonical absolute path of root/relative; fails unless the
// relative text names a regular file that stays inside the root.
std::filesystem::path resolve_data_path(const std::filesystem::path& root, const std::string& relative);

std::string read_data_file(const std::filesystem::path& path);

// Parses the file as a JSON document whose root must be an object; failures
// are worded with the label that names the document.
nlohmann::json load_json_object_file(const std::filesystem::path& path, const std::string& label);

const nlohmann::json& data_required_array(const nlohmann::json& value, const char* key, std::string_view label);
std::string data_required_text(const nlohmann::json& value, const char* key, std::string_view label);

// The member's text, or the empty text when the object lacks it; a member of
// another type fails with the library's type error.
std::string text_member_or_empty(const nlohmann::json& object, const char* key);

}  // namespace vornix::detail
