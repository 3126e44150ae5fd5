/*
 * Exposes the installed target identity, its resource specs and the catalog of installed targets.
 * The first two pick the slicer's target with no version, return parts of it as compact JSON text,
 * and have no handler of their own. list_targets returns the catalog as a dict and raises its
 * failures as ValueError.
 */
#include "data/json_text.hpp"
#include "data/target_catalog.hpp"
#include "module/bindings.hpp"
#include "module/host.hpp"

namespace vornix::module {
namespace {

// The installed target document of the slicer, whatever its version.
nlohmann::json installed_target(const std::string& slicer_id) {
    return detail::parse_json_text(metadata_target_data(slicer_id, "", package_data_path("")));
}

}  // namespace

void bind_target_records(py::module_& module) {
    module.def(
        "metadata_target",
        [](const std::string& slicer_id) {
            return detail::dump_json(installed_target(slicer_id).at("target_contract"));
        },
        py::arg("slicer_id"), "Read the installed target identity for a supported slicer.");
    module.def(
        "metadata_resource_specs",
        [](const std::string& slicer_id) {
            const nlohmann::json target = installed_target(slicer_id);
            // A target that lacks any key on the package_dialect.metadata_components.resources
            // path throws from at().
            return detail::dump_json(target.at("package_dialect").at("metadata_components").at("resources"));
        },
        py::arg("slicer_id"), "Read target-owned resource paths and relationships.");
}

void bind_list_targets(py::module_& module) {
    module.def(
        "list_targets",
        [] {
            return with_value_errors([] {
                py::module_::import("json");
                return json_text_to_dict(metadata_target_catalog(package_data_path("")));
            });
        },
        "List installed slicer/version identities. 查询已安装的软件与版本。");
}

}  // namespace vornix::module
