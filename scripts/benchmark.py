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
    print(f"best of 5 rounds of {CALLS} calls; 'reading data' reads and parses (with Python's json) the files the call needs")
    print(f"{'call':72} {'per call':>11} {'reading data':>13}")
    for name, call, files in cases:
        print(f"{name:72} {per_call(call) * 1e3:8.2f} ms {per_call(read_and_parse(files)) * 1e3:10.2f} ms")


if __name__ == "__main__":
    main()
