import json
import math
import pathlib

import pytest
from lxml import etree

from model_metadata_support import SHARED_TARGETS, builtin_project_text, parts_by_role, single_request
from package_3mf import IDENTITY_TRANSFORM, root_model

FIXTURES = pathlib.Path(__file__).resolve().parent.parent / "fixtures" / "source_projects"
TARGET_IDS = [f"{slicer}-{version}" for slicer, version in SHARED_TARGETS]
RESULT_MEMBERS = [
    "layout", "matches_selected_target_identity", "model_settings", "project_filament_count", "project_settings",
    "slice_headers", "slots", "source_root_metadata", "source_slicer", "source_version", "warnings",
]


def request_text(slicer, version):
    return json.dumps({"slicer_id": slicer, "application_version": version})


def fixture_slug(slicer, version):
    matches = [path for path in FIXTURES.iterdir() if path.name.endswith("-" + version)]
    assert len(matches) == 1, (slicer, version)
    return matches[0]


def saved_project(slicer, version):
    directory = fixture_slug(slicer, version)
    return {path.name: path.read_text(encoding="utf-8") for path in directory.iterdir()}


@pytest.mark.parametrize("slicer,version", SHARED_TARGETS, ids=TARGET_IDS)
def test_composed_members_read_back_as_written(vm, target_document, slicer, version):
    dialect = target_document(slicer)["package_dialect"]
    project_text = builtin_project_text(slicer, version)
    request = request_text(slicer, version)
    composed = json.loads(vm.compose_model_metadata(project_text, json.dumps(single_request(slicer, version))))
    planned = parts_by_role(composed)
    model_settings = planned["model_settings"]["content"]
    slice_info = planned["slice_info"]["content"]
    model = root_model(composed, [(1, [2, 3], IDENTITY_TRANSFORM)])

    result = json.loads(vm.read_source_metadata(project_text, model_settings, request, model, slice_info,
                                                planned["wipe_tower_placement"]["content"]))
    assert list(result) == RESULT_MEMBERS
    project = json.loads(project_text)
    assert result["project_settings"] == project

    slots = json.loads(vm.extract_source_material_slots(project_text, model_settings, request))
    assert result["slots"] == slots
    assert result["project_filament_count"] == len(slots) == len(project["filament_colour"])
    material_ids = project.get("filament_ids") or project["filament_settings_id"]
    assert [(s["slot_id"], s["slot_name"], s["preview_color"], s["material_id"]) for s in slots[:2]] == [
        (0, "part 2", project["filament_colour"][0].upper(), material_ids[0]),
        (1, "part 3", project["filament_colour"][1].upper(), material_ids[1]),
    ]

    (source_object,) = result["model_settings"]["objects"]
    assert source_object["id"] == "1" and source_object["metadata"]["extruder"] == "1"
    assert [(p["id"], p["metadata"]["name"], p["metadata"]["extruder"]) for p in source_object["parts"]] == [
        ("2", "part 2", "1"), ("3", "part 3", "2"),
    ]
    (plate,) = result["model_settings"]["plates"]
    assert plate["metadata"]["bed_type"] == composed["model_settings_bed_type"]
    assert [i["metadata"] for i in plate["model_instances"]] == [
        {"object_id": "1", "instance_id": "0", "identify_id": "101"}
    ]
    written = etree.fromstring(model_settings.encode())
    assert plate["metadata"] == {m.get("key"): m.get("value") for m in written.find("plate").findall("metadata")}

    assert result["slice_headers"] == [{"key": h["name"], "value": h["value"]} for h in dialect["slice_headers"]]
    assert result["source_root_metadata"] == {entry["name"]: entry["value"] for entry in dialect["root_metadata"]}
    assert (result["source_slicer"], result["source_version"], result["matches_selected_target_identity"]) == (
        slicer, version, True,
    )
    assert result["layout"] == json.loads(vm.read_project_layout(project_text, request))
    assert result["warnings"] == []
    assert json.loads(vm.read_model_object_metadata(model)) == [
        {"id": "2", "metadata": []}, {"id": "3", "metadata": []}, {"id": "1", "metadata": []},
    ]
    assert json.loads(vm.source_material_settings_parts(request)) == {
        key: dialect["settings_parts"][key] for key in ("model_settings", "project_settings")
    }


