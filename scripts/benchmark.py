"""Times each exported function on the packaged data and sets its per-call
time beside the time the same call spends only reading and parsing the data
files it needs. Run: .venv/bin/python scripts/benchmark.py [calls]"""

import json
import pathlib
import sys
import time

import vornix_metadata as vm

CALLS = int(sys.argv[1]) if len(sys.argv) > 1 else 20
DATA = pathlib.Path(vm.__file__).parent / "vornix_metadata_data"
TARGETS = DATA / "translations" / "targets"
SOURCES = DATA / "native_project_sources"
INDEX = json.loads((SOURCES / "source-index.json").read_text(encoding="utf-8"))
TEMPLATE = pathlib.Path(__file__).parents[1] / "tests" / "fixtures" / "templates" / "import" / "orca-slicer"
LEGACY_IMPORT_TARGETS = 6


def per_call(function):
    """The best of five rounds, as the machine may be busy with other work."""
    function()  # warm the file cache
    rounds = []
    for _ in range(5):
        start = time.perf_counter()
        for _ in range(CALLS):
            function()
        rounds.append((time.perf_counter() - start) / CALLS)
    return min(rounds)


def read_and_parse(paths):
    """What a call costs that does nothing but read and parse these files."""

    def run():
        for path in paths:
            json.loads(path.read_bytes())

    return run


def profile_chain(relative):
    """The profile and every profile it inherits or includes, as the index records them."""
    paths, pending = [], [relative]
    while pending:
        current = pending.pop()
        if current in paths:
            continue
        paths.append(current)
        pending.extend(INDEX["references"].get(current, {}).values())
    return [SOURCES / path for path in paths]


def source(slicer_id):
    return next(s for s in INDEX["sources"] if s["slicer_id"] == slicer_id)


def builtin_files(entry):
    """The files one built-in composition reads: all targets (the loader scans
    them), the canonical data, the index and the profile chains."""
    prints = {o["name"]: o for o in entry["print_profile_options"]}
    files = sorted(TARGETS.glob("*.json")) + [DATA / "translations" / "canonical.json", SOURCES / "source-index.json"]
    files += profile_chain(entry["machine_profile_path"])
    files += profile_chain(prints[entry["default_print_profile_name"]]["path"])
    for option in entry["filament_profile_options"]:  # the filament options read every packaged profile
        if "path" in option:
            files += profile_chain(option["path"])
    return files


def template_member(name):
    return (TEMPLATE / name).read_text(encoding="utf-8")


def target_document(slicer_id):
    for path in sorted(TARGETS.glob("*.json")):
        document = json.loads(path.read_text(encoding="utf-8"))
        if document["target_contract"]["slicer_id"] == slicer_id:
            return document
    raise LookupError(slicer_id)


