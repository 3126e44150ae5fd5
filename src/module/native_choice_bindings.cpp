/*
 * Exposes native option listing, the field inventory, machine listing and the native project
 * source catalog. The machine and catalog calls first resolve the slicer's installed target and
 * read the version it states. They then look up the catalog under native_project_sources with that
 * version, so an empty or omitted version still reaches the catalog as a concrete one. Every
 * function here raises its failures as ValueError.
 */
#include <filesystem>
#include <string>

#include "data/json_text.hpp"
#include "data/target_catalog.hpp"
#include "module/bindings.hpp"
#include "module/host.hpp"
#include "native/field_inventory.hpp"
#include "native/native_options.hpp"
#include "native/source_catalog.hpp"

namespace vornix::module {
namespace {

// The version that the installed target document states of itself.
std::string stated_application_version(const std::string& target_text) {
    // A missing target_contract or application_version key throws from at(), and the callers'
    // handlers raise that as ValueError.
    return detail::parse_json_text(target_text).at("target_contract").at("application_version").get<std::string>();
}

}  // namespace

void bind_list_project_options(py::module_& module) {
    module.def(
        "list_project_options",
        [](const py::dict& request) {
            return with_value_errors([&] {
                py::module_::import("json");
                const std::filesystem::path data_root = package_data_path("");
                return json_text_to_dict(native_project_options(dict_to_json_text(request, "request"), data_root));
            });
        },
        py::arg("request"), "List exact native choices and unavailable reasons. 查询原生候选及不可用原因。");
}

void bind_native_field_and_machine_records(py::module_& module) {
    module.def(
        "list_native_fields",
        [](const std::string& slicer_id, const std::string& application_version) {
            return with_value_errors([&] {
                py::module_::import("json");
                const std::filesystem::path data_root = package_data_path("");
                // Unlike list_machines, this passes the version to the inventory as given, empty
                // by default, without looking up a target first.
                return json_text_to_dict(native_field_inventory(slicer_id, application_version, data_root));
            });
        },
        py::arg("slicer_id"), py::arg("application_version") = "",
        "Query native field evidence and process coverage; absent keys remain unverified. "
        "查询原生字段证据与工艺覆盖范围；清单外字段仍为待确认。");
    module.def(
        "list_machines",
        [](const std::string& slicer_id, const std::string& application_version) {
            return with_value_errors([&] {
                // The given version only selects the target; the catalog receives the version that
                // the target states of itself.
                const std::string target = metadata_target_data(slicer_id, application_version, package_data_path(""));
                py::module_::import("json");
                const std::filesystem::path native_sources = package_data_path("native_project_sources");
                const std::string version = stated_application_version(target);
                return json_text_to_dict(native_project_source_catalog(slicer_id, version, native_sources));
            });
        },
        py::arg("slicer_id"), py::arg("application_version") = "", "List exact machine/nozzle identities. 查询机型与喷嘴标识。");
}

// The argument object comes from the module definition, which passes py::arg("slicer_id").
void bind_native_project_source_catalog(py::module_& module, const py::arg& slicer_id_argument) {
    module.def(
        "native_project_source_catalog",
        [](const std::string& slicer_id) {
            return with_value_errors([&] {
                const std::string version =
                    stated_application_version(metadata_target_data(slicer_id, "", package_data_path("")));
                // Returns the catalog as text, whereas list_machines returns the same catalog as a
                // dict.
                return native_project_source_catalog(slicer_id, version, package_data_path("native_project_sources"));
            });
        },
        slicer_id_argument, "Read the installed native machine identities and hardware facts.");
}

}  // namespace vornix::module