@pytest.mark.parametrize("slicer,version", SHARED_TARGETS, ids=TARGET_IDS)
def test_saved_projects_of_each_shared_target(vm, target_document, slicer, version):
    files = saved_project(slicer, version)
    dialect = target_document(slicer)["package_dialect"]
    request = request_text(slicer, version)
    result = json.loads(vm.read_source_metadata(
        files["project_settings.config"], files["model_settings.config"], request,
        source_model_xml=files["3dmodel.model"], slice_info_xml=files["slice_info.config"],
        placement_json=files["wipe_tower_placement.json"],
    ))
    assert result["slots"] == [
        {"material_id": "GFL99", "preview_color": "#F2754E", "slot_id": 0, "slot_name": "body"},
        {"material_id": "GFG99", "preview_color": "#00AE42", "slot_id": 1, "slot_name": "lid"},
    ]
    assert result["project_filament_count"] == 2
    assert (result["source_slicer"], result["source_version"], result["matches_selected_target_identity"]) == (
        slicer, version, True,
    )
    assert result["source_root_metadata"]["Application"] == f"{slicer}-{version}"
    assert result["source_root_metadata"]["Title"] == "Two-colour cube"
    assert result["source_root_metadata"]["Copyright"] == ""
    (source_object,) = result["model_settings"]["objects"]
    assert source_object["attributes"] == {"id": "2"}
    assert [(p["id"], p["attributes"]["subtype"], p["mesh_stat"]["edges_fixed"]) for p in source_object["parts"]] == [
        ("1", "normal_part", "0"), ("2", "normal_part", "0"),
    ]
    assert result["model_settings"]["plates"] == [{
        "attributes": {},
        "metadata": {"locked": "false", "plater_id": "1", "plater_name": ""},
        "model_instances": [{"attributes": {}, "metadata": {"identify_id": "118", "instance_id": "0", "object_id": "2"}}],
    }]
    assert result["slice_headers"] == [{"key": h["name"], "value": h["value"]} for h in dialect["slice_headers"]]
    layout = result["layout"]
    assert layout["printable_area"] == [[0.0, 0.0], [256.0, 0.0], [256.0, 256.0], [0.0, 256.0]]
    assert (layout["printer_model"], layout["printer_settings_id"], layout["bed_type"]) == (
        "Test Printer", "Test Printer 0.4 nozzle", "Textured PEI Plate",
    )
    assert (layout["nozzle_diameters"], layout["extruder_count"], layout["layer_height"]) == ([0.4], 1, 0.2)
    assert (layout["min_layer_height"], layout["max_layer_height"], layout["initial_layer_height"]) == (0.08, 0.28, 0.2)
    assert (layout["tower_x"], layout["tower_y"], layout["tower_width"], layout["tower_brim_width"]) == (
        165.0, 220.5, 35.0, 3.0,
    )
    assert math.isclose(layout["filament_change_volume"], 0.0)
    assert result["warnings"] == ["wipe_tower_outside_bed"]
    assert json.loads(vm.read_placement_warnings(files["wipe_tower_placement.json"])) == ["wipe_tower_outside_bed"]
    assert json.loads(vm.read_model_object_metadata(files["3dmodel.model"])) == [{"id": "2", "metadata": []}]
    assert json.loads(vm.extract_source_material_slots(
        files["project_settings.config"], files["model_settings.config"], request)) == result["slots"]


