/*
 * Exposes the two template assembly functions; only project template assembly raises its failures
 * as ValueError.
 */
#include <optional>
#include <string>

#include <pybind11/stl.h>

#include "module/bindings.hpp"
#include "module/host.hpp"
#include "templates/machine_registry_template.hpp"
#include "templates/project_template.hpp"

namespace vornix::module {

void bind_template_assembly_records(py::module_& module) {
    module.def(
        "assemble_project_template",
        [](const std::string& base_project_json, const std::optional<std::string>& registry_machine_json,
           const std::string& options_json) {
            return with_value_errors([&] {
                // A None registry machine reaches the assembler as an absent view, the same
                // conversion that optional_view performs.
                return assemble_project_template(
                    base_project_json,
                    registry_machine_json ? std::optional<std::string_view>(*registry_machine_json) : std::nullopt,
                    options_json);
            });
        },
        py::arg("base_project_json"), py::arg("registry_machine_json"), py::arg("options_json"),
        "Assemble the selected source project and machine templates in the native core.");
    // No handler of its own: failures take the binding library's translation.
    module.def(
        "assemble_machine_registry_template",
        [](const std::string& source_settings_json, const std::string& options_json) {
            // Options go to the assembler as JSON text; this binding neither parses nor checks
            // them.
            return assemble_machine_registry_template(source_settings_json, options_json);
        },
        py::arg("source_settings_json"), py::arg("options_json"),
        "Compose a machine registry metadata template from source facts.");
}

}  // namespace vornix::module
