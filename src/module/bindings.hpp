#pragma once

#include <pybind11/pybind11.h>

// Each group registers its function records; the module calls them in the
// registration order of its exported functions.
namespace vornix::module {

void bind_target_records(pybind11::module_& module);  // metadata_target, metadata_resource_specs
void bind_template_assembly_records(pybind11::module_& module);  // assemble_project_template, assemble_machine_registry_template
void bind_source_reader_records(pybind11::module_& module);  // source_material_settings_parts .. read_source_metadata
void bind_layer_config_ranges_record(pybind11::module_& module);  // serialize_layer_config_ranges
void bind_model_object_metadata_record(pybind11::module_& module);  // read_model_object_metadata
void bind_template_import_records(pybind11::module_& module);  // validate_template_hardware .. import_template_metadata
void bind_wipe_tower_records(pybind11::module_& module);  // patch_wipe_tower
void bind_compose_project_settings(pybind11::module_& module);  // its four overloads
void bind_list_targets(pybind11::module_& module);
void bind_list_project_options(pybind11::module_& module);
void bind_resolve_project_materials(pybind11::module_& module);
void bind_native_field_and_machine_records(pybind11::module_& module);  // list_native_fields, list_machines
void bind_native_project_source_catalog(pybind11::module_& module, const pybind11::arg& slicer_id_argument);
void bind_compose_model_metadata(pybind11::module_& module);  // its two overloads

}  // namespace vornix::module
