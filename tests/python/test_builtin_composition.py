import json
import pathlib
import textwrap

import pytest

import vornix_metadata

DATA_ROOT = pathlib.Path(vornix_metadata.__file__).parent / "vornix_metadata_data"
SOURCE_INDEX = json.loads((DATA_ROOT / "native_project_sources" / "source-index.json").read_text(encoding="utf-8"))
SHARED_SOURCES = [source for source in SOURCE_INDEX["sources"] if source["slicer_id"] != "PrusaSlicer"]

PALETTE = [
    {"name": "PLA", "material_type": "PLA", "colour": "#FF0000"},
    {"name": "PETG", "material_type": "PETG", "colour": "#00AA00"},
]


def builtin_request(source, materials=PALETTE, **members):
    request = {
        "project_source": "vornix_native",
        "slicer_id": source["slicer_id"],
        "application_version": source["application_version"],
        "machine_uid": source["machine_uid"],
        "nozzle_uid": source["nozzle_uid"],
        "source_materials": materials,
    }
    request.update(members)
    return request


def plate_ready_selection(vm, request):
    """The selection on the machine's default plate or, when a material cannot take it, on the first plate
    that every material can take (the request then names it)."""
    selection = vm.resolve_project_materials(request)
    if not selection["ready"]:
        request["build_plate_uid"] = next(p["build_plate_uid"] for p in selection["build_plates"] if p["compatible"])
        selection = vm.resolve_project_materials(request)
    assert selection["ready"], selection["issues"]
    return selection


def source_of(slicer_id):
    return next(source for source in SHARED_SOURCES if source["slicer_id"] == slicer_id)


def as_dict_form(result_text):
    result = json.loads(result_text)
    result["project_settings"] = json.loads(result.pop("project_settings_json"))
    return result


@pytest.mark.parametrize(
    "source", SHARED_SOURCES, ids=[f'{s["slicer_id"]}-{s["machine_uid"]}-{s["nozzle_uid"]}' for s in SHARED_SOURCES]
)
def test_every_builtin_source_composes_its_selected_presets(vm, target_document, source):
    # PLA and PETG through the target's bindings select the vendor's own presets; a machine whose vendor
    # offers no PETG composes PLA alone.
    bound = {b["material_uid"]: b["native_profile_id"] for b in target_document(source["slicer_id"])["material_bindings"]
             if (b["machine_uid"], b["nozzle_uid"]) == (source["machine_uid"], source["nozzle_uid"])}
    uids = [uid for uid in ("material:pla", "material:petg") if uid in bound]
    request = builtin_request(source, PALETTE[:len(uids)], material_uids=uids)
    selection = plate_ready_selection(vm, request)
    selected = [material["selected_profile_name"] for material in selection["materials"]]
    assert selected == [bound[uid] for uid in uids]
    assert selected[0] == source["default_filament_profile_names"][0]

    result = vm.compose_project_settings(request)
    settings = result["project_settings"]
    assert settings["filament_settings_id"] == selected
    assert settings["printer_settings_id"] == source["source_machine_profile_name"]
    assert settings["print_settings_id"] == source["default_print_profile_name"]
    assert settings["print_compatible_printers"] == [source["source_machine_profile_name"]]
    assert settings["filament_colour"] == ["#FF0000", "#00AA00"][:len(uids)]
    binding = next(
        b
        for b in target_document(source["slicer_id"])["machine_bindings"]
        if (b["machine_uid"], b["nozzle_uid"]) == (source["machine_uid"], source["nozzle_uid"])
    )
    assert settings["version"] == target_document(source["slicer_id"])["target_contract"]["saved_project_format_version"]
    assert settings["printer_model"] == binding["printer_model"]
    assert settings["nozzle_diameter"] == binding["nozzle_diameter"]
    assert result["material_source"] == {
        "filament_settings_id": selected,
        "source_application_version": source["application_version"],
        "source_slicer_id": source["slicer_id"],
    }
    assert "process_source" not in result
    if source["slicer_id"] == "OrcaSlicer":
        assert settings["precise_outer_wall"] == "0"
    if source["slicer_id"] == "BambuStudio":
        # One self index per variant entry, naming the slot of that entry.
        self_index = settings["filament_self_index"]
        assert len(self_index) == len(settings["filament_extruder_variant"])
        assert sorted(set(self_index)) == ["1", "2"] and self_index == sorted(self_index)


