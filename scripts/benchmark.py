"""Times each exported function on the packaged data and sets its per-call
time beside the time the same call spends only reading and parsing, once, the
data files it needs. Run: .venv/bin/python scripts/benchmark.py [calls]

With --growth it times the merges, tower patches, model metadata and readers
as their plates, slots, objects and ranges grow, and the readers and the tower
patch on hostile texts of 200 and 800 kB (runs of escapes, wide arrays, many attributes,
unterminated references, long slot arrays), with the peak memory of one call
(each size measured in a process of its own)."""

import json
import pathlib
import resource
import subprocess
import sys
import time

import vornix_metadata as vm

CALLS = int(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1].isdigit() else 20
DATA = pathlib.Path(vm.__file__).parent / "vornix_metadata_data"
TARGETS = DATA / "translations" / "targets"
SOURCES = DATA / "native_project_sources"
INDEX = json.loads((SOURCES / "source-index.json").read_text(encoding="utf-8"))
TEMPLATE = pathlib.Path(__file__).parents[1] / "tests" / "fixtures" / "templates" / "import" / "orca-slicer"


def per_call(function, calls=CALLS):
    """The best of five rounds, as the machine may be busy with other work."""
    function()  # warm the file cache
    rounds = []
    for _ in range(5):
        start = time.perf_counter()
        for _ in range(calls):
            function()
        rounds.append((time.perf_counter() - start) / calls)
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
         all_targets),
        ("import_template_metadata(settings, ..., request_json, hint)",
         lambda: vm.import_template_metadata(settings, model, slice_info, model_settings, sidecar, request_text, False),
         all_targets),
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
    builtin_and_explicit = list(dict.fromkeys(explicit_files + builtin_files(entry)))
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
         builtin_and_explicit),
        ("resolve_project_materials(request: dict)", lambda: vm.resolve_project_materials(request), builtin_files(entry)),
    ]
    cases += catalog_and_template_cases(entry, composed)
    print(f"best of 5 rounds of {CALLS} calls; 'reading data' reads and parses (with Python's json) the files the call needs")
    print(f"{'call':72} {'per call':>11} {'reading data':>13} {'ratio':>7}")
    for name, call, files in cases:
        calling = per_call(call)
        if files:
            reading = per_call(read_and_parse(files))
            print(f"{name:72} {calling * 1e3:8.2f} ms {reading * 1e3:10.2f} ms {calling / reading:6.2f}x")
        else:
            print(f"{name:72} {calling * 1e3:8.2f} ms {'(none)':>13}")


GROWTH_SIZES = (1, 10, 100, 1000)
MERGED_SLOT_LIMIT = 256


def growth_cases():
    """Each case makes, for a size, the call to time."""
    sys.path.insert(0, str(pathlib.Path(__file__).parents[1] / "tests" / "python"))
    from test_merged_model_metadata import identity_of, merge_projects, merged_object, merged_request

    slicer, version = "OrcaSlicer", "2.4.2"
    target = target_document(slicer)
    dialect = json.dumps(target["package_dialect"]["wipe_tower"])
    request_text = json.dumps({"slicer_id": slicer, "application_version": version})
    merged = merge_projects(vm, slicer, version)
    project = merged["project_settings"]
    project_text = json.dumps(project)
    output = merged["source_slot_mappings"][0]["slots"][0]["output_slot_index"]
    entry = source(slicer)

    def merge(size):
        base = {"slicer_id": slicer, "application_version": version, "machine_uid": entry["machine_uid"],
                "nozzle_uid": entry["nozzle_uid"]}
        single = vm.compose_project_settings(dict(base, project_source="vornix_native", source_materials=[
            {"name": "PLA", "material_type": "PLA", "colour": "#FF0000"}]))["project_settings"]
        request = dict(base, hardware_mode="preserve_source", merge_sources=[
            {"source_id": f"source-{n}", **({"project_settings": single} if n else {}),
             "slots": [{"source_slot_id": n, "source_slot_index": 0, "slot_name": f"slot {n}",
                        "preview_color": "#FF0000", "material_id": single["filament_settings_id"][0]}]}
            for n in range(size)])
        return lambda: vm.compose_project_settings(single, request)

    def tower(size):
        wipe_tower = target["package_dialect"]["wipe_tower"]
        plates = dict(project, **{wipe_tower["x_key"]: ["165"] * size, wipe_tower["y_key"]: ["220"] * size})
        plates_text = json.dumps(plates)
        settings = json.dumps({"enabled": True, "width_mm": 35, "rotation_deg": 0, "positions": [
            {"plate_index": n, "x_mm": 165, "y_mm": 220} for n in range(size)]})
        return lambda: vm.patch_wipe_tower(plates_text, settings, dialect)

    def model_metadata(size):
        objects = [merged_object(n % 3, identity_of(target), [output]) for n in range(size)]
        for n, record in enumerate(objects):
            record.update(model_index=n + 1, assembly_id=1000000 + n, instance_id=n, identify_id=f"obj-{n}",
                          parts=[{"part_id": 2 + 10 * n, "source_part_id": 2}])
        request = json.dumps(merged_request(slicer, version, objects))
        return lambda: vm.compose_model_metadata(project_text, request)

    def model_settings_xml(size):
        objects = "".join(
            f'<object id="{n + 1}"><metadata key="name" value="o{n}"/><metadata key="extruder" value="1"/>'
            f'<part id="{n + 1000000}" subtype="normal_part"><metadata key="extruder" value="1"/></part></object>'
            for n in range(size))
        plates = "".join(
            f'<plate><metadata key="plater_id" value="{n + 1}"/><model_instance><metadata key="object_id" '
            f'value="{n + 1}"/></model_instance></plate>' for n in range(size))
        return f'<?xml version="1.0" encoding="UTF-8"?>\n<config>{objects}{plates}</config>'

    def model_xml(size):
        objects = "".join(
            f'<object id="{n + 1}" type="model"><metadata name="name">o{n}</metadata></object>' for n in range(size))
        return ('<?xml version="1.0" encoding="UTF-8"?>\n<model unit="millimeter" '
                f'xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02"><resources>{objects}</resources>'
                '<build/></model>')

    def reader(size):
        settings, model = model_settings_xml(size), model_xml(size)
        return lambda: vm.read_source_metadata(project_text, settings, request_text, model, None, None)

    def object_metadata(size):
        model = model_xml(size)
        return lambda: vm.read_model_object_metadata(model)

    def layer_ranges(size):
        data = json.dumps({"model_index": 1, "ranges": [
            {"min_z": n, "max_z": n + 1, "layer_height_mm": 0.1} for n in range(size)]})
        return lambda: vm.serialize_layer_config_ranges(data, 0.2)

    return {
        "merge: compose_project_settings, slots": merge,
        "tower patch: patch_wipe_tower, plates": tower,
        "model metadata: compose_model_metadata, objects": model_metadata,
        "reader: read_source_metadata, objects and plates": reader,
        "reader: read_model_object_metadata, objects": object_metadata,
        "layer ranges: serialize_layer_config_ranges, ranges": layer_ranges,
    }


