/*
 * Exposes native material resolution: it takes a request dict and returns the resolver's JSON
 * result as a dict, and detailed project settings errors leave as ProjectValidationError.
 */
#include <filesystem>

#include "module/bindings.hpp"
#include "module/host.hpp"
#include "native/builtin_composition.hpp"

namespace vornix::module {

void bind_resolve_project_materials(py::module_& module) {
    module.def(
        "resolve_project_materials",
        [](const py::dict& request) {
            return with_project_validation_errors([&] {
                // Importing json first lets an import failure surface through the handler as
                // ValueError.
                py::module_::import("json");
                const std::filesystem::path data_root = package_data_path("");
                const std::string request_json = dict_to_json_text(request, "request");
                return json_text_to_dict(vornix::resolve_project_materials(request_json, data_root));
            });
        },
        py::arg("request"),
        "Resolve selected native materials and common compatible build plates. "
        "解析原生耗材选择、共同兼容板型与结构化问题。");
}

}  // namespace vornix::module