def test_the_four_overloads_compose_alike(vm):
    request = builtin_request(source_of("OrcaSlicer"))
    text = vm.compose_project_settings(json.dumps(request))
    assert isinstance(text, str) and ": " not in text[:200]
    as_dict = vm.compose_project_settings(request)
    assert as_dict_form(text) == as_dict
    assert list(as_dict)[-1] == "project_settings"
    assert vm.compose_project_settings(None, json.dumps(request)) == text
    assert vm.compose_project_settings(json.dumps(request).encode()) == text
    assert vm.compose_project_settings(request_json=json.dumps(request)) == text
    assert vm.compose_project_settings(None, request) == as_dict
    assert vm.compose_project_settings(request=request) == as_dict
    with pytest.raises(TypeError):
        vm.compose_project_settings(project={}, request_json=json.dumps(request))
    with pytest.raises(TypeError):
        vm.compose_project_settings("{}", request)


def test_not_ready_materials_carry_the_selection(vm):
    request = builtin_request(
        source_of("OrcaSlicer"), [{"name": "Unobtainium", "material_type": "UNOBTAINIUM", "colour": "#000000"}]
    )
    selection = vm.resolve_project_materials(request)
    assert selection["ready"] is False and selection["issues"]
    for call in (
        lambda: vm.compose_project_settings(request),
        lambda: vm.compose_project_settings(None, request),
        lambda: vm.compose_project_settings(json.dumps(request)),
        lambda: vm.compose_project_settings(None, json.dumps(request)),
    ):
        with pytest.raises(vm.ProjectValidationError) as raised:
            call()
        assert isinstance(raised.value, ValueError)
        assert raised.value.detail == selection
        assert str(raised.value) == selection["issues"][0]["message"]


@pytest.mark.parametrize(
    "change, message",
    [
        ({"project_source": None}, "a missing project_json requires project_source='vornix_native'"),
        ({"hardware_mode": "target_binding"}, "built-in native sources require hardware_mode='preserve_source'"),
        ({"material_mode": "target_native_preset"}, "built-in native sources require material_mode='preserve_template'"),
        (
            {"preserve_source_material_settings": False},
            "built-in native sources preserve the explicitly selected native material settings",
        ),
        ({"process_settings": []}, "request.process_settings must be an object"),
        ({"source_materials": []}, "source_materials must contain at least one selected material"),
        ({"source_materials": PALETTE * 513}, "source_materials must contain at most 1024 slots"),
    ],
)
def test_ordinary_failures_are_value_errors(vm, change, message):
    request = builtin_request(source_of("OrcaSlicer"))
    request.update(change)
    request = {key: value for key, value in request.items() if value is not None}
    with pytest.raises(ValueError) as raised:
        vm.compose_project_settings(request)
    assert type(raised.value) is ValueError
    assert str(raised.value) == message


def test_palettes_beyond_the_slot_bound_are_refused_before_any_work(vm):
    source = source_of("OrcaSlicer")
    with pytest.raises(ValueError) as raised:
        vm.resolve_project_materials(builtin_request(source, PALETTE * 513))
    assert str(raised.value) == "source_materials must contain at most 1024 slots"
    project = vm.compose_project_settings(builtin_request(source))["project_settings"]
    request = {key: source[key] for key in ("slicer_id", "application_version", "machine_uid", "nozzle_uid")}
    request["hardware_mode"] = "preserve_source"
    for key, slots in (("source_materials", PALETTE * 513), ("filament_colour", ["#FF0000"] * 1025)):
        with pytest.raises(ValueError) as raised:
            vm.compose_project_settings(project, dict(request, **{key: slots}))
        assert str(raised.value) == f"request.{key} must contain at most 1024 slots"


def test_orca_keeps_a_precise_outer_wall_of_its_own(vm):
    source = source_of("OrcaSlicer")
    for members in ({"process_settings": {"precise_outer_wall": "1"}}, {"precise_outer_wall": "1"}):
        result = vm.compose_project_settings(builtin_request(source, **members))
        assert result["project_settings"]["precise_outer_wall"] == "1"


def test_host_conversion_failures_pass_unchanged(vm):
    request = builtin_request(source_of("OrcaSlicer"))
    with pytest.raises(ValueError, match="Out of range float values") as raised:
        vm.compose_project_settings(dict(request, layer_height=float("nan")))
    assert type(raised.value) is ValueError
    with pytest.raises(ValueError) as raised:
        vm.compose_project_settings(json.dumps(request).replace('"PLA"', "NaN", 1))
    assert str(raised.value).startswith("[json.exception.parse_error.101]")
    with pytest.raises(ValueError, match=r"^TypeError: "):
        vm.resolve_project_materials(dict(request, materials={1}))