@pytest.mark.parametrize("slicer,version", SHARED_TARGETS, ids=TARGET_IDS)
def test_an_empty_project_reads_with_defaults(vm, slicer, version):
    request = request_text(slicer, version)
    result = json.loads(vm.read_source_metadata("{}", "<config/>", request))
    assert result["slots"] == [{"material_id": "GFA00", "preview_color": "#CCCCCC", "slot_id": 0, "slot_name": "Slot 1"}]
    assert result["project_filament_count"] == 1
    assert result["project_settings"] == {}
    assert (result["source_root_metadata"], result["slice_headers"], result["warnings"]) == ({}, [], [])
    assert (result["source_slicer"], result["source_version"], result["matches_selected_target_identity"]) == (
        None, None, False,
    )
    assert result["model_settings"] == {"objects": [], "plates": []}
    layout = result["layout"]
    assert layout == json.loads(vm.read_project_layout("{}", request))
    assert (layout["printable_area"], layout["bed_exclusions"], layout["nozzle_diameters"], layout["extruder_count"]) == (
        [], [], [0.0], 1,
    )
    assert (layout["layer_height"], layout["tower_x"], layout["tower_y"], layout["purge_volume"]) == (0.08, 15.0, 220.0, 45.0)
    assert (layout["printer_model"], layout["printer_settings_id"], layout["bed_type"]) == (None, None, None)


SLICER, VERSION = SHARED_TARGETS[0]
REQUEST = request_text(SLICER, VERSION)
UNKNOWN_REQUEST = json.dumps({"slicer_id": "NoSuchSlicer", "application_version": "1"})
UNKNOWN_MESSAGE = "unsupported metadata target version: NoSuchSlicer 1"


@pytest.mark.parametrize("call,error,message", [
    (lambda vm: vm.source_material_settings_parts(UNKNOWN_REQUEST), ValueError, UNKNOWN_MESSAGE),
    (lambda vm: vm.extract_source_material_slots("{}", "<config/>", UNKNOWN_REQUEST), ValueError, UNKNOWN_MESSAGE),
    (lambda vm: vm.extract_source_material_slots("[]", "<config/>", REQUEST), ValueError,
     "Metadata/project_settings.config must be a JSON object"),
    (lambda vm: vm.extract_source_material_slots('{"filament_colour": "#FF0000"}', "", REQUEST), ValueError,
     "project_settings.filament_colour must be an array"),
    (lambda vm: vm.extract_source_material_slots("{}", "<config>", REQUEST), ValueError,
     "Metadata/model_settings.config is malformed"),
    (lambda vm: vm.read_project_layout("{}", UNKNOWN_REQUEST), RuntimeError, UNKNOWN_MESSAGE),
    (lambda vm: vm.read_source_metadata("{}", "<config/>", UNKNOWN_REQUEST), RuntimeError, UNKNOWN_MESSAGE),
    (lambda vm: vm.read_source_metadata("[1]", "<config/>", REQUEST), RuntimeError,
     "Metadata/project_settings.config must be a JSON object"),
    (lambda vm: vm.read_source_metadata('{"filament_ids": 1}', "<config/>", REQUEST), RuntimeError,
     "project_settings.filament_ids must be an array"),
    # The model settings are read before the source model.
    (lambda vm: vm.read_source_metadata("{}", "<config", REQUEST, source_model_xml=""), RuntimeError,
     "Metadata/model_settings.config is malformed"),
    (lambda vm: vm.read_source_metadata("{}", "<config/>", REQUEST, source_model_xml=""), RuntimeError,
     "The 3MF project contains invalid XML"),
    (lambda vm: vm.read_source_metadata("{}", "<config/>", REQUEST, slice_info_xml="<config><header></config>"),
     RuntimeError, "The 3MF project contains invalid XML"),
    (lambda vm: vm.read_source_metadata("{}", "<config/>", REQUEST, slice_info_xml="<?xml version='1.0'?>"),
     RuntimeError, "The 3MF project contains invalid XML"),
    (lambda vm: vm.read_model_object_metadata(""), RuntimeError, "Source object model XML is malformed"),
    (lambda vm: vm.read_model_object_metadata("<model><resources></model>"), RuntimeError,
     "Source object model XML is malformed"),
])
def test_failures_name_their_cause(vm, call, error, message):
    with pytest.raises(error) as raised:
        call(vm)
    assert type(raised.value) is error
    assert str(raised.value) == message


