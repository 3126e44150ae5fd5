"""The packaged data set holds together: every cross-reference resolves and the invariants that the
composers rely on hold. Each check takes a data root, so a corrupted copy goes through the same checks."""

import copy
import json
import shutil
from dataclasses import dataclass, field
from pathlib import Path, PurePosixPath

import pytest

MAX_CHAIN_DEPTH = 48
DIFFERENCE_LIST_LAYOUT = {"different_settings_to_system": (1, 1)}
LEGACY_IMPORT_SLICERS = ["BambuStudio", "OrcaSlicer", "QIDIStudio", "ElegooSlicer", "AnycubicSlicerNext",
                         "SnapmakerOrca"]
# Members of the composer's request: a process contract must not claim them as fields, aliases or
# unsupported fields, or the request check would read them as process overrides.
REQUEST_API_KEYS = {
    "slicer_id", "application_version", "machine_uid", "nozzle_uid", "build_plate_uid", "material_uid",
    "material_uids", "material_mode", "enable_prime_tower", "prime_tower_width", "wipe_tower_rotation_angle",
    "wipe_tower_x", "wipe_tower_y", "wipe_tower_positions", "filament_colour", "filament_multi_colour",
    "filament_slot_mode", "default_filament_source_slot", "filament_source_slots", "disable_cut_retraction",
    "merge_sources", "merge_default_project", "hardware_mode", "source_materials", "process_settings",
    "preserve_source_material_settings", "source_profile", "project_preset_name", "consumer_type",
    "source_slot_colours"}
PROFILE_METADATA_KEYS = {
    "type", "instantiation", "inherits", "include", "setting_id", "name", "from", "compatible_printers",
    "compatible_prints", "compatible_printers_condition", "compatible_prints_condition", "default_print_profile",
    "default_filament_profile", "printer_settings_id", "print_settings_id", "filament_settings_id", "filament_id",
    "filament_notes", "description", "version", "filament_self_index", "is_custom_defined"}
RESIZABLE_KEYS = {
    "nozzle_temperature", "nozzle_temperature_initial_layer", "nozzle_temperature_range_low",
    "nozzle_temperature_range_high", "bed_temperature", "bed_temperature_initial_layer", "activate_air_filtration",
    "additional_cooling_fan_speed", "additional_fan_full_speed_layer", "chamber_temperatures",
    "circle_compensation_speed", "close_additional_fan_first_x_layers", "close_fan_the_first_x_layers",
    "complete_print_exhaust_fan_speed", "during_print_exhaust_fan_speed", "cool_plate_temp",
    "cool_plate_temp_initial_layer", "cooling_perimeter_transition_distance", "cooling_slowdown_logic",
    "counter_coef_1", "counter_coef_2", "counter_coef_3", "counter_limit_max", "counter_limit_min",
    "default_filament_colour", "diameter_limit", "enable_overhang_bridge_fan", "enable_pressure_advance",
    "eng_plate_temp", "eng_plate_temp_initial_layer", "fan_cooling_layer_time", "fan_max_speed", "fan_min_speed",
    "first_x_layer_fan_speed", "first_x_layer_part_fan_speed", "full_fan_speed_layer", "hole_coef_1",
    "hole_coef_2", "hole_coef_3", "hole_limit_max", "hole_limit_min", "hot_plate_temp",
    "hot_plate_temp_initial_layer", "impact_strength_z", "ironing_fan_speed", "no_slow_down_for_cooling_on_outwalls",
    "overhang_fan_speed", "overhang_fan_threshold", "overhang_threshold_participating_cooling", "pre_start_fan_time",
    "pressure_advance", "reduce_fan_stop_start_freq", "required_nozzle_HRC", "slow_down_for_layer_cooling",
    "slow_down_layer_time", "slow_down_min_speed", "supertack_plate_temp", "supertack_plate_temp_initial_layer",
    "temperature_vitrification", "textured_plate_temp", "textured_plate_temp_initial_layer"}
MATERIAL_FAMILIES = ["PETG", "PLA", "ABS", "ASA", "TPU"]
SETTINGS_ROLES = ("model_settings", "slice_info", "project_settings")
# Optional package members of the model metadata, each with the texts its writer requires besides path
# and media type; the wipe-tower placement and layer ranges components must be present on every target.
COMPONENT_TEXTS = {"plate_summary": (), "wipe_tower_placement": (), "filament_sequence": ("plate_key", "sequence_key"),
                   "cut_information": ("cut_id", "check_sum", "connectors_cnt"),
                   "custom_gcode_per_layer": ("plate_id", "mode"), "layer_config_ranges": ()}
ALWAYS_READ_COMPONENTS = ("wipe_tower_placement", "layer_config_ranges")
LAYER_OPTION_KEYS = ("default_extruder_key", "layer_height_key", "infill_density_key")
# The plate filament-map modes that write an element: any other text silently writes none.
FILAMENT_MAP_MODES = {"filament_maps": {"constant_one", "sequential"}, "filament_volume_maps": {"constant_zero"}}


