#include "data/data_files.hpp"

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <sstream>

#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"

namespace fs = std::filesystem;

namespace vornix::detail {
namespace {

// The root joined with the relative path when every step beneath the root is
// a directory and the last a regular file, none of them a link; otherwise none.
std::optional<fs::path> plain_path_beneath(const fs::path& canonical_root, const fs::path& relative_path) {
    if (!canonical_root.is_absolute()) {
        return std::nullopt;
    }
    fs::path path = canonical_root;
    const auto last = std::prev(relative_path.end());
    for (auto component = relative_path.begin(); component != relative_path.end(); ++component) {
        if (component->empty()) {
            return std::nullopt;
        }
        path /= *component;
        std::error_code error;
        const fs::file_type type = fs::symlink_status(path, error).type();
        if (type != (component == last ? fs::file_type::regular : fs::file_type::directory)) {
            return std::nullopt;
        }
    }
    return path;
}

// As weakly_canonical, which for an existing root first asks whether it exists.
fs::path canonical_data_root(const fs::path& root) {
    std::error_code error;
    fs::path canonical = fs::canonical(root, error);
    return error ? fs::weakly_canonical(root) : canonical;
}

}  // namespace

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
    const fs::path canonical_root = canonical_data_root(root);
    // Most paths name a regular file through plain directories: each step is
    // then checked to be no link, and the path beneath the root is already
    // canonical. Anything else takes the full resolution below.
    if (auto plain = plain_path_beneath(canonical_root, relative_path)) {
        return *std::move(plain);
    }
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
