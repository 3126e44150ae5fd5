import json
import pathlib

import pytest

import vornix_metadata
from package_3mf import IDENTITY_TRANSFORM, read_package, write_package

DATA_ROOT = pathlib.Path(vornix_metadata.__file__).parent / "vornix_metadata_data"
CATALOG = json.loads((DATA_ROOT / "native_project_sources" / "prusa-3" / "catalog.json").read_text(encoding="utf-8"))
SOURCES = CATALOG["sources"]
SOURCE_IDS = [f'{source["machine_uid"]}-{source["nozzle_uid"]}' for source in SOURCES]
COLOURS = ["#FF0000", "#00AA00", "#0000FF", "#FFFFFF", "#123456"]
PLA = {"name": "PLA", "material_type": "PLA"}


def request_for(source, materials=None, **members):
    request = {
        "project_source": "vornix_native",
        "slicer_id": "PrusaSlicer",
        "application_version": "3.0.0-alpha12",
        "machine_uid": source["machine_uid"],
        "nozzle_uid": source["nozzle_uid"],
    }
    if materials is not None:
        request["source_materials"] = materials
    request.update(members)
    return request


def container_of(result):
    return result["project_settings"]["config_containers"][0]


def check_composition(result, source, colours):
    """The native project of the packaged source, with its presets, the palette's colours and one
    entry per physical slot everywhere."""
    container = container_of(result)
    slots = source["material_slot_count"]
    assert container["preset"]["print"]["name"] == source["default_print_profile_name"]
    assert [m["name"] for m in container["preset"]["materials"]] == source["default_filament_profile_names"]
    filament = container["configuration"]["filament_settings"]
    extruder_colour = container["configuration"]["project_settings"]["extruder_colour"]
    assert filament["filament_colour"][: len(colours)] == colours
    assert extruder_colour[: len(colours)] == colours
    assert len(extruder_colour) == slots and len(filament["filament_colour"]) == slots
    assert filament["filament_type"] == ["PLA"] * slots
    assert result["effective_settings"]["filament_settings_id"] == source["default_filament_profile_names"]
    assert result["effective_settings"]["filament_colour"][: len(colours)] == colours
    assert result["slot_projection"] == {"output_slot_count": slots, "source_to_output": list(range(slots))}
    bed_type = result["effective_settings"]["curr_bed_type"]
    assert result["metadata_defaults"] == {
        "identify_id": 1, "plate_value": bed_type, "sidecar_bed_value": bed_type, "plate_summary": False,
        "geometry_layout": "core",
    }
    assert result["wipe_tower_dialect"] == {"project_format": "prusa3"}
    assert result["build_item_properties"] == {}
    assert result["process_source"] == {
        "source_slicer_id": "PrusaSlicer", "source_application_version": "3.0.0-alpha12",
        "source_profile_name": source["default_print_profile_name"],
    }
    assert result["material_source"] == {
        "source_slicer_id": "PrusaSlicer", "source_application_version": "3.0.0-alpha12",
        "source_profile_names": source["default_filament_profile_names"],
    }
    assert "merged_slots" not in result


@pytest.mark.parametrize("source", SOURCES, ids=SOURCE_IDS)
def test_every_builtin_source_composes_its_native_project(vm, source):
    slots = source["material_slot_count"]
    plain = vm.compose_project_settings(request_for(source))
    check_composition(plain, source, [])
    assert vm.compose_project_settings(request_for(source, [])) == plain
    # The text form carries the same native project as compact text.
    text = json.loads(vm.compose_project_settings(json.dumps(request_for(source))))
    assert json.loads(text.pop("project_settings_json")) == plain.pop("project_settings")
    assert text == plain

    for count in sorted({1, slots}):
        materials = [dict(PLA, colour=colour) for colour in COLOURS[:count]]
        request = request_for(source, materials)
        selection = vm.resolve_project_materials(request)
        assert selection["ready"], selection["issues"]
        assert [m["selected_profile_name"] for m in selection["materials"]] == source["default_filament_profile_names"][:count]
        assert selection["build_plate_uid"].startswith("prusa-sheet:")
        check_composition(vm.compose_project_settings(request), source, COLOURS[:count])
    # One colour list without a palette recolours the same slots.
    check_composition(vm.compose_project_settings(request_for(source, filament_colour=["#00AA00"])), source, ["#00AA00"])