@dataclass
class DataSet:
    """The parsed packaged data below one root; `problems` collects what a check finds."""

    root: Path
    problems: list = field(default_factory=list)

    def __post_init__(self):
        self.catalog = self.load("translations/supported-targets.json")
        self.targets = [self.load(path.relative_to(self.root).as_posix())
                        for path in sorted((self.root / "translations" / "targets").glob("*.json"))]
        self.canonical = self.load("translations/canonical.json")
        self.native_root = self.root / "native_project_sources"
        self.index = json.loads((self.native_root / "source-index.json").read_text(encoding="utf-8"))
        self.profiles = {}

    def load(self, relative):
        return json.loads((self.root / relative).read_text(encoding="utf-8"))

    def problem(self, text):
        self.problems.append(text)

    def shared_targets(self):
        return [t for t in self.targets if t.get("project_format") != "prusa3"]

    def target(self, slicer_id, version):
        found = [t for t in self.targets if (t["target_contract"]["slicer_id"],
                                             t["target_contract"]["application_version"]) == (slicer_id, version)]
        return found[0] if len(found) == 1 else None

    def canonical_entry(self, array, key, uid):
        found = [entry for entry in self.canonical[array] if entry[key] == uid]
        return found[0] if len(found) == 1 else None

    def raw_profile(self, relative):
        if relative not in self.profiles:
            if not self.names_native_file(relative):
                raise LookupError(f"profile file is missing or not a clean relative path: {relative}")
            self.profiles[relative] = json.loads((self.native_root / relative).read_text(encoding="utf-8"))
        return self.profiles[relative]

    def names_native_file(self, relative):
        """A clean relative path naming a regular file that stays inside the data root, links resolved."""
        path = self.native_root / relative
        return is_clean_relative(relative) and path.resolve().is_relative_to(self.root.resolve()) and path.is_file()

    def resolve(self, relative, stack=()):
        """The profile with its recorded parent and includes merged in, as the data layer merges them."""
        if relative in stack or len(stack) >= MAX_CHAIN_DEPTH:
            raise LookupError(f"cyclic or excessively deep chain at {relative}")
        profile = self.raw_profile(relative)
        edges = self.index["references"].get(relative)
        if not isinstance(edges, dict):
            raise LookupError(f"no recorded inheritance/include map for {relative}")
        result = {}
        parent = profile.get("inherits")
        includes = profile.get("include") or []
        names = ([("inherits", parent)] if parent else []) + [
            ("include", name) for name in ([includes] if isinstance(includes, str) else includes)]
        for kind, name in names:
            target = edges.get(f"{kind}:{name}")
            if not isinstance(target, str):
                raise LookupError(f"no recorded {kind} edge for '{name}' in {relative}")
            result.update(self.resolve(target, stack + (relative,)))
        result.update(profile)
        return result

    def resolved_or_problem(self, relative):
        try:
            return self.resolve(relative)
        except LookupError as error:
            self.problem(str(error))
            return None


def is_clean_relative(text):
    path = PurePosixPath(text)
    return bool(text) and not path.is_absolute() and "\\" not in text and all(
        part not in (".", "..") for part in text.split("/"))


def is_text(value, allow_empty=False):
    return isinstance(value, str) and (allow_empty or value != "") and "\0" not in value


def is_xml_text(text):
    return all(c in "\t\n\r" or " " <= c <= "\ud7ff" or "\ue000" <= c <= "\ufffd" or c >= "\U00010000"
               for c in text)


def is_package_path(text):
    drive = is_text(text) and text[0].isascii() and text[0].isalpha() and text[1:2] == ":"
    return is_text(text) and not drive and is_clean_relative(text)


def is_id(value):
    return isinstance(value, int) and not isinstance(value, bool) and value >= 0


def filament_array(key):
    return key.startswith("filament_") or key in RESIZABLE_KEYS


def family(material_type):
    return next((name for name in MATERIAL_FAMILIES if name in material_type.upper().split("-")), None)


def first(value):
    return value[0] if isinstance(value, list) and value else value


# ---------------------------------------------------------------------------------------------------
# Checks


def check_catalog_names_one_document_per_target(data):
    for entry in data.catalog["targets"]:
        if data.target(entry["slicer_id"], entry["application_version"]) is None:
            data.problem(f"no unique target document for {entry['slicer_id']} {entry['application_version']}")
    listed = {(e["slicer_id"], e["application_version"]) for e in data.catalog["targets"]}
    for target in data.targets:
        contract = target["target_contract"]
        if (contract["slicer_id"], contract["application_version"]) not in listed:
            data.problem(f"target document not in the catalog: {contract['slicer_id']}")


def check_identity_texts_end_with_the_version(data):
    for target in data.targets:
        contract = target["target_contract"]
        dialect = target.get("package_dialect", {})
        identity = dialect.get("source_identity", {})
        application = [m["value"] for m in dialect.get("root_metadata", []) if m["name"] == "Application"]
        for label, value in [("source_identity", identity.get("value")),
                             ("root_metadata Application", first(application))]:
            if not isinstance(value, str) or not value.endswith(contract["application_version"]):
                data.problem(f"{contract['slicer_id']} {label} does not end with its version: {value!r}")
    shared = {t["target_contract"]["slicer_id"] for t in data.shared_targets()}
    for slicer in LEGACY_IMPORT_SLICERS:
        if slicer not in shared:
            data.problem(f"legacy import target {slicer} is not installed")


def check_filament_snapshot_layout_and_rules(data):
    for target in data.shared_targets():
        slicer = target["target_contract"]["slicer_id"]
        snapshot = target["package_dialect"]["filament_snapshot"]
        key = snapshot["difference_list_key"]
        layout = (snapshot["filament_slot_offset"], snapshot["trailing_entry_count"])
        if DIFFERENCE_LIST_LAYOUT.get(key) != layout:
            data.problem(f"{slicer} difference list {key} has layout {layout}")
        if target["package_dialect"]["wipe_tower"]["process_difference_key"] != key:
            data.problem(f"{slicer} wipe tower records its keys in another list than {key}")
        covered = set()
        for rule in snapshot["array_rules"]:
            if not {"selection", "group_size", "material_source_override", "keys"} <= rule.keys():
                data.problem(f"{slicer} array rule lacks a required member: {rule}")
            if not rule.get("merged_only", False):
                covered.update(rule["keys"])
        if "filament_settings_id" not in covered:
            data.problem(f"{slicer} array rules do not cover filament_settings_id")
        for name, path in native_filament_paths(data, slicer):
            profile = data.resolved_or_problem(path)
            for setting in sorted((profile or {}).keys() - PROFILE_METADATA_KEYS - covered):
                if filament_array(setting) or isinstance(profile[setting], list):
                    data.problem(f"{slicer} per-slot key {setting} of '{name}' has no array rule")


def check_wipe_tower_dialect(data):
    for target in data.shared_targets():
        slicer = target["target_contract"]["slicer_id"]
        tower = target["package_dialect"]["wipe_tower"]
        names = [tower[k] for k in ("enabled_key", "x_key", "y_key", "width_key", "rotation_key",
                                    "process_difference_key")]
        if len(set(names)) != 6 or not all(isinstance(n, str) and n for n in names):
            data.problem(f"{slicer} wipe tower dialect needs six distinct key names")
        wall = tower.get("wall_type")
        if wall is not None and (wall["key"] in names or not wall["values"] or
                                 not set(wall["values"]) <= {"rib", "rectangle"}):
            data.problem(f"{slicer} wipe tower wall_type is malformed")
        defaults = target["package_dialect"]["wipe_tower_placement"].get("native_defaults", {})
        if any(isinstance(v, (list, dict)) or v is None for v in defaults.values()):
            data.problem(f"{slicer} tower native defaults must be scalar")


