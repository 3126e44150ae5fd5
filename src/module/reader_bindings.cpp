/*
 * Exposes the source readers. Each reader that needs a target takes request_json and gets the
 * installed target document through target_data_for_request, which makes a fresh scan of the
 * target documents on every call. Optional XML and JSON parts cross as None or text and reach the
 * readers as absent views, never as empty ones. Only the first two readers raise their failures as
 * ValueError.
 */
#include <optional>
#include <string>

#include <pybind11/stl.h>

#include "module/bindings.hpp"
#include "module/host.hpp"
#include "readers/model_object_metadata.hpp"
#include "readers/placement_warnings.hpp"
#include "readers/project_layout.hpp"
#include "readers/source_metadata.hpp"
#include "readers/source_slots.hpp"

namespace vornix::module {

void bind_source_reader_records(py::module_& module) {
    module.def(
        "source_material_settings_parts",
        [](const std::string& request_json) {
            // The target lookup runs inside the handler, so a request without slicer_id also
            // leaves as ValueError.
            return with_value_errors(
                [&] { return vornix::source_material_settings_parts(target_data_for_request(request_json)); });
        },
        py::arg("request_json"), "Return the target-described project/model settings member paths.");
    module.def(
        "extract_source_material_slots",
        [](const std::string& project_json, const std::string& model_settings_xml, const std::string& request_json) {
            return with_value_errors([&] {
                return vornix::extract_source_material_slots(project_json, model_settings_xml,
                                                             target_data_for_request(request_json));
            });
        },
        py::arg("project_json"), py::arg("model_settings_xml"), py::arg("request_json"),
        "Extract canonical source slot records for an explicit slicer/version.");
    // The remaining readers have no handler of their own: their failures,
    // the target lookup's included, take the binding library's translation.
    module.def(
        "read_project_layout",
        [](const std::string& project_json, const std::string& request_json) {
            return vornix::read_project_layout(project_json, target_data_for_request(request_json));
        },
        py::arg("project_json"), py::arg("request_json"), "Read numeric layout inputs from source project metadata.");
    module.def(
        "read_placement_warnings",
        [](const std::optional<std::string>& placement_json) {
            // placement_json must be passed here, though it may be None, whereas
            // read_source_metadata gives it a default of None.
            return vornix::read_placement_warnings(optional_view(placement_json));
        },
        py::arg("placement_json"), "Read placement warning codes from an optional metadata part.");
    module.def(
        "read_source_metadata",
        [](const std::string& project_json, const std::string& model_settings_xml, const std::string& request_json,
           const std::optional<std::string>& source_model_xml, const std::optional<std::string>& slice_info_xml,
           const std::optional<std::string>& placement_json) {
            // The three trailing parts default to None, so a caller may pass only the first three
            // arguments.
            return vornix::read_source_metadata(project_json, model_settings_xml, target_data_for_request(request_json),
                                                optional_view(source_model_xml), optional_view(slice_info_xml),
                                                optional_view(placement_json));
        },
        py::arg("project_json"), py::arg("model_settings_xml"), py::arg("request_json"),
        py::arg("source_model_xml") = py::none(), py::arg("slice_info_xml") = py::none(),
        py::arg("placement_json") = py::none(),
        "Read source slots, project, object and plate metadata without parsing geometry.");
}

void bind_model_object_metadata_record(py::module_& module) {
    // Bound directly, so the function's own signature sets the argument conversion and its
    // failures take the standard translation.
    module.def("read_model_object_metadata", &vornix::read_model_object_metadata, py::arg("model_xml"),
               "Read metadata attached to source model objects.");
}

}  // namespace vornix::module
