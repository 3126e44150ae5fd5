"""Projects and metadata requests shared by the model metadata tests."""

import functools
import json

import vornix_metadata

PALETTE = [
    {"name": "PLA", "material_type": "PLA", "colour": "#FF0000"},
    {"name": "PETG", "material_type": "PETG", "colour": "#00AA00"},
]
MATRIX = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"
SHARED_TARGETS = [
    (target["slicer_id"], target["application_version"])
    for target in vornix_metadata.list_targets()["targets"]
    if target["slicer_id"] != "PrusaSlicer"
]


def host_dumps(value):
    """The JSON text the module makes of a dictionary argument."""
    return json.dumps(value, separators=(",", ":"), sort_keys=True, allow_nan=False, ensure_ascii=False)


@functools.cache
def builtin_project_text(slicer_id, version):
    source = vornix_metadata.list_machines(slicer_id, version)["sources"][0]
    request = {
        "project_source": "vornix_native",
        "slicer_id": slicer_id,
        "application_version": version,
        "machine_uid": source["machine_uid"],
        "nozzle_uid": source["nozzle_uid"],
        "source_materials": PALETTE,
        # The target's bindings name the vendor's own presets; a vendor offers several of one type.
        "material_uids": ["material:" + m["material_type"].lower() for m in PALETTE],
    }
    selection = vornix_metadata.resolve_project_materials(request)
    if not selection["ready"]:
        request["build_plate_uid"] = next(p["build_plate_uid"] for p in selection["build_plates"] if p["compatible"])
    return json.dumps(vornix_metadata.compose_project_settings(request)["project_settings"])


def builtin_project(slicer_id, version):
    """The project settings composed from the target's first built-in machine and nozzle (a fresh copy)."""
    return json.loads(builtin_project_text(slicer_id, version))


def part(part_id, material_index, **members):
    record = {
        "part_id": part_id,
        "name": f"part {part_id}",
        "material_index": material_index,
        "source_object_id": 1,
        "source_volume_id": part_id - 2,
        "matrix": MATRIX,
        "source_offset_x": "0",
        "source_offset_y": "-1.5",
        "source_offset_z": "5",
    }
    record.update(members)
    return record


def single_request(slicer_id, version, bed_type="Textured PEI Plate", **members):
    """One object with two parts, a plate and every optional component input."""
    request = {
        "slicer_id": slicer_id,
        "application_version": version,
        "plate": {"plater_id": "1", "plater_name": "Plate 1", "locked": False},
        "assembly_id": 1,
        "instance_id": 0,
        "identify_id": 101,
        "source_file": "models/cube.stl",
        "parts": [part(2, 0), part(3, 1)],
        "active_material_count": 2,
        "component_inputs": {
            "plate_summary": {
                "bbox_all": [10, 20, 30, 60],
                "filament_colors": ["#FF0000", "#00AA00"],
                "nozzle_diameter": 0.4,
                "layer_height": 0.2,
                "name": "cube",
                "bed_type": bed_type,
            },
            "wipe_tower_placement": {"plates": [{"plate_index": 0, "x_mm": 165.0, "y_mm": 220.5}], "enabled": True},
            "layer_config_ranges": {
                "model_index": 1,
                "ranges": [
                    {"min_z": 0, "max_z": 2.5, "use_default_extruder": True, "infill_density_percent": 15},
                    {"min_z": 2.5, "max_z": 5, "layer_height_mm": 0.1},
                ],
            },
        },
    }
    request.update(members)
    return request


def applies(component, object_count):
    return isinstance(component, dict) and object_count >= component.get("min_objects", 1)


def expected_roles(target, object_count, merged=False, layer_ranges=True):
    """The roles of the planned parts, in plan order, for a request carrying every component input."""
    components = target["package_dialect"]["metadata_components"]
    roles = ["model_settings", "project_settings", "slice_info"]
    if applies(components.get("plate_summary"), object_count):
        roles.append("plate_summary")
    roles.append("wipe_tower_placement")
    for role in ("filament_sequence", "cut_information"):
        if applies(components.get(role), object_count):
            roles.append(role)
    if "custom_gcode_per_layer" in components:
        roles.append("custom_gcode_per_layer")
    if layer_ranges:
        roles.append("layer_config_ranges")
    roles.extend(resource["role"] for resource in components["resources"])
    return roles


def parts_by_role(result):
    return {planned["role"]: planned for planned in result["parts"]}