def check_process_contracts(data):
    for target in data.targets:
        slicer = target["target_contract"]["slicer_id"]
        contract = target["process_settings_contract"]
        fields, aliases = contract["fields"], contract["aliases"]
        for name, record in fields.items():
            if record["type"] == "enum" and not record.get("values"):
                data.problem(f"{slicer} enum field {name} has no values")
            if record["type"] == "enum" and not set(record["values"]) <= set(record.get("native_parse_values", [])):
                data.problem(f"{slicer} enum field {name} accepts tokens its application does not parse")
        for alias, canonical in aliases.items():
            if canonical not in fields:
                data.problem(f"{slicer} alias {alias} names no field: {canonical}")
        for name in fields.keys() | aliases.keys() | contract["unsupported_fields"].keys():
            if name in REQUEST_API_KEYS:
                data.problem(f"{slicer} process contract claims the request member {name}")
        # A PrusaSlicer 3 contract holds native field descriptions and maps request values by enum aliases.
        value_aliases = contract["enum_aliases" if target.get("project_format") == "prusa3" else "value_aliases"]
        for name, mapping in value_aliases.items():
            if name not in fields:
                data.problem(f"{slicer} value aliases name no field: {name}")
    orca = next((t for t in data.targets if t["target_contract"]["slicer_id"] == "OrcaSlicer"), None)
    if orca is None or orca["process_settings_contract"]["fields"].get("precise_outer_wall", {}).get("type") != "bool":
        data.problem("OrcaSlicer contract lacks precise_outer_wall as a bool field")


def check_canonical_uids(data):
    for array, key in [("machines", "machine_uid"), ("nozzles", "nozzle_uid"), ("build_plates", "build_plate_uid"),
                       ("materials", "material_uid")]:
        uids = [entry[key] for entry in data.canonical[array]]
        if len(uids) != len(set(uids)):
            data.problem(f"canonical {array} repeat a uid")
    materials = {entry["material_uid"] for entry in data.canonical["materials"]}
    for required in ("material:pla", "material:petg"):
        if required not in materials:
            data.problem(f"canonical data lacks {required}")


def check_bindings_name_canonical_identities(data):
    for target in data.shared_targets():
        slicer = target["target_contract"]["slicer_id"]
        plates = target["build_plate_bindings"]
        plate_uids = {p["build_plate_uid"] for p in plates}
        for plate in plates:
            if data.canonical_entry("build_plates", "build_plate_uid", plate["build_plate_uid"]) is None:
                data.problem(f"{slicer} binds unknown build plate {plate['build_plate_uid']}")
            if not all(isinstance(plate.get(k), str) and plate[k] for k in
                       ("project_value", "plate_value", "sidecar_value")):
                data.problem(f"{slicer} build plate binding {plate['build_plate_uid']} lacks a value")
        if len({p["project_value"] for p in plates}) != len(plates):
            data.problem(f"{slicer} binds one bed type twice")
        if "Textured PEI Plate" not in {p["project_value"] for p in plates}:
            data.problem(f"{slicer} has no Textured PEI Plate binding")
        pairs = [(b["machine_uid"], b["nozzle_uid"]) for b in target["machine_bindings"]]
        if len(pairs) != len(set(pairs)):
            data.problem(f"{slicer} binds one machine/nozzle twice")
        for binding in target["machine_bindings"]:
            machine = data.canonical_entry("machines", "machine_uid", binding["machine_uid"])
            if machine is None or binding["nozzle_uid"] not in machine["supported_nozzle_uids"]:
                data.problem(f"{slicer} binds {binding['machine_uid']} {binding['nozzle_uid']} without a canonical pair")
            elif not plate_uids & set(machine["supported_build_plate_uids"]):
                data.problem(f"{slicer} machine {binding['machine_uid']} supports none of its bound plates")
            if data.canonical_entry("nozzles", "nozzle_uid", binding["nozzle_uid"]) is None:
                data.problem(f"{slicer} binds unknown nozzle {binding['nozzle_uid']}")


def check_material_binding_chains(data):
    for target in data.shared_targets():
        slicer = target["target_contract"]["slicer_id"]
        profiles = {p["material_profile_key"]: p for p in target["material_profiles"]}
        sets = {s["target_parameter_set_key"]: s for s in target["target_parameter_sets"]}
        managed_lists = {tuple(s["managed_parameter_keys"]) for s in sets.values()}
        if len(managed_lists) > 1:
            data.problem(f"{slicer} parameter sets manage different keys, so their materials cannot share a palette")
        seen = set()
        for binding in target["material_bindings"]:
            identity = (binding["material_uid"], binding["machine_uid"], binding["nozzle_uid"])
            label = f"{slicer} {' '.join(identity)}"
            if identity in seen:
                data.problem(f"{label} is bound twice")
            seen.add(identity)
            if data.canonical_entry("materials", "material_uid", binding["material_uid"]) is None:
                data.problem(f"{label} names no canonical material")
            if (binding["machine_uid"], binding["nozzle_uid"]) not in {
                    (b["machine_uid"], b["nozzle_uid"]) for b in target["machine_bindings"]}:
                data.problem(f"{label} names no bound machine/nozzle")
            profile = profiles.get(binding["material_profile_key"])
            if binding["write_policy"] != "target_native_preset" or profile is None:
                data.problem(f"{label} has no native preset profile")
                continue
            if (profile["material_uid"], profile["native_profile_id"]) != (binding["material_uid"],
                                                                          binding["native_profile_id"]):
                data.problem(f"{label} disagrees with its material profile")
            parameters = sets.get(profile["target_parameter_set_key"])
            if parameters is None:
                data.problem(f"{label} has no parameter set")
                continue
            managed = parameters["managed_parameter_keys"]
            if not managed or len(managed) != len(set(managed)):
                data.problem(f"{label} parameter set managed keys must be non-empty unique text")
            for key, parameter in parameters["target_parameters"].items():
                values = parameter["values"]
                if key not in managed or not all(isinstance(v, str) for v in values) or not (
                        (parameter["cardinality"] == "per_slot" and len(values) == 1) or
                        (parameter["cardinality"] == "per_slot_group" and values)):
                    data.problem(f"{label} target parameter {key} is malformed")