HOSTILE_SIZES_KB = (200, 800)


def hostile_cases():
    """Each case makes, for a size in kB of the shaped argument, the call to
    time: texts whose cost or memory a careless reader lets grow faster than
    their size. Some are refused; the refusal is what is timed."""
    request_text = json.dumps({"slicer_id": "OrcaSlicer", "application_version": "2.4.2"})

    def escapes(kb):
        project = json.dumps({"a": "\n" * (kb * 1000 // 2)})
        return outcome(vm.read_project_layout, project, request_text)

    def empty_objects(kb):
        settings = json.dumps({"enabled": True, "width_mm": 35, "rotation_deg": 0,
                               "positions": [{}] * (kb * 1000 // 4)})
        return outcome(vm.patch_wipe_tower, "{}", settings, json.dumps(
            target_document("OrcaSlicer")["package_dialect"]["wipe_tower"]))

    def attributes(kb):
        # Up to the bound a reader may set on one element's attributes.
        names = "".join(f' a{n}="0"' for n in range(126))
        element_size = len(f'<object id="1000" type="model"{names}/>')
        objects = "".join(f'<object id="{n + 1}" type="model"{names}/>' for n in range(kb * 1000 // element_size))
        return outcome(vm.read_model_object_metadata, f"<model><resources>{objects}</resources><build/></model>")

    def unterminated_references(kb):
        model = ('<model><resources><object id="1" type="model"><metadata name="name">'
                 + "&#" * (kb * 1000 // 2) + "</metadata></object></resources><build/></model>")
        return outcome(vm.read_model_object_metadata, model)

    def slots(kb):
        project = json.dumps({"filament_ids": [0] * (kb * 1000 // 2)}, separators=(",", ":"))
        return outcome(vm.extract_source_material_slots, project, "<config/>", request_text)

    return {
        "escapes: read_project_layout, kB of \"\\n\"": escapes,
        "wide array: patch_wipe_tower, kB of {} in settings": empty_objects,
        "attributes: read_model_object_metadata, kB of objects": attributes,
        "references: read_model_object_metadata, kB of \"&#\"": unterminated_references,
        "slot array: extract_source_material_slots, kB of ids": slots,
    }


def outcome(function, *args):
    """The call, whether it returns or is refused."""

    def run():
        try:
            function(*args)
        except (ValueError, RuntimeError):
            pass

    return run


def growth_one(name, size):
    """Time per call, and the peak memory one call adds, in kB (maximum resident set)."""
    hostile = hostile_cases()
    call = (hostile[name] if name in hostile else growth_cases()[name])(size)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    call()
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    best = per_call(call, max(1, CALLS // size))
    print(json.dumps({"ms": best * 1e3, "kb": after - before}))


def growth():
    print("best of 5 rounds per size; memory: the peak resident set one call adds beyond its inputs (kB)")
    print(f"{'case':56} {'size':>6} {'per call':>12} {'per item':>12} {'memory':>10}")
    for name in growth_cases():
        sizes = GROWTH_SIZES
        if name.startswith("merge"):  # a merge takes at most this many slots
            sizes = tuple(min(size, MERGED_SLOT_LIMIT) for size in sizes)
        for size in sizes:
            growth_row(name, size)
    for name in hostile_cases():
        for size in HOSTILE_SIZES_KB:
            growth_row(name, size)


def growth_row(name, size):
    output = subprocess.run([sys.executable, __file__, "--growth-one", name, str(size)], check=True,
                            capture_output=True, text=True).stdout
    figures = json.loads(output)
    print(f"{name:56} {size:6d} {figures['ms']:9.3f} ms {figures['ms'] * 1e3 / size:9.1f} us "
          f"{figures['kb']:7d} kB")


if __name__ == "__main__":
    if "--growth-one" in sys.argv:
        index = sys.argv.index("--growth-one")
        growth_one(sys.argv[index + 1], int(sys.argv[index + 2]))
    elif "--growth" in sys.argv:
        growth()
    else:
        main()