def test_project_settings_that_are_not_json(vm):
    with pytest.raises(ValueError, match=r"^Metadata/project_settings\.config is invalid JSON: "):
        vm.extract_source_material_slots("{", "<config/>", REQUEST)
    with pytest.raises(RuntimeError, match=r"^Metadata/project_settings\.config is invalid JSON: "):
        vm.read_source_metadata("", "<config/>", REQUEST)


def test_optional_members_none_is_absent_and_empty_is_present(vm):
    absent = json.loads(vm.read_source_metadata("{}", "<config/>", REQUEST, None, None, None))
    assert absent == json.loads(vm.read_source_metadata("{}", "<config/>", REQUEST))
    assert vm.read_placement_warnings(None) == "[]"
    # An empty placement text is present but carries no warning; empty XML texts fail.
    assert json.loads(vm.read_source_metadata("{}", "<config/>", REQUEST, "<model/>", "<config/>", ""))["warnings"] == []
    with pytest.raises(RuntimeError, match="^The 3MF project contains invalid XML$"):
        vm.read_source_metadata("{}", "<config/>", REQUEST, "", "", "")
    with pytest.raises(TypeError):
        vm.read_placement_warnings()


@pytest.mark.parametrize("placement,expected", [
    ('{"requires_manual_adjustment": true, "warning_code": " tower_moved\\n"}', ["tower_moved"]),
    ('{"requires_manual_adjustment": "false", "warning_code": "W"}', ["W"]),
    ('{"requires_manual_adjustment": 0, "warning_code": "W"}', []),
    ('{"requires_manual_adjustment": true, "warning_code": 3}', []),
    ("not json", []),
    ("[]", []),
])
def test_placement_warnings(vm, placement, expected):
    assert json.loads(vm.read_placement_warnings(placement)) == expected
    assert json.loads(vm.read_source_metadata("{}", "<config/>", REQUEST, placement_json=placement))["warnings"] == expected


