#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "data/project_settings_error.hpp"

namespace vornix::detail {

// Runs the body of an operation that reads packaged native data: its own
// errors pass unchanged (with their detail), while errors of the JSON library
// and of the file system become project settings errors under the
// operation's prefixes.
template <typename Body>
decltype(auto) with_native_data_errors(const char* json_prefix, const char* file_prefix, Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const ProjectSettingsError&) {
        throw;
    } catch (const nlohmann::json::exception& error) {
        throw_project_settings_error(json_prefix + std::string(error.what()));
    } catch (const std::filesystem::filesystem_error& error) {
        throw_project_settings_error(file_prefix + std::string(error.what()));
    }
}

}  // namespace vornix::detail