def test_a_builtin_project_carries_the_hardware_of_its_own_source_only(vm):
    """A project composed from a built-in source, saved as a template, passes the hardware check against that
    source's project whatever materials either loads, and against every other source's project fails."""
    plain = [json.dumps(vm.compose_project_settings(request_for(source))["project_settings"]) for source in SOURCES]
    loaded = [json.dumps(vm.compose_project_settings(request_for(source, [
        dict(PLA, colour=colour) for colour in COLOURS[:source["material_slot_count"]]]))["project_settings"])
        for source in SOURCES]
    for template, source in zip(plain, SOURCE_IDS):
        for expected, expected_source in zip(plain + loaded, SOURCE_IDS + SOURCE_IDS):
            if expected_source == source:
                assert vm.validate_template_hardware(template, expected, "PrusaSlicer", "PrusaSlicer") is None
                continue
            with pytest.raises(RuntimeError) as raised:
                vm.validate_template_hardware(template, expected, "PrusaSlicer", "PrusaSlicer")
            assert str(raised.value) == "Custom Prusa template hardware differs from selected native configuration"


@pytest.mark.parametrize("source", SOURCES, ids=SOURCE_IDS)
def test_a_material_the_presets_do_not_offer_is_not_ready(vm, source):
    request = request_for(source, [{"name": "PETG", "colour": "#00AA00"}])
    selection = vm.resolve_project_materials(request)
    assert selection["ready"] is False
    assert [issue["code"] for issue in selection["issues"]] == ["native_material_unavailable"]
    with pytest.raises(vm.ProjectValidationError) as raised:
        vm.compose_project_settings(request)
    assert str(raised.value) == selection["issues"][0]["message"]
    assert raised.value.detail == selection
    # The native preset itself contradicts a declared type before any selection is made.
    declared = request_for(source, [{"name": "PETG", "material_type": "PETG"}])
    for call in (vm.resolve_project_materials, vm.compose_project_settings):
        with pytest.raises(ValueError) as raised:
            call(declared)
        assert str(raised.value) == (
            "PrusaSlicer 3: material type differs from native preset; provide a config exported with that material"
        )


SINGLE_TOOL = next(source for source in SOURCES if source["machine_uid"] == "prusa:mk4s")


@pytest.mark.parametrize(
    "members,message",
    [
        ({"source_materials": [PLA, PLA]},
         "PrusaSlicer 3: selected materials exceed this hardware's native material slots; select an MMU/multi-tool configuration"),
        ({"source_materials": [PLA], "build_plate_uid": "prusa-sheet:none"},
         "build_plate_uid is not offered by this native configuration"),
        # The composer's slot bound comes before the native hardware is read.
        ({"source_materials": [PLA] * 1025, "native_print_profile_name": "0.15mm QUALITY"},
         "source_materials must contain at most 1024 slots"),
        ({"nozzle_uid": "nozzle:0.8mm"}, None),
        ({"application_version": "3.0.0"}, "unsupported metadata target version: PrusaSlicer 3.0.0"),
        ({"hardware_mode": "target_binding"}, "PrusaSlicer 3: Prusa 3 requires preserved native hardware"),
        ({"material_uid": "pla"}, "PrusaSlicer 3: use a native material config or per-slot native_settings for Prusa 3"),
        ({"native_print_profile_name": "0.15mm QUALITY"},
         "PrusaSlicer 3: process preset differs from native configuration; select it in PrusaSlicer and export with --save"),
        ({"source_materials": [dict(PLA, colour="#12345G")]}, "PrusaSlicer 3: material colour contains non-hex digits"),
    ],
)
def test_refused_builtin_requests(vm, members, message):
    with pytest.raises(ValueError) as raised:
        vm.compose_project_settings(request_for(SINGLE_TOOL, **members))
    if message is None:
        assert str(raised.value).startswith("PrusaSlicer 3: ")
    else:
        assert str(raised.value) == message
    assert not isinstance(raised.value, vm.ProjectValidationError)