def check_index_paths_and_edges(data):
    index = data.index
    if index.get("schema_version") != 1 or not isinstance(index.get("sources"), list):
        data.problem("native source index has an unsupported schema")
    named = set(index["references"])
    for source in index["sources"]:
        named.add(source["machine_profile_path"])
        named.update(o["path"] for key in ("print_profile_options", "filament_profile_options")
                     for o in source[key] if "path" in o)
    for relative in sorted(named):
        if not data.names_native_file(relative):
            data.problem(f"index path does not name a file inside the data root: {relative}")
            continue
        if relative not in index["references"]:
            data.problem(f"no recorded inheritance/include map for {relative}")
        data.resolved_or_problem(relative)
    for relative, edges in index["references"].items():
        for edge, path in edges.items():
            if path not in index["references"]:
                data.problem(f"edge {edge} of {relative} leads to an unrecorded profile: {path}")
        if not data.names_native_file(relative):
            continue
        profile = data.raw_profile(relative)
        used = {f"inherits:{profile['inherits']}"} if profile.get("inherits") else set()
        includes = profile.get("include") or []
        used |= {f"include:{n}" for n in ([includes] if isinstance(includes, str) else includes)}
        if used != set(edges):
            data.problem(f"recorded edges of {relative} differ from its inherits/include: {sorted(edges)}")
    on_disk = {p.relative_to(data.native_root).as_posix() for p in data.native_root.rglob("*.json")}
    for orphan in sorted(on_disk - named - {"source-index.json"}):
        if not orphan.startswith("prusa-3/"):
            data.problem(f"profile file is not named by the index: {orphan}")


def check_sources_match_their_targets(data):
    identities = set()
    for source in data.index["sources"]:
        slicer, version = source["slicer_id"], source["application_version"]
        label = f"{slicer} {source['machine_uid']} {source['nozzle_uid']}"
        identity = (slicer, version, source["machine_uid"], source["nozzle_uid"])
        if identity in identities:
            data.problem(f"{label} has two native sources")
        identities.add(identity)
        target = data.target(slicer, version)
        machine = data.resolved_or_problem(source["machine_profile_path"])
        if target is None or machine is None:
            data.problem(f"{label} names no installed target or machine profile")
            continue
        if machine.get("name") != source["source_machine_profile_name"]:
            data.problem(f"{label} machine profile is named {machine.get('name')!r}")
        bindings = [b for b in target["machine_bindings"] if (b["machine_uid"], b["nozzle_uid"],
                    b["source_profile_name"]) == identity[2:] + (source["source_machine_profile_name"],)]
        if len(bindings) != 1:
            data.problem(f"{label} has no machine binding for its profile")
            continue
        for key in ("printer_model", "nozzle_diameter"):
            if bindings[0][key] != machine.get(key):
                data.problem(f"{label} binding {key} {bindings[0][key]!r} differs from the profile")
        # The slicers' machine presets mostly record no version; the binding then supplies the project's.
        if "source_version" in bindings[0] and machine.get("version") not in (None, bindings[0]["source_version"]):
            data.problem(f"{label} binding source_version differs from the profile")
        canonical = data.canonical_entry("machines", "machine_uid", source["machine_uid"])
        plates = {p["project_value"]: p["build_plate_uid"] for p in target["build_plate_bindings"]}
        bed = machine.get("curr_bed_type")
        if bed is not None and (bed not in plates or canonical is None or
                                plates[bed] not in canonical["supported_build_plate_uids"]):
            data.problem(f"{label} machine curr_bed_type {bed!r} is not a supported bound plate")
        check_print_options(data, source, label)
        check_filament_options(data, source, target, canonical, label)


def check_print_options(data, source, label):
    options = source["print_profile_options"]
    available = [o for o in options if "path" in o]
    if not all("path" in o or is_text(o.get("unavailable_reason")) for o in options):
        data.problem(f"{label} has an unavailable print option without a reason")
    if source.get("default_print_profile_name") not in {o["name"] for o in available}:
        data.problem(f"{label} default print profile is not an available option")
    for option in available:
        profile = data.resolved_or_problem(option["path"])
        if profile is not None and (profile.get("name") != option["name"] or "layer_height" not in profile or
                                    source["source_machine_profile_name"] not in profile.get("compatible_printers",
                                                                                             [])):
            data.problem(f"{label} print option '{option['name']}' does not fit its profile or machine")


def check_filament_options(data, source, target, canonical, label):
    snapshot = target["package_dialect"]["filament_snapshot"]
    defaults = snapshot.get("native_schema_defaults", {}).get("values", {})
    per_slot_rules = {k: rule["material_source_override"] for rule in snapshot["array_rules"]
                      if not rule.get("merged_only", False) for k in rule["keys"]}
    offered = [p for p in target["build_plate_bindings"]
               if canonical and p["build_plate_uid"] in canonical["supported_build_plate_uids"]]
    resolved = {}
    for option in source["filament_profile_options"]:
        if "path" in option:
            profile = data.resolved_or_problem(option["path"])
            if profile is not None:
                resolved[option["name"]] = profile
    # A preset made for another machine is listed as unavailable and never selected: it may not be a default,
    # and what the source offers is judged by the presets its machine can use.
    machine = source["source_machine_profile_name"]
    selectable = {name: p for name, p in resolved.items()
                  if not p.get("compatible_printers") or machine in p["compatible_printers"]}
    for name in source.get("default_filament_profile_names", []):
        if name not in resolved:
            data.problem(f"{label} default filament {name} is not an available option")
        elif name not in selectable:
            data.problem(f"{label} default filament {name} is made for another machine")
    # The slicer's own presets decide which other families a machine offers; each offers PLA.
    if "PLA" not in {family(first(p.get("filament_type")) or "") for p in selectable.values()}:
        data.problem(f"{label} offers no PLA filament")
    if not any(p.get(plate["sidecar_value"] + "_temp") for p in selectable.values() for plate in offered):
        data.problem(f"{label} has no filament with a temperature for one of its plates")
    # Keys that are not per slot occur once in a snapshot: every selectable pair must agree on them.
    ignored = set(snapshot.get("ignored_native_profile_keys", []))
    shared = {key for profile in selectable.values() for key in profile
              if key not in PROFILE_METADATA_KEYS | ignored and not per_slot_rules.get(key, filament_array(key))}
    for key in sorted(shared):
        holders = [(name, profile[key]) for name, profile in selectable.items() if key in profile]
        if any(value != holders[0][1] for _, value in holders) or (
                len(holders) < len(selectable) and defaults.get(key, object()) != holders[0][1]):
            data.problem(f"{label} filaments disagree on shared {key} and no schema default settles it")


