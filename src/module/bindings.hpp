#pragma once

#include <pybind11/pybind11.h>

// Each group registers its function records; the module calls them in the
// registration order of its exported functions.
namespace vornix::module {

void bind_target_records(pybind11::module_& module);  // metadata_target, metadata_resource_specs
void bind_template_assembly_records(pybind11::module_& module);  // assemble_project_template, assemble_machine_registry_template
void bind_list_targets(pybind11::module_& module);

}  // namespace vornix::module
