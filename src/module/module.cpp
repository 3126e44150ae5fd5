/*
 * Defines the vornix_metadata extension. It sets the module attributes, creates the
 * ProjectValidationError class, registers the readable error translator, and then binds each group
 * of functions in turn.
 */
#include <Python.h>

#include "module/bindings.hpp"
#include "module/host.hpp"

namespace vornix::module_build {
extern const char source_revision[];
}

namespace vornix::module {
namespace {

namespace py = pybind11;

void define_metadata_module(py::module_& module) {
    module.attr("__doc__") = "Native core for Vornix 3MF project and slicer metadata components.";
    module.attr("__version__") = "0.1.1";
    // The class is a ValueError subclass, so callers catching ValueError also catch project
    // validation errors. raise_project_validation_error looks it up on the module through this
    // attribute.
    PyObject* error_class =
        PyErr_NewException("vornix_metadata.ProjectValidationError", PyExc_ValueError, nullptr);
    if (error_class == nullptr) {
        throw py::error_already_set();
    }
    // reinterpret_steal takes over the new reference that PyErr_NewException returned.
    module.attr("ProjectValidationError") = py::reinterpret_steal<py::object>(error_class);
    module.attr("__source_revision__") = py::str(vornix::module_build::source_revision);
    module.attr("__source_dirty__") = false;
    module.attr("__vornix_native_extension__") = true;
    module.attr("__vornix_project_settings__") = true;
    register_readable_error_translation();

    bind_target_records(module);
    bind_template_assembly_records(module);
    bind_source_reader_records(module);
    bind_layer_config_ranges_record(module);
    bind_model_object_metadata_record(module);
    bind_template_import_records(module);
    bind_wipe_tower_records(module);
    bind_compose_project_settings(module);
    bind_list_targets(module);
    bind_list_project_options(module);
    bind_resolve_project_materials(module);
    bind_native_field_and_machine_records(module);
    bind_native_project_source_catalog(module, py::arg("slicer_id"));
    bind_compose_model_metadata(module);
}

}  // namespace
}  // namespace vornix::module

// Declared unsupported for multiple interpreters, so the binding library refuses to import it into
// a subinterpreter.
PYBIND11_MODULE(vornix_metadata, module, pybind11::multiple_interpreters::not_supported()) {
    vornix::module::define_metadata_module(module);
}