def check_inventories_match_contracts(data):
    by_identity = {(e["slicer_id"], e["application_version"]): e["filename"] for e in data.catalog["targets"]}
    for target in data.shared_targets():
        contract = target["target_contract"]
        identity = (contract["slicer_id"], contract["application_version"])
        path = data.root / "translations" / "native-fields" / by_identity.get(identity, "")
        if identity not in by_identity or not path.is_file():
            data.problem(f"{identity[0]} has no native field inventory")
            continue
        inventory = json.loads(path.read_text(encoding="utf-8"))
        process = target["process_settings_contract"]
        if (inventory.get("slicer_id"), inventory.get("application_version"), inventory.get("source")) != (
                identity[0], identity[1], process["source"]):
            data.problem(f"{identity[0]} inventory provenance differs from its process contract")
        for name in process["fields"]:
            entry = inventory["fields"].get(name)
            if entry is None or "process" not in entry.get("profile_groups", []) or \
                    "native_export_shape" not in entry:
                data.problem(f"{identity[0]} contract field {name} has no native process evidence")


def optional_text(container, key):
    return key not in container or is_text(container[key])


def named_entries(data, slicer, entries, label):
    """Checks a non-empty list of {name, value} XML texts with distinct names; returns name -> value."""
    values = {}
    if not isinstance(entries, list) or not entries:
        data.problem(f"{slicer} {label} must be a non-empty list")
        return values
    for entry in entries:
        if not isinstance(entry, dict) or not is_text(entry.get("name")) or not is_text(
                entry.get("value"), True) or not is_xml_text(entry["name"] + entry["value"]):
            data.problem(f"{slicer} {label} entry is malformed: {entry!r}")
        elif entry["name"] in values:
            data.problem(f"{slicer} {label} repeats {entry['name']}")
        else:
            values[entry["name"]] = entry["value"]
    return values


def check_metadata_package_parts(data):
    for target in data.shared_targets():
        slicer = target["target_contract"]["slicer_id"]
        dialect = target["package_dialect"]
        components = dialect.get("metadata_components")
        if not isinstance(components, dict):
            data.problem(f"{slicer} has no metadata_components object")
            continue
        settings = dialect.get("settings_parts") if isinstance(dialect.get("settings_parts"), dict) else {}
        parts = {role: settings.get(role) for role in SETTINGS_ROLES}
        if len(set(map(str, parts.values()))) != len(parts):
            data.problem(f"{slicer} settings-part paths must be distinct")
        if not is_text(components.get("settings_media_type")):
            data.problem(f"{slicer} settings_media_type must be non-empty text")
        for role in ALWAYS_READ_COMPONENTS:
            if role not in components:
                data.problem(f"{slicer} metadata components lack {role}")
        for role, texts in COMPONENT_TEXTS.items():
            component = components.get(role)
            if component is None:
                continue
            if not isinstance(component, dict) or not is_text(component.get("media_type")) or not all(
                    is_text(component.get(key)) for key in texts):
                data.problem(f"{slicer} component {role} lacks a text its writer reads")
                continue
            parts[role] = component.get("path")
            if not is_id(component.get("min_objects", 1)):
                data.problem(f"{slicer} component {role} min_objects must be a non-negative integer")
        extensions = [entry.get("extension") if isinstance(entry, dict) and is_text(entry.get("media_type")) else None
                      for entry in components.get("content_types") or [None]]
        if not all(is_text(e) for e in extensions) or len(set(extensions)) != len(extensions):
            data.problem(f"{slicer} content types need distinct extensions, each with a media type")
        check_resources(data, slicer, components, parts, extensions)
        paths = [str(path) for path in parts.values()]
        for shared in sorted({path for path in paths if paths.count(path) > 1}):
            data.problem(f"{slicer} two package parts share the path {shared}")
        for role, path in parts.items():
            if not is_package_path(path):
                data.problem(f"{slicer} {role} path is not a relative package path: {path!r}")
        summary = components.get("plate_summary")
        if isinstance(summary, dict) and summary.get("path") != settings.get("plate_sidecar", summary.get("path")):
            data.problem(f"{slicer} plate summary is written elsewhere than the plate sidecar is read")
        check_component_writers(data, slicer, components)
        relationships = components.get("model_relationships")
        # A relationship may point only at a part that the target can plan.
        known = set(parts) | {"wipe_tower_placement"}
        if not isinstance(relationships, dict) or not is_text(relationships.get("source"), True) or not all(
                is_text(relationships.get(k)) for k in ("type", "id_prefix")) or not isinstance(
                relationships.get("part_roles"), list) or not set(relationships["part_roles"]) <= known:
            data.problem(f"{slicer} model_relationships is malformed or names an unknown part role")


def check_resources(data, slicer, components, parts, extensions):
    """Checks the target resources and adds their paths to the parts, by role."""
    roles, fields, relationship_ids = set(), set(), set()
    resources = components.get("resources")
    if not isinstance(resources, list) or not resources:
        data.problem(f"{slicer} resources must be a non-empty list")
        return
    for resource in resources:
        role = resource.get("role") if isinstance(resource, dict) else None
        if not is_text(role) or not is_text(resource.get("media_type")) or not is_text(resource.get("path")):
            data.problem(f"{slicer} resource needs a role, path and media type: {resource!r}")
            continue
        if role in roles or role in parts:
            data.problem(f"{slicer} resource role {role} is not unique")
        roles.add(role)
        parts[role] = resource["path"]
        if PurePosixPath(resource["path"]).suffix[1:] not in extensions:
            data.problem(f"{slicer} resource {role} has no content type for its extension")
        field_name = resource.get("model_field")
        if field_name is not None:
            if not is_text(field_name) or field_name in fields:
                data.problem(f"{slicer} resource {role} model_field must be distinct non-empty text")
            fields.add(field_name)
        relationship = resource.get("relationship")
        if relationship is not None:
            if not isinstance(relationship, dict) or not is_text(relationship.get("source"), True) or not all(
                    is_text(relationship.get(k)) for k in ("id", "type")) or relationship["id"] in relationship_ids:
                data.problem(f"{slicer} resource {role} relationship is malformed or repeats an id")
            else:
                relationship_ids.add(relationship["id"])
    required = components.get("required_model_fields", {})
    declared = {r["role"]: r.get("model_field") for r in resources if isinstance(r, dict) and "role" in r}
    if not isinstance(required, dict):
        data.problem(f"{slicer} required_model_fields must be an object")
        return
    for role, field_name in sorted(required.items()):
        if not is_text(field_name) or declared.get(role) != field_name:
            data.problem(f"{slicer} resource {role} must declare model_field {field_name!r}")