# Each case: the call, then what the subprocess prints: "result" and the start of
# the returned text, or the exception's type name and the start of its message.
HOSTILE_CASES = {
    "megabyte point list": (
        "vm.read_source_metadata(json.dumps({'printable_area': ['1x1,' * 200000], 'bed_exclude_area': ['0x0,' * 200000]}),"
        " '<config/>', REQUEST)",
        'result {"layout":{"bed_exclusions":[[[0.0,0.0],',
    ),
    "largest extruder index": (
        "vm.extract_source_material_slots('{}', '<config><part><metadata key=\"name\" value=\"p\"/>"
        "<metadata key=\"extruder\" value=\"9223372036854775807\"/></part></config>', REQUEST)",
        "ValueError Metadata/model_settings.config part extruder must be at most 1024",
    ),
    "long per-slot array": (
        "vm.extract_source_material_slots(json.dumps({'filament_ids': [0] * 400000}), '<config/>', REQUEST)",
        "ValueError project_settings.filament_ids must contain at most 1024 slots",
    ),
    "long per-slot array in the source metadata": (
        "vm.read_source_metadata(json.dumps({'filament_colour': ['#FFFFFF'] * 1025}), '<config/>', REQUEST)",
        "RuntimeError project_settings.filament_colour must contain at most 1024 slots",
    ),
    "deep model settings": (
        "vm.read_source_metadata('{}', '<a>' * 100000 + '</a>' * 100000, REQUEST)",
        "RuntimeError Metadata/model_settings.config is malformed",
    ),
    "deep source model": (
        "vm.read_source_metadata('{}', '<config/>', REQUEST, '<a>' * 100000 + '</a>' * 100000)",
        "RuntimeError The 3MF project contains invalid XML",
    ),
    "deep object model": (
        "vm.read_model_object_metadata('<a>' * 100000 + '</a>' * 100000)",
        "RuntimeError Source object model XML is malformed",
    ),
    "deep project": (
        "vm.read_source_metadata('[' * 100000 + ']' * 100000, '<config/>', REQUEST)",
        "RuntimeError Metadata/project_settings.config is invalid JSON: ",
    ),
    "deep placement": ("vm.read_placement_warnings('{\"a\":' * 100000 + '1' + '}' * 100000)", "result []"),
    "NUL in model settings": (
        "vm.read_source_metadata('{}', '<config>\\0</config>', REQUEST)",
        "RuntimeError Metadata/model_settings.config is malformed",
    ),
    "NUL in project": (
        "vm.extract_source_material_slots('{\"a\": \"\\0\"}', '<config/>', REQUEST)",
        "ValueError Metadata/project_settings.config is invalid JSON: ",
    ),
    "invalid UTF-8 in model settings": (
        "vm.read_source_metadata('{}', b'<config><object id=\"\\xff\"/></config>', REQUEST)",
        "RuntimeError [json.exception.type_error.316] invalid UTF-8 byte",
    ),
    "invalid UTF-8 in slot names": (
        "vm.extract_source_material_slots('{}', b'<config><part><metadata key=\"name\" value=\"\\xc3\"/>"
        "<metadata key=\"extruder\" value=\"1\"/></part></config>', REQUEST)",
        "ValueError [json.exception.type_error.316] incomplete UTF-8 string",
    ),
    "invalid UTF-8 in object model": (
        "vm.read_model_object_metadata(b'<model><resources><object id=\"\\xfe\"/></resources></model>')",
        "RuntimeError [json.exception.type_error.316] invalid UTF-8 byte",
    ),
    "integer beyond any range": (
        "vm.read_source_metadata('{\"filament_ids\": [' + '9' * 5000 + ']}', '<config/>', REQUEST)",
        "RuntimeError Metadata/project_settings.config is invalid JSON: ",
    ),
    "number texts beyond range": (
        "vm.read_source_metadata('{\"layer_height\": \"1e999\", \"nozzle_diameter\": [\"1e999\"], "
        "\"wipe_tower_x\": \"-1e400\", \"filament_ids\": [18446744073709551616]}', '<config/>', REQUEST)",
        'result {"layout":',
    ),
    "point coordinate beyond range": (
        "vm.read_source_metadata('{\"printable_area\": [\"1e400x0\", \"0x1\", \"1x1\"]}', '<config/>', REQUEST)",
        "IndexError stod",
    ),
}


@pytest.mark.parametrize("case", list(HOSTILE_CASES), ids=list(HOSTILE_CASES))
def test_hostile_input_ends_in_the_operations_error(isolated, case):
    call, expected = HOSTILE_CASES[case]
    completed = isolated(f"""
        import json
        import vornix_metadata as vm
        REQUEST = {REQUEST!r}
        try:
            result = {call}
        except Exception as error:
            print(type(error).__name__, str(error)[:200])
        else:
            print("result", result[:200])
    """)
    assert completed.returncode == 0, completed.stderr[-2000:]
    assert completed.stdout.startswith(expected), completed.stdout[:300]


