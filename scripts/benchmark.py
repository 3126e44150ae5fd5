"""Times each exported function on the packaged data and sets its per-call
time beside the time the same call spends only reading and parsing the data
files it needs. Run: .venv/bin/python scripts/benchmark.py [calls]"""

import json
import pathlib
import sys
import time

import vornix_metadata as vm

CALLS = int(sys.argv[1]) if len(sys.argv) > 1 else 50
DATA = pathlib.Path(vm.__file__).parent / "vornix_metadata_data"
TARGETS = DATA / "translations" / "targets"
SOURCES = DATA / "native_project_sources"
INDEX = json.loads((SOURCES / "source-index.json").read_text(encoding="utf-8"))


def per_call(function):
    function()  # warm the file cache
    start = time.perf_counter()
    for _ in range(CALLS):
        function()
    return (time.perf_counter() - start) / CALLS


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


def builtin_files(entry, filament_names):
    """The files one built-in composition reads: all targets (the loader scans
    them), the catalog, the canonical data, the index and the profile chains."""
    options = {o["name"]: o for o in entry["filament_profile_options"]}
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
    composed = vm.compose_project_settings(request)["project_settings"]
    explicit_request = {key: value for key, value in request.items() if key != "project_source"}
    explicit_request.update({"hardware_mode": "preserve_source", "material_mode": "preserve_template"})
    all_targets = sorted(TARGETS.glob("*.json"))

    cases = [
        ("list_targets", lambda: vm.list_targets(), [DATA / "translations" / "supported-targets.json"]),
        ("metadata_target", lambda: vm.metadata_target("OrcaSlicer"), all_targets),
        ("resolve_project_materials", lambda: vm.resolve_project_materials(request), builtin_files(entry, names)),
        ("compose_project_settings (built-in)", lambda: vm.compose_project_settings(request), builtin_files(entry, names)),
        (
            "compose_project_settings (explicit project)",
            lambda: vm.compose_project_settings(composed, explicit_request),
            all_targets + [DATA / "translations" / "canonical.json"],
        ),
    ]
    print(f"{'function':45} {'per call':>12} {'reading data':>14}")
    for name, call, files in cases:
        print(f"{name:45} {per_call(call) * 1e3:9.2f} ms {per_call(read_and_parse(files)) * 1e3:11.2f} ms")


if __name__ == "__main__":
    main()