def check_component_writers(data, slicer, components):
    """Checks the optional members that the component writers read; absent components read nothing."""
    present = {role: c for role, c in components.items() if role in COMPONENT_TEXTS and isinstance(c, dict)}
    summary = present.get("plate_summary")
    if summary is not None:
        if not optional_text(summary, "bed_type_source") or not optional_text(summary, "filament_entries"):
            data.problem(f"{slicer} plate summary sources must be text")
        elif summary.get("bed_type_source") != "input" and not is_text(summary.get("bed_type")):
            data.problem(f"{slicer} plate summary takes its bed type from neither the input nor the target")
    merge_keys = present.get("filament_sequence", {}).get("merge_sequence_keys", [])
    if not isinstance(merge_keys, list) or not all(is_text(k) for k in merge_keys):
        data.problem(f"{slicer} filament sequence merge_sequence_keys must be a list of texts")
    if not is_id(present.get("cut_information", {}).get("single_object_id", 0)):
        data.problem(f"{slicer} cut information single_object_id must be a non-negative integer")
    fields = present.get("layer_config_ranges", {}).get("option_fields")
    if not isinstance(fields, dict) or not all(is_text(fields.get(k)) and is_xml_text(fields[k]) for k in (
            *LAYER_OPTION_KEYS, "default_extruder_value")) or not is_text(fields.get("infill_density_suffix"), True):
        data.problem(f"{slicer} layer config ranges option_fields lack a text the writers read")
    elif len({fields[k] for k in LAYER_OPTION_KEYS}) != len(LAYER_OPTION_KEYS):
        data.problem(f"{slicer} layer config ranges option keys must be distinct")


def check_model_settings_members(data):
    for target in data.shared_targets():
        slicer = target["target_contract"]["slicer_id"]
        components = target["package_dialect"].get("metadata_components", {})
        for key in ("object_name_from_source_file", "slice_uuid"):
            if not isinstance(components.get(key, False), bool):
                data.problem(f"{slicer} {key} must be a boolean")
        if components.get("slice_uuid") and not is_text(components.get("slice_uuid_seed_prefix")):
            data.problem(f"{slicer} slice_uuid needs a slice_uuid_seed_prefix")
        if not optional_text(components, "filament_map_mode") or not optional_text(components, "identify_id"):
            data.problem(f"{slicer} filament_map_mode and identify_id must be non-empty text")
        for key, modes in FILAMENT_MAP_MODES.items():
            if key in components and components[key] not in modes:
                data.problem(f"{slicer} {key} {components[key]!r} is not one of {sorted(modes)}")
        properties = components.get("build_item_properties", {})
        if not isinstance(properties, dict) or not all(
                is_text(v, True) and is_xml_text(v) for v in properties.values()):
            data.problem(f"{slicer} build_item_properties must map names to XML text")


def check_root_model_and_headers(data):
    for target in data.shared_targets():
        slicer = target["target_contract"]["slicer_id"]
        dialect = target["package_dialect"]
        namespaces = dialect.get("namespaces") or [None]
        prefixes = [n.get("prefix") for n in namespaces if isinstance(n, dict) and is_text(n.get("uri"))]
        if len(prefixes) != len(namespaces) or not all(is_text(p) for p in prefixes) or len(
                set(prefixes)) != len(prefixes):
            data.problem(f"{slicer} namespaces need distinct prefixes, each with a uri")
        written = named_entries(data, slicer, dialect.get("root_metadata"), "root_metadata")
        for name in written:
            if ":" in name and name.split(":")[0] not in prefixes:
                data.problem(f"{slicer} root metadata {name} uses an undeclared namespace prefix")
        external = dialect.get("root_external_metadata_names")
        if not isinstance(external, list) or not all(is_text(n) for n in external) or len(
                set(external)) != len(external) or not set(external) <= set(written):
            data.problem(f"{slicer} root_external_metadata_names must name distinct root metadata")
        if not is_text(dialect.get("root_metadata_merge_policy")):
            data.problem(f"{slicer} root_metadata_merge_policy must be non-empty text")
        # Merged sources may carry another identity; the target's own one is what it writes itself.
        for key in ("source_identity", "merged_source_identity"):
            identity = dialect.get(key)
            if (identity is not None or key == "source_identity") and not (isinstance(identity, dict) and all(
                    is_text(identity.get(k)) for k in ("name", "value"))):
                data.problem(f"{slicer} {key} needs a name and a value")
            elif key == "source_identity" and written.get(identity["name"]) != identity["value"]:
                data.problem(f"{slicer} root metadata does not carry its own source_identity")
        named_entries(data, slicer, dialect.get("slice_headers"), "slice_headers")


def native_filament_paths(data, slicer):
    seen = {}
    for source in data.index["sources"]:
        if source["slicer_id"] == slicer:
            seen.update((o["name"], o["path"]) for o in source["filament_profile_options"] if "path" in o)
    return sorted(seen.items())


def apply_json_patch(document, patch):
    """The add, replace, remove and test operations of a JSON Patch, on a copy of the document."""
    document = copy.deepcopy(document)
    for operation in patch:
        *parents, last = [part.replace("~1", "/").replace("~0", "~") for part in operation["path"].split("/")[1:]]
        container = document
        for part in parents:
            container = container[int(part) if isinstance(container, list) else part]
        key = last if isinstance(container, dict) else (len(container) if last == "-" else int(last))
        if operation["op"] == "test":
            if container[key] != operation["value"]:
                raise LookupError(f"test failed at {operation['path']}")
        elif operation["op"] == "remove":
            del container[key]
        elif operation["op"] == "add" and isinstance(container, list):
            container.insert(key, operation["value"])
        elif operation["op"] in ("add", "replace"):
            if operation["op"] == "replace":
                container[key]  # must exist
            container[key] = operation["value"]
        else:
            raise LookupError(f"unexpected patch operation {operation['op']}")
    return document


