/*
 * Exposes project settings composition to Python as four overloads of one name, two taking JSON
 * text and two taking dicts, all ending in the same two text-level composers. Dict arguments are
 * serialized to JSON text, composed, and the result is parsed back with its nested
 * project_settings_json text turned into a dict. Composition itself runs under the project
 * validation handler, so a settings error with a detail reaches Python as ProjectValidationError
 * and other failures as ValueError.
 */
#include <optional>
#include <string>

#include <pybind11/stl.h>

#include "data/json_text.hpp"
#include "module/bindings.hpp"
#include "module/host.hpp"
#include "native/builtin_composition.hpp"
#include "native/compose_from_data.hpp"

namespace vornix::module {
namespace {

std::string compose_builtin_settings_text(const std::string& request_json) {
    return with_project_validation_errors(
        [&] { return vornix::compose_builtin_project_settings(request_json, package_data_path("")); });
}

std::string compose_settings_text(const std::optional<std::string>& project_json, const std::string& request_json) {
    if (!project_json) {
        return compose_builtin_settings_text(request_json);
    }
    return with_project_validation_errors([&] {
        const nlohmann::json request = detail::parse_json_text(request_json);
        // Built-in sources are selected through project_source, which only the no-project paths
        // accept; combining it with explicit project JSON is refused before anything is composed.
        if (request.is_object() && request.contains("project_source")) {
            throw ProjectSettingsError("project_source requires project_json=None or the one-argument built-in overload");
        }
        return vornix::compose_project_settings_from_data(*project_json, request_json, package_data_path(""));
    });
}

}  // namespace

// The binding library tries overloads in registration order. One str goes to the first overload,
// while one dict fails its string conversion and reaches the third. With two arguments, a str or
// None project and a str request take the second, while None and a dict fall through to the
// fourth.
void bind_compose_project_settings(py::module_& module) {
    module.def("compose_project_settings", &compose_builtin_settings_text, py::arg("request_json"),
               "Compose a selected Vornix built-in native source without project JSON.");
    module.def("compose_project_settings", &compose_settings_text, py::arg("project_json"), py::arg("request_json"),
               "Compose project settings from explicit project JSON or a built-in source.");
    module.def(
        "compose_project_settings",
        [](const py::dict& request) {
            return project_settings_text_to_dict(compose_builtin_settings_text(dict_to_json_text(request, "request")));
        },
        py::arg("request"), "Compose a built-in source from a dictionary; return project_settings as a dictionary.");
    module.def(
        "compose_project_settings",
        [](const std::optional<py::dict>& project, const py::dict& request) {
            std::optional<std::string> project_json;
            if (project) {
                project_json = dict_to_json_text(*project, "project");
            }
            const std::string request_json = dict_to_json_text(request, "request");
            return project_settings_text_to_dict(compose_settings_text(project_json, request_json));
        },
        py::arg("project"), py::arg("request"),
        "Compose an explicit source dictionary, or None, through the same native composer; return "
        "project_settings as a dictionary.");
}

}  // namespace vornix::module