def test_a_given_project_refuses_a_project_source(vm):
    request = builtin_request(source_of("OrcaSlicer"))
    for project_source in ("vornix_native", None):
        with pytest.raises(ValueError) as raised:
            vm.compose_project_settings("{}", json.dumps(dict(request, project_source=project_source)))
        assert str(raised.value) == "project_source requires project_json=None or the one-argument built-in overload"
        with pytest.raises(ValueError):
            vm.compose_project_settings({}, dict(request, project_source=project_source))
    with pytest.raises(ValueError, match=r"^\[json\.exception\.parse_error"):
        vm.compose_project_settings("{}", "{")
    # An empty text is a given project, refused by the composer; an array request passes the module's check.
    with pytest.raises(ValueError, match=r"^invalid base project settings JSON: "):
        vm.compose_project_settings("", json.dumps({key: request[key] for key in request if key != "project_source"}))
    with pytest.raises(ValueError, match=r"^\[json\.exception\.type_error\.304\]"):
        vm.compose_project_settings("{}", "[]")
    # The project dictionary is converted first.
    with pytest.raises(TypeError, match="set"):
        vm.compose_project_settings({"a": {1}}, {"b": object()})


def packaged_files_with(changes):
    """Every packaged data file as text, with the changes ({relative path: function of the parsed document})."""
    files = {}
    for path in DATA_ROOT.rglob("*"):
        if path.is_file():
            files[path.relative_to(DATA_ROOT).as_posix()] = path.read_text(encoding="utf-8")
    for relative, change in changes.items():
        files[relative] = json.dumps(change(json.loads(files[relative]) if relative in files else None))
    return files


def index_with(source, **members):
    def change(index):
        entry = next(s for s in index["sources"] if s == source)
        entry.update(members)
        return index

    return change


def run_json(module_with_data, files, code):
    completed = module_with_data(files, "import json\n" + textwrap.dedent(code))
    assert completed.returncode == 0, completed.stderr
    return json.loads(completed.stdout)


def test_profiles_that_cannot_be_combined_make_the_selection_not_ready(vm, module_with_data):
    source = source_of("OrcaSlicer")
    request = builtin_request(source)
    selected = [m["selected_profile_name"] for m in vm.resolve_project_materials(request)["materials"]]
    paths = {o["name"]: o["path"] for o in source["filament_profile_options"] if "path" in o}

    def with_bridge_speed(speed):
        return lambda profile: dict(profile, bridge_speed=speed)

    files = packaged_files_with(
        {
            "native_project_sources/" + paths[selected[0]]: with_bridge_speed("30"),
            "native_project_sources/" + paths[selected[1]]: with_bridge_speed("40"),
        }
    )
    outcome = run_json(
        module_with_data,
        files,
        f"""
        request = json.loads({json.dumps(json.dumps(request))})
        selection = vm.resolve_project_materials(request)
        try:
            vm.compose_project_settings(request)
        except vm.ProjectValidationError as error:
            print(json.dumps({{"selection": selection, "message": str(error), "detail": error.detail}}))
        """,
    )
    selection = outcome["selection"]
    assert selection["ready"] is False
    [issue] = selection["issues"]
    assert issue["code"] == "native_material_settings_incompatible"
    assert issue["material_index"] is None and issue["material_name"] == "" and issue["material_type"] == ""
    assert issue["message"] == (
        "Selected native filament profiles cannot be combined: native material profiles disagree on non-material "
        f"setting 'bridge_speed' between '{selected[0]}' and '{selected[1]}'; select profiles with a shared value. "
        "Select profiles with compatible shared settings or provide an exported native project configuration for "
        "these materials."
    )
    assert outcome["message"] == issue["message"]
    assert outcome["detail"] == selection


def test_a_compatibility_project_serves_an_unavailable_process(vm, module_with_data):
    source = source_of("OrcaSlicer")
    request = builtin_request(source)
    base = vm.compose_project_settings(request)["project_settings"]
    provenance = {
        "source_slicer_id": "OrcaSlicer",
        "source_application_version": "2.3.0",
        "source_profile_name": source["default_print_profile_name"],
        "machine_uid": source["machine_uid"],
        "nozzle_uid": source["nozzle_uid"],
    }
    record = {key: provenance[key] for key in ("source_slicer_id", "source_application_version", "source_profile_name")}
    record["path"] = "compatibility/x1c.json"
    availability = dict(source["availability"], process="unavailable")
    compose = f"""
        print(json.dumps(vm.compose_project_settings(json.loads({json.dumps(json.dumps(request))}))))
        """
    document = {"native_project_sources/compatibility/x1c.json": lambda _: {"source": provenance, "project_settings": base}}

    # The process comes from the compatibility project; the materials are still native profiles.
    index = {"native_project_sources/source-index.json": index_with(source, availability=availability, compatibility_project=record)}
    result = run_json(module_with_data, packaged_files_with({**index, **document}), compose)
    assert result["process_source"] == provenance
    assert result["material_source"]["source_slicer_id"] == "OrcaSlicer"
    assert result["project_settings"]["printer_settings_id"] == source["source_machine_profile_name"]

    # Without available materials either, the project's own materials are retained.
    retained = dict(availability, material="unavailable")
    index = {"native_project_sources/source-index.json": index_with(source, availability=retained, compatibility_project=record)}
    result = run_json(module_with_data, packaged_files_with({**index, **document}), compose)
    assert result["process_source"] == provenance
    assert result["material_source"] == dict(provenance, filament_settings_id=base["filament_settings_id"])
    assert result["project_settings"]["filament_settings_id"] == base["filament_settings_id"]


