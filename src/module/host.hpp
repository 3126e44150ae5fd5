#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <pybind11/pybind11.h>

#include "data/project_settings_error.hpp"
#include "data/target_catalog.hpp"
#include "source_prep/wipe_tower_error.hpp"

// The mechanisms that every exported function shares at the host boundary:
// conversions through the host's `json`, the data root, the target of a
// request, and the translation of failures.
namespace vornix::module {

namespace py = pybind11;

// Compact JSON with sorted keys through the host's json.dumps. A str in the
// dict that UTF-8 cannot write (a lone surrogate) fails as ValueError naming
// `argument`, as a text argument that is not JSON fails.
std::string dict_to_json_text(const py::dict& value, std::string_view argument);

// json.loads of the text, made a dict.
py::dict json_text_to_dict(const std::string& text);

// A compose result whose `project_settings_json` text becomes `project_settings`.
py::dict project_settings_text_to_dict(const std::string& result_text);

// None reaches the core as an absent text, never as an empty one.
inline std::optional<std::string_view> optional_view(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// The directory vornix_metadata_data beside the module file, joined with `sub_path`.
std::filesystem::path package_data_path(const char* sub_path);

// The installed target document named by the request's slicer_id and optional
// application_version, selected from the call's scan of the target documents.
std::string target_data_for_request(std::string_view request_json, detail::TargetDocumentScan& targets);

inline std::string target_data_for_request(std::string_view request_json) {
    detail::TargetDocumentScan targets;
    return target_data_for_request(request_json, targets);
}

// The six targets of the default catalog that take part in legacy template
// import, selected from the call's scan of the target documents.
std::array<std::string, 6> legacy_import_target_data(detail::TargetDocumentScan& targets);

[[noreturn]] void raise_project_validation_error(const vornix::ProjectSettingsError& error);

// Raises ValueError with the message; bytes that are not UTF-8 (the JSON
// library quotes a caller's text byte for byte) are shown as \xNN escapes
// instead of replacing the error by a decoding error.
[[noreturn]] void raise_value_error(std::string_view message);

// Failures left to the binding library's translation keep the Python type it
// gives them, but a message with bytes that are not UTF-8 (a caller's text
// quoted in it) is shown with \xNN escapes instead of becoming a decoding error.
void register_readable_error_translation();

// Runs the body; every standard exception, Python errors included, leaves as
// ValueError with its message.
template <typename Body>
decltype(auto) with_value_errors(Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& error) {
        raise_value_error(error.what());
    }
}

// As with_value_errors, but a project settings error carrying a detail leaves
// as ProjectValidationError.
template <typename Body>
decltype(auto) with_project_validation_errors(Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const vornix::ProjectSettingsError& error) {
        raise_project_validation_error(error);
    } catch (const std::exception& error) {
        raise_value_error(error.what());
    }
}

// Runs the body; only a wipe tower error leaves as ValueError, everything else
// takes the binding library's standard translation.
template <typename Body>
decltype(auto) with_wipe_tower_errors(Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const vornix::WipeTowerError& error) {
        raise_value_error(error.what());
    }
}

}  // namespace vornix::module