def test_an_explicit_native_project_composes_through_the_dialect(vm):
    native = vm.compose_project_settings(request_for(SINGLE_TOOL))["project_settings"]
    request = {"slicer_id": "PrusaSlicer", "application_version": "3.0.0-alpha12", "project_preset_name": "Mine",
               "wipe_tower_x": 120, "filament_colour": ["#0000FF"]}
    result = vm.compose_project_settings(native, request)
    container = container_of(result)
    assert container["preset"]["print"]["name"] == "Mine"
    assert container["beds"][0]["wipe_tower"]["x"] == 120
    assert container["configuration"]["project_settings"]["extruder_colour"] == ["#0000FF"]
    assert "process_source" not in result
    text = vm.compose_project_settings(json.dumps(native), json.dumps(request))
    assert json.loads(json.loads(text)["project_settings_json"]) == result["project_settings"]


def metadata_request(**members):
    request = {"slicer_id": "PrusaSlicer", "application_version": "3.0.0-alpha12",
               "objects": [{"assembly_id": 1, "model_index": 0, "parts": [{"part_id": 2, "material_index": 0},
                                                                       {"part_id": 3, "material_index": 0}]}]}
    request.update(members)
    return request


@pytest.mark.parametrize("source", SOURCES, ids=SOURCE_IDS)
def test_model_metadata_of_a_composed_project_opens_in_a_3mf_reader(vm, tmp_path, source):
    composed = vm.compose_project_settings(request_for(source))["project_settings"]
    request = metadata_request(component_inputs={"wipe_tower_placement": {"plates": [{"x": 1}]}})
    result = json.loads(vm.compose_model_metadata(json.dumps(composed), json.dumps(request)))
    assert sorted(result) == ["build_items", "content_types", "parts", "relationships", "root_model", "settings_parts"]
    assert [part["role"] for part in result["parts"]] == ["wipe_tower_placement", "project_settings"]
    project = json.loads(result["parts"][1]["content"])
    assert project["objects"] == [{
        "id": 1, "object_settings": {"extruder": 0, "wipe_into_objects": False},
        "volumes": [{"id": part_id, "type": "ModelPart", "volume_settings": {"extruder": 1, "wipe_into_infill": False}}
                    for part_id in (2, 3)],
    }]
    assert result["build_items"] == [{"model_index": 0, "properties": {}, "transform": IDENTITY_TRANSFORM}]

    path = tmp_path / "package.3mf"
    members = write_package(path, result, [(1, [2, 3], IDENTITY_TRANSFORM)])
    package = read_package(path)
    assert package["warnings"] == []
    assert package["metadata"] == {("", "Application"): "PrusaSlicer-3.0.0-alpha12"}
    assert package["objects"] == [2, 3, 1] and [item for item, _ in package["build_items"]] == [1]
    assert members["Metadata/PrusaSlicer3_project.json"].decode("utf-8") == result["parts"][1]["content"]


@pytest.mark.parametrize(
    "members,message",
    [
        ({"objects": [{"assembly_id": 1, "model_index": 0, "transform": [1] * 11,
                       "parts": [{"part_id": 2, "material_index": 0}]}]},
         "build transform requires twelve numeric values"),
        ({"component_inputs": {"plate_summary": {}}}, "unsupported model component 'plate_summary'"),
        ({"objects": [{"assembly_id": 1, "model_index": 0, "parts": [{"part_id": 2, "material_index": 9}]}]},
         "part material index is outside native slots"),
        ({"objects": [{"assembly_id": 1, "model_index": 0, "parts": [{"part_id": 1, "material_index": 0}]}]},
         "part ID must be positive and unique"),
    ],
)
def test_refused_model_metadata(vm, members, message):
    composed = vm.compose_project_settings(request_for(SINGLE_TOOL))["project_settings"]
    with pytest.raises(ValueError) as raised:
        vm.compose_model_metadata(json.dumps(composed), json.dumps(metadata_request(**members)))
    assert str(raised.value) == "PrusaSlicer 3: " + message