def merged_request(source, project, used_slots, source_id="native-material-defaults"):
    """A merge of the given project alone (the first merge source stands for it) feeding only the given palette slots."""
    request = {key: source[key] for key in ("slicer_id", "application_version", "machine_uid", "nozzle_uid")}
    request["hardware_mode"] = "preserve_source"
    request["source_materials"] = PALETTE
    request["merge_sources"] = [
        {
            "source_id": source_id,
            "slots": [
                {
                    "source_slot_id": slot,
                    "slot_name": PALETTE[slot]["name"],
                    "preview_color": PALETTE[slot]["colour"],
                    "material_id": project["filament_settings_id"][0],
                }
                for slot in used_slots
            ],
        }
    ]
    return request


def test_a_merge_palette_is_completed_from_the_builtin_source(vm):
    source = source_of("OrcaSlicer")
    full = vm.compose_project_settings(builtin_request(source))["project_settings"]
    project = vm.compose_project_settings(builtin_request(source, PALETTE[:1]))["project_settings"]
    # The caller's own source already uses the completion's id, so the completion takes the next free one.
    result = vm.compose_project_settings(project, merged_request(source, project, [0]))
    assert result["project_settings"]["filament_settings_id"] == full["filament_settings_id"]
    assert {mapping["source_id"] for mapping in result["source_slot_mappings"]} == {
        "native-material-defaults",
        "native-material-defaults-",
    }
    # A fully fed palette on a target with flush volume defaults needs no completion.
    covered = merged_request(source, full, [0, 1])
    result = vm.compose_project_settings(json.dumps(full), json.dumps(covered))
    assert {mapping["source_id"] for mapping in json.loads(result)["source_slot_mappings"]} == {
        "native-material-defaults"
    }


def test_a_merge_palette_completion_refuses_what_it_cannot_complete(vm):
    source = source_of("OrcaSlicer")
    project = vm.compose_project_settings(builtin_request(source, PALETTE[:1]))["project_settings"]
    cases = [(dict(project, printer_model="Another Printer"), merged_request(source, project, [0]),
              "missing palette completion hardware differs from source")]
    # Numbers that no slot number can be, however they are written, lie outside the palette.
    for slot_id in (2, 2.0, -1, -1.5, 1e300):
        outside = merged_request(source, project, [0])
        outside["merge_sources"][0]["slots"][0]["source_slot_id"] = slot_id
        cases.append((project, outside, "merged source slot is outside the selected palette"))
    for given, request, message in cases:
        with pytest.raises(ValueError) as raised:
            vm.compose_project_settings(given, request)
        assert str(raised.value) == message


@pytest.mark.parametrize("slicer_id", ["OrcaSlicer", "BambuStudio", "ElegooSlicer", "QIDIStudio"])
@pytest.mark.parametrize("slot_mode", ["compact", "preserve"])
def test_a_saved_two_slot_project_composes_for_one_material(vm, target_document, slicer_id, slot_mode):
    # The system's own project fed back as an earlier release saved it: one flush multiplier for all nozzles.
    source = source_of(slicer_id)
    project = vm.compose_project_settings(builtin_request(source, material_uids=["material:pla", "material:petg"]))[
        "project_settings"]
    project["flush_multiplier"] = "1"
    request = {key: source[key] for key in ("slicer_id", "application_version")}
    request.update(source_materials=PALETTE[:1], filament_slot_mode=slot_mode, hardware_mode="preserve_source",
                   material_mode="preserve_template", preserve_source_material_settings=False)
    settings = vm.compose_project_settings(project, request)["project_settings"]
    kept = 2 if slot_mode == "preserve" else 1
    assert settings["filament_settings_id"] == project["filament_settings_id"][:kept]
    multipliers = target_document(slicer_id)["package_dialect"]["flush_volume_defaults"]["nozzle_multipliers"]
    if "flush_multiplier" in multipliers:
        assert settings["flush_multiplier"][0] == "1"