def test_a_prusaslicer_project_reads_through_its_native_dialect(module_with_data, target_document):
    target = target_document("PrusaSlicer")
    assert target["package_dialect"]["settings_parts"] == {
        "model_settings": "Metadata/PrusaSlicer3_project.json", "project_settings": "Metadata/PrusaSlicer3_project.json"}
    directory = FIXTURES / "prusa-slicer-3.0.0-alpha12"
    completed = module_with_data({"translations/targets/prusa-slicer-3.0.0-alpha12.json": target}, f"""
        import json, pathlib
        directory = pathlib.Path({str(directory)!r})
        project = (directory / "PrusaSlicer3_project.json").read_text()
        request = json.dumps({{"slicer_id": "PrusaSlicer", "application_version": "3.0.0-alpha12"}})
        # Native projects have no model settings or slice information of the shared form: neither is read.
        result = vm.read_source_metadata(project, "not xml", request, (directory / "3dmodel.model").read_text(),
                                         "<broken", (directory / "wipe_tower_placement.json").read_text())
        print(json.dumps({{
            "metadata": json.loads(result),
            "slots": json.loads(vm.extract_source_material_slots(project, "", request)),
            "layout": json.loads(vm.read_project_layout(project, request)),
        }}))
    """)
    assert completed.returncode == 0, completed.stderr[-2000:]
    answers = json.loads(completed.stdout)
    result = answers["metadata"]
    project = json.loads((directory / "PrusaSlicer3_project.json").read_text())
    assert list(result) == RESULT_MEMBERS
    assert result["project_settings"] == project
    assert result["slots"] == answers["slots"] == [
        {"material_id": "pla", "preview_color": "#FF8000", "slot_id": 0, "slot_name": "Prusament PLA"},
        {"material_id": "petg", "preview_color": "#000000", "slot_id": 1, "slot_name": "Prusament PETG"},
    ]
    assert result["project_filament_count"] == 2
    assert (result["source_slicer"], result["source_version"], result["matches_selected_target_identity"]) == (
        "PrusaSlicer", "3.0.0-alpha12", True,
    )
    assert result["source_root_metadata"] == {
        "slic3rpe:Version3mf": "1", "Application": "PrusaSlicer-3.0.0-alpha12", "Title": "Two-colour cube",
    }
    assert result["model_settings"] == {"objects": project["objects"], "plates": []}
    assert result["slice_headers"] == []
    assert result["warnings"] == []
    layout = result["layout"]
    assert layout == answers["layout"]
    assert (layout["printer_model"], layout["bed_type"], layout["nozzle_diameters"], layout["extruder_count"]) == (
        "CORE One", "smooth", [0.4, 0.6], 2,
    )
    assert (layout["tower_x"], layout["tower_y"], layout["tower_rotation"], layout["tower_width"]) == (170.0, 140.0, 45.0, 60.0)


def test_reader_records_in_registration_order_with_their_docstrings(vm):
    order = [
        "assemble_machine_registry_template", "source_material_settings_parts", "extract_source_material_slots",
        "read_project_layout", "read_placement_warnings", "read_source_metadata", "serialize_layer_config_ranges",
        "read_model_object_metadata", "validate_template_hardware",
    ]
    assert [name for name in vars(vm) if name in order] == order
    docstrings = {
        "source_material_settings_parts": "source_material_settings_parts(request_json: str) -> str\n\n"
        "Return the target-described project/model settings member paths.",
        "extract_source_material_slots": "Extract canonical source slot records for an explicit slicer/version.",
        "read_project_layout": "Read numeric layout inputs from source project metadata.",
        "read_placement_warnings": "read_placement_warnings(placement_json: str | None) -> str",
        "read_source_metadata": "read_source_metadata(project_json: str, model_settings_xml: str, request_json: str, "
        "source_model_xml: str | None = None, slice_info_xml: str | None = None, placement_json: str | None = None) -> str"
        "\n\nRead source slots, project, object and plate metadata without parsing geometry.",
        "read_model_object_metadata": "read_model_object_metadata(model_xml: str) -> str\n\n"
        "Read metadata attached to source model objects.",
    }
    for name, text in docstrings.items():
        assert text in getattr(vm, name).__doc__, getattr(vm, name).__doc__


@pytest.mark.parametrize("request_json", ["{", json.dumps({"application_version": "1"})])
def test_requests_without_a_target_fail_by_the_translation_of_their_record(vm, request_json):
    for call in (
        lambda: vm.source_material_settings_parts(request_json),
        lambda: vm.extract_source_material_slots("{}", "<config/>", request_json),
    ):
        with pytest.raises(ValueError, match=r"^\[json\.exception\."):
            call()
    for call in (
        lambda: vm.read_project_layout("{}", request_json),
        lambda: vm.read_source_metadata("{}", "<config/>", request_json),
    ):
        with pytest.raises(RuntimeError, match=r"^\[json\.exception\."):
            call()