def catalog_and_template_cases(entry, composed):
    """The functions that read target documents, the native index or nothing at all."""
    slicer_id = entry["slicer_id"]
    all_targets = sorted(TARGETS.glob("*.json"))
    machine_chains = [path for source_entry in INDEX["sources"] if source_entry["slicer_id"] == slicer_id
                      for path in profile_chain(source_entry["machine_profile_path"])]
    inventory = DATA / "translations" / "native-fields" / next(
        t["filename"] for t in json.loads((DATA / "translations" / "supported-targets.json").read_text())["targets"]
        if t["slicer_id"] == slicer_id)
    options_request = {key: entry[key] for key in ("slicer_id", "application_version", "machine_uid", "nozzle_uid")}
    request_text = json.dumps({"slicer_id": slicer_id})
    dialect = json.dumps(target_document(slicer_id)["package_dialect"]["wipe_tower"])
    tower = json.dumps({"enabled": True, "width_mm": 35, "rotation_deg": 0,
                        "positions": [{"plate_index": 0, "x_mm": 165, "y_mm": 220}]})
    composed_text = json.dumps(composed)
    model, slice_info = template_member("3dmodel.model"), template_member("slice_info.config")
    model_settings, sidecar = template_member("model_settings.config"), template_member("plate_1.json")
    settings = template_member("project_settings.config")
    hardware = json.dumps({key: composed[key] for key in ("printer_model", "nozzle_diameter")})
    return [
        ("list_targets()", vm.list_targets, [DATA / "translations" / "supported-targets.json"]),
        ("metadata_target(slicer_id)", lambda: vm.metadata_target(slicer_id), all_targets),
        ("metadata_resource_specs(slicer_id)", lambda: vm.metadata_resource_specs(slicer_id), all_targets),
        ("list_machines(slicer_id)", lambda: vm.list_machines(slicer_id),
         all_targets + [SOURCES / "source-index.json"] + machine_chains),
        ("native_project_source_catalog(slicer_id)", lambda: vm.native_project_source_catalog(slicer_id),
         all_targets + [SOURCES / "source-index.json"] + machine_chains),
        ("list_native_fields(slicer_id)", lambda: vm.list_native_fields(slicer_id),
         all_targets + [DATA / "translations" / "supported-targets.json", inventory]),
        ("list_project_options(request: dict)", lambda: vm.list_project_options(options_request),
         builtin_files(entry)),
        ("patch_wipe_tower(project, settings, dialect)",
         lambda: vm.patch_wipe_tower(composed_text, tower, dialect), []),
        ("assemble_project_template(base, None, options)",
         lambda: vm.assemble_project_template(composed_text, None, '{"project_template_kind":"compatibility"}'), []),
        ("assemble_machine_registry_template(settings, options)",
         lambda: vm.assemble_machine_registry_template(
             composed_text, '{"protected_process_settings":{},"slot_count":2,"slicer_id":"%s"}' % slicer_id), []),
        ("validate_template_hardware(template, expected, source, selected)",
         lambda: vm.validate_template_hardware(hardware, hardware, slicer_id, slicer_id), []),
        ("template_import_parts(request_json)", lambda: vm.template_import_parts(request_text), all_targets),
        ("resolve_template_build_plate(request_json, ...)",
         lambda: vm.resolve_template_build_plate(request_text, "", None, None, None), all_targets),
        ("detect_template_source(model, slice_info)", lambda: vm.detect_template_source(model, slice_info),
         all_targets * LEGACY_IMPORT_TARGETS),
        ("import_template_metadata(settings, ..., request_json, hint)",
         lambda: vm.import_template_metadata(settings, model, slice_info, model_settings, sidecar, request_text, False),
         all_targets * (LEGACY_IMPORT_TARGETS + 1)),
    ]


def main():
    entry = source("OrcaSlicer")
    request = {
        "project_source": "vornix_native",
        "slicer_id": entry["slicer_id"],
        "application_version": entry["application_version"],
        "machine_uid": entry["machine_uid"],
        "nozzle_uid": entry["nozzle_uid"],
        "source_materials": [
            {"name": "PLA", "material_type": "PLA", "colour": "#FF0000"},
            {"name": "PETG", "material_type": "PETG", "colour": "#00AA00"},
        ],
    }
    names = [m["selected_profile_name"] for m in vm.resolve_project_materials(request)["materials"]]
    request_text = json.dumps(request)
    composed = vm.compose_project_settings(request)["project_settings"]
    explicit_request = {key: value for key, value in request.items() if key != "project_source"}
    explicit_request.update({"hardware_mode": "preserve_source", "material_mode": "preserve_template"})
    all_targets = sorted(TARGETS.glob("*.json"))

    explicit_files = all_targets + [DATA / "translations" / "canonical.json"]
    merged_request = dict(explicit_request, merge_sources=[{"source_id": "caller", "slots": [
        {"source_slot_id": 0, "slot_name": "PLA", "preview_color": "#FF0000", "material_id": names[0]}]}])
    cases = [
        ("compose_project_settings(request: dict)", lambda: vm.compose_project_settings(request), builtin_files(entry)),
        ("compose_project_settings(request_json: str)", lambda: vm.compose_project_settings(request_text),
         builtin_files(entry)),
        ("compose_project_settings(project: dict, request: dict)",
         lambda: vm.compose_project_settings(composed, explicit_request), explicit_files),
        ("compose_project_settings(project_json, request_json), palette completed",
         lambda: vm.compose_project_settings(json.dumps(composed), json.dumps(merged_request)),
         explicit_files + builtin_files(entry)),
        ("resolve_project_materials(request: dict)", lambda: vm.resolve_project_materials(request), builtin_files(entry)),
    ]
    cases += catalog_and_template_cases(entry, composed)
    print(f"best of 5 rounds of {CALLS} calls; 'reading data' reads and parses (with Python's json) the files the call needs")
    print(f"{'call':72} {'per call':>11} {'reading data':>13}")
    for name, call, files in cases:
        reading = f"{per_call(read_and_parse(files)) * 1e3:10.2f} ms" if files else f"{'(none)':>13}"
        print(f"{name:72} {per_call(call) * 1e3:8.2f} ms {reading}")


if __name__ == "__main__":
    main()
