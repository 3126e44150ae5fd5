/*
 * Exposes the wipe-tower patch to Python as patch_wipe_tower, which takes three JSON texts and
 * returns the patched result, with failures converted by with_wipe_tower_errors.
 */
#include "module/bindings.hpp"
#include "module/host.hpp"
#include "source_prep/wipe_tower_patch.hpp"

namespace vornix::module {

void bind_wipe_tower_records(py::module_& module) {
    module.def(
        "patch_wipe_tower",
        [](const std::string& project_json, const std::string& settings_json, const std::string& dialect_json) {
            // The inner lambda captures the three texts by reference, which holds because it runs
            // within this call.
            return with_wipe_tower_errors(
                [&] { return vornix::patch_wipe_tower(project_json, settings_json, dialect_json); });
        },
        py::arg("project_json"), py::arg("settings_json"), py::arg("dialect_json"),
        "Patch caller-computed wipe-tower settings in project JSON text.");
}

}  // namespace vornix::module
