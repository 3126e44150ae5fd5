"""The fuzz targets: one per exported function record, with the kinds of its
arguments in order.

Kinds: "s" text, "s?" text or None, "f" float, "b" bool, "d" dict, "d?" dict
or None. Overloaded names have one target per record.
"""

from typing import NamedTuple


class Target(NamedTuple):
    function: str
    kinds: tuple[str, ...]


TARGETS: dict[str, Target] = {
    "metadata_target": Target("metadata_target", ("s",)),
    "metadata_resource_specs": Target("metadata_resource_specs", ("s",)),
    "assemble_project_template": Target("assemble_project_template", ("s", "s?", "s")),
    "assemble_machine_registry_template": Target("assemble_machine_registry_template", ("s", "s")),
    "source_material_settings_parts": Target("source_material_settings_parts", ("s",)),
    "extract_source_material_slots": Target("extract_source_material_slots", ("s", "s", "s")),
    "read_project_layout": Target("read_project_layout", ("s", "s")),
    "read_placement_warnings": Target("read_placement_warnings", ("s?",)),
    "read_source_metadata": Target("read_source_metadata", ("s", "s", "s", "s?", "s?", "s?")),
    "serialize_layer_config_ranges": Target("serialize_layer_config_ranges", ("s", "f")),
    "read_model_object_metadata": Target("read_model_object_metadata", ("s",)),
    "validate_template_hardware": Target("validate_template_hardware", ("s", "s", "s", "s")),
    "template_import_parts": Target("template_import_parts", ("s",)),
    "resolve_template_build_plate": Target("resolve_template_build_plate", ("s", "s", "s?", "s?", "s?")),
    "detect_template_source": Target("detect_template_source", ("s?", "s?")),
    "import_template_metadata": Target(
        "import_template_metadata", ("s", "s?", "s?", "s?", "s?", "s", "b")),
    "patch_wipe_tower": Target("patch_wipe_tower", ("s", "s", "s")),
    "compose_project_settings_builtin_text": Target("compose_project_settings", ("s",)),
    "compose_project_settings_text": Target("compose_project_settings", ("s?", "s")),
    "compose_project_settings_builtin_dict": Target("compose_project_settings", ("d",)),
    "compose_project_settings_dict": Target("compose_project_settings", ("d?", "d")),
    "list_targets": Target("list_targets", ()),
    "list_project_options": Target("list_project_options", ("d",)),
    "resolve_project_materials": Target("resolve_project_materials", ("d",)),
    "list_native_fields": Target("list_native_fields", ("s", "s")),
    "list_machines": Target("list_machines", ("s", "s")),
    "native_project_source_catalog": Target("native_project_source_catalog", ("s",)),
    "compose_model_metadata_text": Target("compose_model_metadata", ("s", "s")),
    "compose_model_metadata_dict": Target("compose_model_metadata", ("d", "d")),
}


def target_of_call(function: str, args: tuple) -> str | None:
    """The target whose record a recorded call reached, or None when the
    call's arguments fit none (such calls test the dispatcher's refusal)."""
    candidates = [name for name, target in TARGETS.items() if target.function == function]
    for name in candidates:
        kinds = TARGETS[name].kinds
        if len(args) <= len(kinds) and all(_fits(kind, value) for kind, value in zip(kinds, args)):
            return name
    return None


def _fits(kind: str, value) -> bool:
    if value is None:
        return kind.endswith("?")
    base = kind.rstrip("?")
    if base == "s":
        return isinstance(value, (str, bytes, bytearray))
    if base == "d":
        return isinstance(value, dict)
    if base == "f":
        return isinstance(value, (int, float)) and not isinstance(value, bool)
    return isinstance(value, (bool, int))
