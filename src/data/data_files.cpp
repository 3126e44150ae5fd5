#include "data/data_files.hpp"

#include <fstream>
#include <sstream>

#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"

namespace fs = std::filesystem;

namespace vornix::detail {

fs::path resolve_data_path(const fs::path& root, const std::string& relative) {
    const fs::path relative_path(relative);
    if (relative.empty() || relative_path.has_root_directory() || relative_path.has_root_name()) {
        throw_project_settings_error("native source path must be relative: " + relative);
    }
    for (const auto& component : relative_path) {
        if (component == "." || component == "..") {
            throw_project_settings_error("native source path contains traversal: " + relative);
        }
    }
    const fs::path canonical_root = fs::weakly_canonical(root);
    const fs::path canonical = fs::weakly_canonical(root / relative_path);
    const fs::path inside = canonical.lexically_relative(canonical_root);
    if (inside.empty() || inside.has_root_directory() || *inside.begin() == ".." || inside == ".") {
        throw_project_settings_error("native source path escapes its data root: " + relative);
    }
    if (!fs::is_regular_file(fs::status(canonical))) {
        throw_project_settings_error("native source profile is missing: " + relative);
    }
    return canonical;
}

std::string read_data_file(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw_project_settings_error("native project source file is missing: " + path.string());
    }
    // Copied buffer by buffer: a character at a time costs as much as parsing.
    std::ostringstream text;
    text << stream.rdbuf();
    return std::move(text).str();
}

nlohmann::json load_json_object_file(const fs::path& path, const std::string& label) {
    const std::string text = read_data_file(path);
    nlohmann::json document;
    try {
        document = parse_json_text(text);
    } catch (const nlohmann::json::exception& error) {
        throw_project_settings_error("invalid " + label + " JSON: " + error.what());
    }
    if (!document.is_object()) {
        throw_project_settings_error(label + " must be a JSON object");
    }
    return document;
}

const nlohmann::json& data_required_array(const nlohmann::json& value, const char* key, std::string_view label) {
    if (value.is_object()) {
        const auto member = value.find(key);
        if (member != value.end() && member->is_array()) {
            return *member;
        }
    }
    throw_project_settings_error(std::string(label) + " requires an array '" + key + "'");
}

std::string data_required_text(const nlohmann::json& value, const char* key, std::string_view label) {
    if (value.is_object()) {
        const auto member = value.find(key);
        if (member != value.end() && member->is_string() && !member->get_ref<const std::string&>().empty()) {
            return member->get<std::string>();
        }
    }
    throw_project_settings_error(std::string(label) + " requires non-empty '" + key + "'");
}

std::string text_member_or_empty(const nlohmann::json& object, const char* key) {
    const auto member = object.find(key);
    return member == object.end() ? std::string() : member->get<std::string>();
}

}  // namespace vornix::detail