MMU = next(source for source in SOURCES if source["machine_uid"] == "prusa:mk4s-mmu3" and source["nozzle_uid"] == "nozzle:0.4mm")


def test_material_selection_names_and_plates(vm):
    name = MMU["default_filament_profile_names"][0]
    three = [dict(PLA, colour=colour) for colour in COLOURS[:3]]
    default = vm.resolve_project_materials(request_for(MMU, three))
    plate = default["build_plate_uid"]
    assert [(p["build_plate_uid"], p["compatible"]) for p in default["build_plates"]] == [(plate, True)]
    # One name serves every slot; as many names as native slots are cut to the palette.
    for names in ([name], [name] * MMU["material_slot_count"]):
        selection = vm.resolve_project_materials(request_for(MMU, three, native_filament_profile_names=names))
        assert selection["ready"], selection["issues"]
        assert [m["selected_profile_name"] for m in selection["materials"]] == [name] * 3
    assert vm.resolve_project_materials(request_for(MMU, three, build_plate_uid=plate))["ready"]
    refusals = [
        ({"native_filament_profile_names": [name, name]},
         "PrusaSlicer 3: native material names must select one preset for all slots or match native capacity"),
        ({"native_filament_profile_names": ["Generic PETG"]},
         "PrusaSlicer 3: material preset differs from native configuration; export the selected native material config"),
        ({"build_plate_uid": plate.upper()}, "build_plate_uid is not offered by this native configuration"),
        ({"source_materials": {"name": "PLA"}}, "PrusaSlicer 3: material palette and colours must be arrays"),
        ({"source_materials": [PLA] * 1025}, "source_materials must contain at most 1024 slots"),
    ]
    for members, message in refusals:
        request = request_for(MMU, three)
        request.update(members)
        with pytest.raises(ValueError) as raised:
            vm.resolve_project_materials(request)
        assert str(raised.value) == message


def test_merged_native_sources_and_their_objects(vm, tmp_path):
    native = vm.compose_project_settings(request_for(MMU))["project_settings"]
    slots = [{"source_slot_id": slot, "slot_name": "PLA", "material_id": "m1", "preview_color": colour}
             for slot, colour in enumerate(COLOURS[:2])]
    request = {"slicer_id": "PrusaSlicer", "application_version": "3.0.0-alpha12",
               "source_materials": [dict(PLA, colour=colour) for colour in COLOURS[:2]],
               "merge_sources": [{"source_id": "a", "slots": slots}]}
    result = vm.compose_project_settings(native, request)
    # The palette is not completed from the built-in source: the dialect merges on its own.
    assert [mapping["source_id"] for mapping in result["source_slot_mappings"]] == ["a"]
    assert [slot["slot_id"] for slot in result["merged_slots"]] == [0, 1]
    assert container_of(result)["configuration"]["project_settings"]["extruder_colour"][:2] == COLOURS[:2]

    source = dict(native, objects=[{"id": 9, "instances": [{}], "object_settings": {"extruder": 2},
                                    "volumes": [{"id": 4, "type": "ModelPart", "volume_settings": {"extruder": 2}}]}])
    metadata = metadata_request(objects=[{
        "assembly_id": 1, "model_index": 0, "source_model_settings_xml": json.dumps(source), "source_assembly_id": 9,
        "source_slot_output_indexes": [1, 0], "output_slot_count": 2, "parts": [{"part_id": 2, "source_part_id": 4}],
    }])
    described = json.loads(vm.compose_model_metadata(json.dumps(result["project_settings"]), json.dumps(metadata)))
    (record,) = json.loads(described["parts"][-1]["content"])["objects"]
    assert record == {"id": 1, "object_settings": {"extruder": 1},
                      "volumes": [{"id": 2, "type": "ModelPart", "volume_settings": {"extruder": 1}}]}
    path = tmp_path / "merged.3mf"
    write_package(path, described, [(1, [2], IDENTITY_TRANSFORM)])
    assert read_package(path)["warnings"] == []