def physical_slots(hardware):
    slots = []
    for tool in range(hardware["tool_count"]):
        feeder = hardware["tools"][str(tool)].get("feeder")
        slots += [f"{tool}.{n}" for n in range(feeder["slot_count"])] if feeder else [str(tool)]
    return slots


def check_prusa_catalog_and_schema(data):
    catalog = json.loads((data.native_root / "prusa-3" / "catalog.json").read_text(encoding="utf-8"))
    schema = json.loads((data.native_root / "prusa-3" / "schema.json").read_text(encoding="utf-8"))
    if catalog.get("application_version") != "3.0.0-alpha12":
        data.problem("Prusa catalog is not for 3.0.0-alpha12")
    names, items_by_name = {}, {}
    for section in ("print", "printer", "filament"):
        items = schema[section]["items"]
        names[section] = {item["name"] for item in items}
        items_by_name[section] = {item["name"]: item for item in items}
        if len(names[section]) != len(items) or not all(is_text(item["name"]) for item in items):
            data.problem(f"Prusa schema section {section} repeats or lacks item names")
        for item in items:
            if item["type"] == "Enum" and not item.get("enum_values"):
                data.problem(f"Prusa schema enum {item['name']} has no values")
    target = data.target("PrusaSlicer", "3.0.0-alpha12")
    for section, contract in (("print", "process_settings_contract"), ("filament", "material_settings_contract")):
        for name, field in target[contract]["fields"].items():
            item = items_by_name[section].get(name)
            if item is None or field["type"] != item["type"] or \
                    not set(field.get("enum_values", [])) <= set(item.get("enum_values", [])):
                data.problem(f"Prusa {contract} field {name} has no schema item of its type and values")
    configurations, identities = [], set()
    for index, source in enumerate(catalog["sources"]):
        label = f"Prusa {source['machine_uid']} {source['nozzle_uid']}"
        if (source["machine_uid"], source["nozzle_uid"]) in identities:
            data.problem(f"{label} has two catalog sources")
        identities.add((source["machine_uid"], source["nozzle_uid"]))
        parent = source.get("config_parent")
        if parent is not None and not (is_id(parent) and parent < index):
            data.problem(f"{label} configuration parent must precede its child")
            configurations.append(None)
            continue
        start = catalog["base"] if parent is None else configurations[parent]
        try:
            configuration = apply_json_patch(start, source["config_patch"])
        except (LookupError, IndexError, KeyError, TypeError, ValueError) as error:
            data.problem(f"{label} patch does not apply: {error}")
            configuration = None
        configurations.append(configuration)
        if configuration is None:
            continue
        preset, settings = configuration["preset"], configuration["configuration"]
        slots = len(physical_slots(preset["hw_config"]))
        # The hardware check of a template reads these members of every tool.
        tools = [preset["hw_config"]["tools"][str(tool)] for tool in range(preset["hw_config"]["tool_count"])]
        if not all(is_text(tool.get("id")) and is_text(tool.get("type")) and "features" in tool for tool in tools) \
                or len({tool["id"] for tool in tools}) != len(tools):
            data.problem(f"{label} tools lack distinct ids, types or features")
        materials = [material["name"] for material in preset["materials"]]
        if len(materials) != slots or any(len(v) != slots for v in settings["filament_settings"].values()):
            data.problem(f"{label} material slots differ from its hardware")
        if source["default_filament_profile_names"] != materials or \
                source["default_print_profile_name"] != preset["print"]["name"]:
            data.problem(f"{label} default names differ from its presets")
        if set(settings["filament_settings"]["filament_type"]) != {"PLA"}:
            data.problem(f"{label} offers a filament preset that is not PLA")
        for group, section in (("print_settings", "print"), ("toolprint_settings", "print"),
                               ("printer_settings", "printer"), ("filament_settings", "filament")):
            for name in set(settings[group]) - names[section]:
                data.problem(f"{label} setting {group}.{name} has no schema item")


CHECKS = [check_catalog_names_one_document_per_target, check_identity_texts_end_with_the_version,
          check_filament_snapshot_layout_and_rules, check_wipe_tower_dialect, check_process_contracts,
          check_canonical_uids, check_bindings_name_canonical_identities, check_material_binding_chains,
          check_index_paths_and_edges, check_sources_match_their_targets, check_inventories_match_contracts,
          check_metadata_package_parts, check_model_settings_members, check_root_model_and_headers,
          check_prusa_catalog_and_schema]


def run_checks(root):
    data = DataSet(root)
    for check in CHECKS:
        check(data)
    return data.problems


# ---------------------------------------------------------------------------------------------------
# Tests


@pytest.fixture(scope="session")
def data_root(vm):
    return Path(vm.__file__).parent / "vornix_metadata_data"


@pytest.mark.parametrize("check", CHECKS, ids=lambda c: c.__name__)
def test_installed_data_holds(data_root, check):
    data = DataSet(data_root)
    check(data)
    assert data.problems == []


def edit_json(path, change):
    document = json.loads(path.read_text(encoding="utf-8"))
    change(document)
    path.write_text(json.dumps(document), encoding="utf-8")


def first_source(document):
    return next(s for s in document["sources"] if s["slicer_id"] == "BambuStudio")


def bambu_target(root):
    return root / "translations" / "targets" / "bambu-studio-02.08.02.61.json"


def index_path(root):
    return root / "native_project_sources" / "source-index.json"


def machine_path(root):
    source = first_source(json.loads(index_path(root).read_text(encoding="utf-8")))
    return root / "native_project_sources" / source["machine_profile_path"]


def prusa_catalog_path(root):
    return root / "native_project_sources" / "prusa-3" / "catalog.json"


def added_prusa_tool(catalog, number):
    """The record of tool `number` as the first catalog patch that adds it holds it."""
    return next(operation["value"] for source in catalog["sources"] for operation in source["config_patch"]
                if operation["op"] == "add" and operation["path"] == f"/preset/hw_config/tools/{number}")


def link_outside(root, path):
    """Moves the file out of the data root and leaves a symbolic link to it in its place."""
    outside = root.parent / "outside.json"
    path.replace(outside)
    path.symlink_to(outside)


