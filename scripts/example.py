"""Composes the project settings of a built-in native source of the first
installed target and prints the key facts of the result."""

import vornix_metadata

# The first installed target, and the first built-in machine and nozzle it offers.
target = vornix_metadata.list_targets()["targets"][0]
machine = vornix_metadata.list_machines(target["slicer_id"], target["application_version"])["sources"][0]

result = vornix_metadata.compose_project_settings(
    {
        "project_source": "vornix_native",
        "slicer_id": target["slicer_id"],
        "application_version": target["application_version"],
        "machine_uid": machine["machine_uid"],
        "nozzle_uid": machine["nozzle_uid"],
        "source_materials": [
            {"name": "PLA", "material_type": "PLA", "colour": "#FF0000"},
            {"name": "PETG", "material_type": "PETG", "colour": "#00AA00"},
        ],
    }
)
settings = result["project_settings"]
print(f'target:    {target["slicer_id"]} {target["application_version"]}')
print(f'machine:   {machine["machine_uid"]} ({settings["printer_model"]})')
print(f'nozzle:    {machine["nozzle_uid"]} (diameter {", ".join(settings["nozzle_diameter"])} mm)')
print(f'materials: {", ".join(settings["filament_type"])} in {", ".join(settings["filament_colour"])}')
print(f'printer preset:   {settings["printer_settings_id"]}')
print(f'process preset:   {settings["print_settings_id"]}')
print(f'material presets: {", ".join(settings["filament_settings_id"])}')
