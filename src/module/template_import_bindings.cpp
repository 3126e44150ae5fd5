/*
 * Exposes template import: hardware validation, the member paths to read, build plate resolution,
 * source detection and metadata import. Detection and import both need the six default-catalog
 * targets that take part in legacy import. Import also needs the request's own target, and it
 * selects both from one scan of the target documents. Every function except
 * validate_template_hardware raises its failures as ValueError.
 */
#include <optional>
#include <string>

#include <pybind11/stl.h>

#include "module/bindings.hpp"
#include "module/host.hpp"
#include "templates/template_build_plate.hpp"
#include "templates/template_hardware.hpp"
#include "templates/template_import.hpp"
#include "templates/template_parts.hpp"
#include "templates/template_source.hpp"

namespace vornix::module {

void bind_template_import_records(py::module_& module) {
    // Bound directly, so its failures take the standard translation instead of ValueError.
    module.def("validate_template_hardware", &vornix::validate_template_hardware, py::arg("template_json"),
               py::arg("expected_project_json"), py::arg("source_slicer"), py::arg("selected_slicer"),
               "Compare an imported source's hardware with the selected template.");
    module.def(
        "template_import_parts",
        [](const std::string& request_json) {
            // The request serves only to select the target document, which is all the parts lookup
            // reads.
            return with_value_errors([&] { return vornix::template_import_parts(target_data_for_request(request_json)); });
        },
        py::arg("request_json"), "Return the target-described text member paths for template import.");
    module.def(
        "resolve_template_build_plate",
        [](const std::string& request_json, const std::string& default_build_plate_uid,
           const std::optional<std::string>& model_plate_value, const std::optional<std::string>& sidecar_bed_value,
           const std::optional<std::string>& project_bed_value) {
            // The three candidate values have no defaults, so each must be passed, with None
            // standing for an absent value; the target comes from the request's slicer_id and
            // optional version.
            return with_value_errors([&] {
                return vornix::resolve_template_build_plate(target_data_for_request(request_json),
                                                            default_build_plate_uid, optional_view(model_plate_value),
                                                            optional_view(sidecar_bed_value),
                                                            optional_view(project_bed_value));
            });
        },
        py::arg("request_json"), py::arg("default_build_plate_uid"), py::arg("model_plate_value"),
        py::arg("sidecar_bed_value"), py::arg("project_bed_value"),
        "Resolve an imported template's effective build plate from target bindings.");
    module.def(
        "detect_template_source",
        [](const std::optional<std::string>& source_model_xml, const std::optional<std::string>& slice_info_xml) {
            return with_value_errors([&] {
                // A fresh scan serves only the legacy selection, since detection has no request of
                // its own.
                detail::TargetDocumentScan targets;
                const auto legacy_targets = legacy_import_target_data(targets);
                return vornix::detect_template_source(optional_view(source_model_xml), optional_view(slice_info_xml),
                                                      legacy_targets);
            });
        },
        py::arg("source_model_xml"), py::arg("slice_info_xml"),
        "Identify a supported source slicer and its declared version.");
    module.def(
        "import_template_metadata",
        [](const std::string& project_settings_json, const std::optional<std::string>& source_model_xml,
           const std::optional<std::string>& slice_info_xml, const std::optional<std::string>& model_settings_xml,
           const std::optional<std::string>& plate_sidecar_json, const std::string& request_json,
           bool explicit_slicer_hint) {
            return with_value_errors([&] {
                detail::TargetDocumentScan targets;
                // One scan serves both selections. The request's target is picked first, so a
                // request without slicer_id fails before any legacy target is selected.
                const std::string target = target_data_for_request(request_json, targets);
                const auto legacy_targets = legacy_import_target_data(targets);
                return vornix::import_template_metadata(project_settings_json, optional_view(source_model_xml),
                                                        optional_view(slice_info_xml), optional_view(model_settings_xml),
                                                        optional_view(plate_sidecar_json), target, legacy_targets,
                                                        explicit_slicer_hint);
            });
        },
        py::arg("project_settings_json"), py::arg("source_model_xml"), py::arg("slice_info_xml"),
        py::arg("model_settings_xml"), py::arg("plate_sidecar_json"), py::arg("request_json"),
        py::arg("explicit_slicer_hint"), "Interpret a supported user template without changing its settings.");
}

}  // namespace vornix::module