CORRUPTIONS = [
    ("link leaving the root", lambda r: link_outside(r, machine_path(r)),
     "does not name a file inside the data root"),
    ("parent renamed", lambda r: edit_json(machine_path(r), lambda p: p.update(inherits="fdm_unknown_common")),
     "no recorded inherits edge for 'fdm_unknown_common'"),
    ("edge to a missing file", lambda r: edit_json(index_path(r), lambda i: i["references"][
        first_source(i)["machine_profile_path"]].update({
            k: "bambu-studio-02.08.02.61/BBL/machine/gone.json" for k in i["references"][
                first_source(i)["machine_profile_path"]]})), "profile file is missing"),
    ("traversing path", lambda r: edit_json(index_path(r), lambda i: first_source(i).update(
        machine_profile_path="../translations/canonical.json")), "does not name a file inside the data root"),
    ("binding model differs", lambda r: edit_json(bambu_target(r), lambda t: t["machine_bindings"][0].update(
        printer_model="Bambu Lab X1")), "binding printer_model 'Bambu Lab X1' differs"),
    ("uncanonical nozzle", lambda r: edit_json(r / "translations" / "canonical.json", lambda c: c[
        "machines"][0].update(supported_nozzle_uids=[])), "without a canonical pair"),
    ("setting in one filament only", lambda r: edit_json(
        r / "native_project_sources" / "bambu-studio-02.08.02.61" / "BBL" / "filament" / "Bambu TPU 95A HF @BBL X1C.json",
        lambda p: p.update(seam_gap="15%")), "disagree on shared seam_gap"),
    ("default made for another machine", lambda r: edit_json(
        r / "native_project_sources" / "bambu-studio-02.08.02.61" / "BBL" / "filament" / "Bambu PLA Basic @BBL X1C.json",
        lambda p: p.update(compatible_printers=["Bambu Lab A1 0.4 nozzle"])), "is made for another machine"),
    ("version dropped", lambda r: edit_json(bambu_target(r), lambda t: t["package_dialect"]["source_identity"].update(
        value="BambuStudio")), "source_identity does not end with its version"),
    ("settings parts share a path", lambda r: edit_json(bambu_target(r), lambda t: t["package_dialect"][
        "settings_parts"].update(slice_info="Metadata/model_settings.config")), "settings-part paths must be distinct"),
    ("namespace of a metadata name dropped", lambda r: edit_json(bambu_target(r), lambda t: t["package_dialect"][
        "namespaces"].pop(0)), "BambuStudio:3mfVersion uses an undeclared namespace prefix"),
    ("prusa parent after its child", lambda r: edit_json(prusa_catalog_path(r), lambda c: c["sources"][0].update(
        config_parent=1)), "configuration parent must precede its child"),
    ("prusa default filament renamed", lambda r: edit_json(prusa_catalog_path(r), lambda c: c["sources"][0].update(
        default_filament_profile_names=["Prusament PETG @MK4S"])), "default names differ from its presets"),
    ("prusa tool without id", lambda r: edit_json(prusa_catalog_path(r), lambda c: added_prusa_tool(c, 1).pop("id")),
     "tools lack distinct ids, types or features"),
    ("prusa tool id repeated", lambda r: edit_json(prusa_catalog_path(r), lambda c: added_prusa_tool(c, 1).update(
        id="t0")), "tools lack distinct ids, types or features"),
    ("prusa schema item dropped", lambda r: edit_json(
        r / "native_project_sources" / "prusa-3" / "schema.json", lambda s: s["print"]["items"].pop(0)),
     "has no schema item"),
    ("prusa contract field retyped", lambda r: edit_json(r / "translations" / "targets" / "prusa-slicer-3.0.0-alpha12.json",
        lambda t: t["process_settings_contract"]["fields"]["perimeters"].update(type="Float")),
     "field perimeters has no schema item of its type and values"),
    ("required model field missing", lambda r: edit_json(bambu_target(r), lambda t: t["package_dialect"][
        "metadata_components"]["resources"][0].pop("model_field")), "must declare model_field 'thumbnail_file'"),
]


@pytest.mark.parametrize("corrupt,expected", [c[1:] for c in CORRUPTIONS], ids=[c[0] for c in CORRUPTIONS])
def test_checks_catch_a_corrupted_copy(data_root, tmp_path, corrupt, expected):
    copy = tmp_path / "vornix_metadata_data"
    shutil.copytree(data_root, copy)
    assert run_checks(copy) == []
    corrupt(copy)
    problems = run_checks(copy)
    assert any(expected in problem for problem in problems), problems


def test_module_answers_for_every_installed_target(vm, installed_targets):
    for slicer_id, version in installed_targets:
        contract = json.loads(vm.metadata_target(slicer_id))
        assert (contract["slicer_id"], contract["application_version"]) == (slicer_id, version)
        resources = json.loads(vm.metadata_resource_specs(slicer_id))
        assert resources and all({"role", "path", "media_type"} <= r.keys() for r in resources)


def test_every_native_source_composes_a_mixed_palette(vm, data_root):
    # Every material that the target binds for the machine, in one palette: each binding names the
    # vendor's own preset, and the presets must combine into one snapshot.
    data = DataSet(data_root)
    for source in data.index["sources"]:
        target = data.target(source["slicer_id"], source["application_version"])
        if target is None or target.get("project_format") == "prusa3":
            continue
        bound = [b for b in target["material_bindings"]
                 if (b["machine_uid"], b["nozzle_uid"]) == (source["machine_uid"], source["nozzle_uid"])]
        request = {"project_source": "vornix_native", **{k: source[k] for k in (
            "slicer_id", "application_version", "machine_uid", "nozzle_uid")},
                   "source_materials": [{"colour": "#F2F2F2"} for _ in bound],
                   "material_uids": [b["material_uid"] for b in bound]}
        selection = vm.resolve_project_materials(request)
        if not selection["ready"]:
            plates = [p["build_plate_uid"] for p in selection["build_plates"] if p["compatible"]]
            assert plates, (source["source_machine_profile_name"], selection["issues"])
            request["build_plate_uid"] = plates[0]
            selection = vm.resolve_project_materials(request)
        assert selection["ready"], (source["source_machine_profile_name"], selection["issues"])
        assert [m["selected_profile_name"] for m in selection["materials"]] == [b["native_profile_id"] for b in bound]
        project = vm.compose_project_settings(request)["project_settings"]
        assert project["printer_settings_id"] == source["source_machine_profile_name"]
        assert project["filament_settings_id"] == [b["native_profile_id"] for b in bound]
