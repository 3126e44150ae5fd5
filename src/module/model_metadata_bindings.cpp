/*
 * Registers layer range serialization and the two overloads of model metadata composition. The
 * JSON-text overload is registered first, so it is tried first. Dict arguments fail its string
 * conversion and fall to the dict overload, which serializes both dicts, composes, and parses the
 * result back into a dict. Both composition overloads raise every standard failure as ValueError.
 */
#include <string>

#include "metadata/layer_config_ranges.hpp"
#include "metadata/model_metadata.hpp"
#include "module/bindings.hpp"
#include "module/host.hpp"

namespace vornix::module {

void bind_layer_config_ranges_record(py::module_& module) {
    // No handler of its own: failures take the binding library's translation.
    module.def(
        "serialize_layer_config_ranges",
        [](const std::string& data_json, double fine_layer_height_mm) {
            // fine_layer_height_mm reaches the serializer unchanged; no range checks happen in
            // this binding.
            return vornix::serialize_layer_config_ranges(data_json, fine_layer_height_mm);
        },
        py::arg("data_json"), py::arg("fine_layer_height_mm"),
        "Serialize caller-computed layer ranges without computing geometry.");
}

void bind_compose_model_metadata(py::module_& module) {
    module.def(
        "compose_model_metadata",
        [](const std::string& project_json, const std::string& request_json) {
            return with_value_errors([&] {
                return vornix::compose_model_metadata_from_data(project_json, request_json, package_data_path(""));
            });
        },
        py::arg("project_json"), py::arg("request_json"),
        "Generate metadata parts and package descriptions for the explicit slicer/version.");
    module.def(
        "compose_model_metadata",
        [](const py::dict& project, const py::dict& request) {
            return with_value_errors([&] {
                const auto data_root = package_data_path("");
                // The request is serialized before the project, so when both hold unencodable text
                // the error names request.
                const std::string request_json = dict_to_json_text(request, "request");
                const std::string project_json = dict_to_json_text(project, "project");
                return json_text_to_dict(
                    vornix::compose_model_metadata_from_data(project_json, request_json, data_root));
            });
        },
        py::arg("project"), py::arg("request"),
        "Describe package metadata from dictionaries using the same native composer.");
}

}  // namespace vornix::module
