"""Template detection, member paths, build plate, hardware check and import.

The target documents these functions read come from the installed data
directory, which the module finds beside its own file. The tests therefore copy
the built module next to a data directory holding the fixture targets and call
it in a fresh interpreter.
"""

import json
import pathlib
import shutil
import subprocess
import sys
import textwrap

import pytest

FIXTURES = pathlib.Path(__file__).parents[1] / "fixtures" / "templates" / "import"
LEGACY = ["bambu-studio", "orca-slicer", "qidi-studio", "elegoo-slicer", "anycubic-slicer-next", "snapmaker-orca"]
GEOMETRY_ONLY = "Import a project 3MF containing printer and material settings, not a geometry-only 3MF"
INVALID_XML = "The 3MF project contains invalid XML"
PRUSA_NOT_NATIVE = (
    "PrusaSlicer 3: requires one native FFF config container; multi-configuration projects are not yet supported"
)
NATIVE_CONTAINER = pathlib.Path(__file__).parents[1] / "fixtures" / "prusa3" / "native_container.json"


def install_copy(vm, directory, target_names):
    module = pathlib.Path(vm.__file__)
    shutil.copy(module, directory / module.name)
    targets = directory / "vornix_metadata_data" / "translations" / "targets"
    targets.mkdir(parents=True)
    for name in target_names:
        shutil.copy(FIXTURES / "targets" / f"{name}.json", targets / f"{name}.json")
    return directory


@pytest.fixture(scope="module")
def fixture_install(vm, tmp_path_factory):
    names = [path.stem for path in (FIXTURES / "targets").glob("*.json")]
    return install_copy(vm, tmp_path_factory.mktemp("installed"), names)


def call_all(directory, calls):
    """Runs each (function, args) in one fresh interpreter that imports the copy
    in `directory`; returns per call ("ok", result) or (exception type, message)."""
    script = textwrap.dedent(
        """
        import json, sys
        sys.path.insert(0, sys.argv[1])
        import vornix_metadata as vm
        assert vm.__file__.startswith(sys.argv[1]), vm.__file__
        outcomes = []
        for name, args in json.loads(sys.stdin.read()):
            try:
                outcomes.append(["ok", getattr(vm, name)(*args)])
            except Exception as error:
                outcomes.append([type(error).__name__, str(error)])
        print(json.dumps(outcomes))
        """
    )
    process = subprocess.run(
        [sys.executable, "-c", script, str(directory)],
        input=json.dumps(calls),
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert process.returncode == 0, process.stderr
    return [tuple(outcome) for outcome in json.loads(process.stdout)]


def call(directory, name, *args):
    return call_all(directory, [[name, list(args)]])[0]


def saved(name, member):
    return (FIXTURES / name / member).read_text(encoding="utf-8")


def model_xml(metadata):
    items = "".join(f'<metadata name="{key}">{value}</metadata>' for key, value in metadata)
    return f'<?xml version="1.0" encoding="UTF-8"?><model xmlns="urn:core">{items}<resources/></model>'


def slice_info_xml(headers):
    items = "".join(f'<header_item key="{key}" value="{value}"/>' for key, value in headers)
    return f'<?xml version="1.0" encoding="UTF-8"?><config><header>{items}</header></config>'


def request(slicer_id, version=None):
    value = {"slicer_id": slicer_id}
    if version is not None:
        value["application_version"] = version
    return json.dumps(value)


DETECTION = [
    # (metadata, headers, slicer, version)
    ([("Application", "PrusaSlicer-3.0.0-alpha12")], [], "PrusaSlicer", "3.0.0-alpha12"),
    ([("Application", "PrusaSlicer-2.9.0")], [], None, None),
    ([("Application", "Snapmaker Orca-2.3.1")], [], "SnapmakerOrca", "2.3.1"),
    ([("Application", "FlashStudio-1.7.18")], [], "FlashStudio", "1.7.18"),
    ([("Designer", "Flash Studio")], [], "FlashStudio", None),
    ([("Designer", "flashforge")], [], "FlashStudio", None),
    ([("Application", "ACNext-1.3.2")], [], "AnycubicSlicerNext", "1.3.2"),
    ([("Designer", "Anycubic")], [("X-ACNext-Client-Version", "2.0.0.1")], "AnycubicSlicerNext", "2.0.0.1"),
    ([("Application", "ElegooSlicer-1.4.0")], [], "ElegooSlicer", "1.4.0"),
    ([("Application", "Elegoo")], [("X-BBL-Client-Name", "ElegooSlicer"), ("X-BBL-Client-Version", "01.04")], "ElegooSlicer", "01.04"),
    ([("Application", "Elegoo")], [("X-BBL-Client-Version", "01.04")], "ElegooSlicer", None),
    ([("Application", "QIDIStudio-02.06.01.50")], [], "QIDIStudio", "02.06.01.50"),
    ([], [("X-QDT-Client-Type", "slicer"), ("X-QDT-Client-Version", "02.05.00.66")], "QIDIStudio", "02.05.00.66"),
    ([("OrcaSlicer", "2.3.0")], [], "OrcaSlicer", "2.3.0"),
    ([("Application", "OrcaSlicer")], [("OrcaSlicer-Version", "2.2.0")], "OrcaSlicer", "2.2.0"),
    ([("Application", "BambuStudio-01.09.00.70")], [], "BambuStudio", "01.09.00.70"),
    ([("Application", "Bambu Studio")], [], "BambuStudio", None),
    ([("Title", "bambustudio-")], [], "BambuStudio", ""),
    ([], [], None, None),
    # Precedence: the first rule of the keyword order wins wherever the keywords occur.
    ([("Application", "OrcaSlicer-2.4.2"), ("Title", "BambuStudio"), ("Designer", "SNAPMAKER")], [], "SnapmakerOrca", None),
    ([("Application", "BambuStudio-02.08.02.61"), ("Designer", "Flashforge")], [], "FlashStudio", None),
    ([("Application", "OrcaSlicer-2.4.2")], [("X-BBL-Client-Name", "ElegooSlicer")], "ElegooSlicer", None),
    ([("Application", "BambuStudio-02.08.02.61")], [("X-QDT-Client-Type", "slicer")], "QIDIStudio", None),
    ([("Application", "PrusaSlicer-3.0.0"), ("Designer", "Snapmaker")], [], "PrusaSlicer", "3.0.0"),
]


def test_detection_keyword_and_version_rules(fixture_install):
    calls = [["detect_template_source", [model_xml(m), slice_info_xml(h)]] for m, h, _, _ in DETECTION]
    calls.append(["detect_template_source", [None, None]])
    outcomes = call_all(fixture_install, calls)
    expected = [(slicer, version) for _, _, slicer, version in DETECTION] + [(None, None)]
    results = []
    for kind, value in outcomes:
        assert kind == "ok", value
        parsed = json.loads(value)
        results.append((parsed["source_slicer"], parsed["source_version"]))
        assert list(parsed) == ["source_slicer", "source_version"]
    assert results == expected


def test_each_legacy_saved_template_imports_with_its_settings_unchanged(fixture_install):
    calls = []
    for name in LEGACY:
        slicer = json.loads((FIXTURES / "targets" / f"{name}.json").read_text())["target_contract"]["slicer_id"]
        members = [saved(name, m) for m in ("project_settings.config", "3dmodel.model", "slice_info.config",
                                            "model_settings.config", "plate_1.json")]
        calls.append(["import_template_metadata", members + [request(slicer), False]])
        calls.append(["detect_template_source", members[1:3]])
    outcomes = call_all(fixture_install, calls)
    versions = ["02.08.02.61", "2.4.2", "02.07.02.60", "1.5.3.5", "2.0.0.3", "2.4.0"]
    for index, name in enumerate(LEGACY):
        (kind, text), (detect_kind, detected) = outcomes[2 * index], outcomes[2 * index + 1]
        assert kind == "ok" and detect_kind == "ok", (name, text, detected)
        result = json.loads(text)
        settings = json.loads(saved(name, "project_settings.config"))
        assert result["settings"] == settings
        assert result == {
            "settings": settings,
            "source_slicer": result["selected_slicer"],
            "source_version": versions[index],
            "selected_slicer": result["selected_slicer"],
            "matches_selected_target_identity": True,
            "printer_model": settings["printer_model"],
            "nozzle_diameter": ["0.4"],
            "filament_count": 2,
            "project_bed_type": "Textured PEI Plate",
            "plate_value": "textured_pei_plate",
            "sidecar_bed": "Textured PEI Plate",
        }
        assert json.loads(detected) == {"source_slicer": result["selected_slicer"], "source_version": versions[index]}


def bambu_members(**changes):
    members = {
        "project_settings_json": saved("bambu-studio", "project_settings.config"),
        "source_model_xml": saved("bambu-studio", "3dmodel.model"),
        "slice_info_xml": saved("bambu-studio", "slice_info.config"),
        "model_settings_xml": saved("bambu-studio", "model_settings.config"),
        "plate_sidecar_json": saved("bambu-studio", "plate_1.json"),
        "request_json": request("BambuStudio"),
        "explicit_slicer_hint": False,
    }
    members.update(changes)
    return list(members.values())


def settings_with(**changes):
    settings = json.loads(saved("bambu-studio", "project_settings.config"))
    settings.update(changes)
    return json.dumps(settings)


IMPORT_ERRORS = [
    (dict(project_settings_json=""), GEOMETRY_ONLY),
    (dict(project_settings_json="[]"), "3MF project settings must be an object"),
    (dict(request_json=request("NoSuchSlicer")), "unsupported metadata target version: NoSuchSlicer "),
    (dict(source_model_xml="<model>"), INVALID_XML),
    (dict(source_model_xml=None, slice_info_xml="<config/>"), "Save the template as a project in a supported slicer first"),
    (dict(request_json=request("OrcaSlicer")), "Template source slicer does not match the selected slicer"),
    (dict(model_settings_xml="<config><plate/><plate/></config>"), "Save a single-plate project as the custom template"),
    (dict(model_settings_xml=""), GEOMETRY_ONLY),
    (dict(plate_sidecar_json="{"), GEOMETRY_ONLY),
    (dict(project_settings_json=settings_with(printable_height=0)), "3MF template is missing printable_height; save a complete slicer project"),
    (dict(project_settings_json=settings_with(printer_model="")), "3MF template is missing printer_model; save a complete slicer project"),
    (dict(project_settings_json=settings_with(filament_colour=[], nozzle_diameter=[0.4])), "3MF template is missing filament_colour; save a complete slicer project"),
    (dict(project_settings_json=settings_with(nozzle_diameter=[0.4])), "Template nozzle_diameter must be a nonempty array"),
    (dict(project_settings_json=settings_with(filament_settings_id="PLA")), "Template must contain material slots"),
    (dict(project_settings_json=settings_with(filament_colour=["#FFFFFF"])), "Template filament_colour must match its material slot count"),
    (dict(request_json=request("PrusaSlicer")), PRUSA_NOT_NATIVE),
]


def test_import_errors(fixture_install):
    calls = [["import_template_metadata", bambu_members(**changes)] for changes, _ in IMPORT_ERRORS]
    assert call_all(fixture_install, calls) == [("ValueError", message) for _, message in IMPORT_ERRORS]


def test_explicit_hint_and_absent_members(fixture_install):
    orca_model = saved("orca-slicer", "3dmodel.model")
    hinted = call_all(
        fixture_install,
        [
            # A BambuStudio template is accepted for another slicer with the hint; an Orca one without the identity is not.
            ["import_template_metadata", bambu_members(request_json=request("OrcaSlicer"), explicit_slicer_hint=True)],
            ["import_template_metadata", bambu_members(source_model_xml=orca_model, explicit_slicer_hint=1)],
            ["import_template_metadata", bambu_members(slice_info_xml=None, model_settings_xml=None, plate_sidecar_json=None)],
        ],
    )
    assert hinted[0][0] == "ok" and json.loads(hinted[0][1])["source_slicer"] == "BambuStudio"
    assert hinted[1] == ("ValueError", "Template source slicer does not match the selected slicer")
    result = json.loads(hinted[2][1])
    assert (result["plate_value"], result["sidecar_bed"], result["matches_selected_target_identity"]) == (None, None, True)


def test_template_import_parts(fixture_install):
    outcomes = call_all(
        fixture_install,
        [
            ["template_import_parts", [request("QIDIStudio", "02.07.02.60")]],
            ["template_import_parts", [request("PrusaSlicer")]],
            ["template_import_parts", [request("QIDIStudio", "1.0")]],
            ["template_import_parts", ["{"]],
        ],
    )
    assert json.loads(outcomes[0][1]) == {
        "source_model": "3D/3dmodel.model",
        "project_settings": "Metadata/project_settings.config",
        "model_settings": "Metadata/model_settings.config",
        "slice_info": "Metadata/slice_info.config",
        "plate_sidecar": "Metadata/plate_1.json",
        "wipe_tower_placement": "Metadata/wipe_tower_placement.json",
    }
    assert json.loads(outcomes[1][1])["project_settings"] == "Metadata/PrusaSlicer3_project.json"
    assert outcomes[2] == ("ValueError", "unsupported metadata target version: QIDIStudio 1.0")
    assert outcomes[3][0] == "ValueError" and outcomes[3][1].startswith("[json.exception.parse_error.101]")


def test_build_plate_candidate_precedence(fixture_install):
    bambu = request("BambuStudio")
    cases = [
        (["cool_plate", "Textured PEI Plate", "Textured PEI Plate"], ("ok", "cool-plate")),
        (["Default", "Cool Plate", "Textured PEI Plate"], ("ok", "cool-plate")),
        ([None, "", "Cool Plate"], ("ok", "cool-plate")),
        ([None, None, None], ("ok", "textured-pei")),
        (["smooth_plate", "Cool Plate", "Cool Plate"], ("ValueError", "Custom 3MF template has unsupported build plate 'smooth_plate'")),
        (["COOL_PLATE", None, None], ("ValueError", "Custom 3MF template has unsupported build plate 'COOL_PLATE'")),
    ]
    calls = [["resolve_template_build_plate", [bambu, ""] + values] for values, _ in cases]
    calls.append(["resolve_template_build_plate", [bambu, "cool-plate", None, None, None]])
    calls.append(["resolve_template_build_plate", [bambu, "missing", None, None, None]])
    calls.append(["resolve_template_build_plate", [request("PrusaSlicer"), "", "x", "y", "smooth"]])
    calls.append(["resolve_template_build_plate", [request("PrusaSlicer"), "prusa-sheet:pei", None, None, "smooth"]])
    outcomes = call_all(fixture_install, calls)
    for (kind, value), (_, expected) in zip(outcomes, cases):
        assert (kind, json.loads(value)["build_plate_uid"] if kind == "ok" else value) == expected
    assert json.loads(outcomes[-4][1]) == {"build_plate_uid": "cool-plate", "project_value": "Cool Plate",
                                           "plate_value": "cool_plate", "sidecar_value": "Cool Plate"}
    assert outcomes[-3] == ("ValueError", "Vornix target is missing its default build plate")
    assert json.loads(outcomes[-2][1]) == {"build_plate_uid": "prusa-sheet:smooth", "project_value": "smooth",
                                           "plate_value": "smooth", "sidecar_value": "smooth"}
    assert outcomes[-1] == ("ValueError", "Prusa template sheet differs from the selected native sheet")


def test_hardware_messages_in_order(vm):
    template = json.dumps({"printer_model": "X1", "nozzle_diameter": ["0.4"]})
    assert vm.validate_template_hardware(template, template, "BambuStudio", "BambuStudio") is None
    cases = [
        (("{", "{", "A", "B"), "Custom 3MF template is invalid JSON"),
        ((template, "", "A", "B"), "Expected project is invalid JSON"),
        ((template, "{}", "BambuStudio", "OrcaSlicer"), "Custom 3MF template slicer does not match the selected slicer"),
        ((template, json.dumps({"printer_model": "P1S", "nozzle_diameter": ["0.6"]}), "X", "X"),
         "Custom 3MF template printer does not match the selected printer"),
        ((template, json.dumps({"printer_model": "X1", "nozzle_diameter": [0.4]}), "X", "X"),
         "Custom 3MF template nozzles do not match the selected nozzles"),
        (("{}", "{}", "PrusaSlicer", "PrusaSlicer"), PRUSA_NOT_NATIVE),
    ]
    for arguments, message in cases:
        with pytest.raises(RuntimeError) as raised:
            vm.validate_template_hardware(*arguments)
        assert str(raised.value) == message
    with pytest.raises(TypeError):
        vm.validate_template_hardware(template, template, "BambuStudio")


def test_untrusted_xml_is_refused_not_expanded_or_truncated(fixture_install):
    entity = ('<!DOCTYPE model [<!ENTITY app "Snapmaker Orca-2.4.0">]>'
              '<model><metadata name="Application">&app;</metadata></model>')
    deep = "<metadata>" * 200000 + "</metadata>" * 200000
    cases = [
        entity,
        deep,
        '<model><metadata name="Application">BambuStudio-02.08.02.61</metadata></model>\0<',
        '<model><metadata name="Application">BambuStudio-02.08.02.61&#0;</metadata></model>',
        '<model><metadata name="Application">BambuStudio-02.08.02.61&#xD800;</metadata></model>',
        '<model><metadata name="Application">Bambu\u0130Studio-1</metadata></model>',
    ]
    outcomes = call_all(fixture_install, [["detect_template_source", [text, None]] for text in cases])
    assert outcomes[:5] == [("ValueError", INVALID_XML)] * 5
    assert json.loads(outcomes[5][1]) == {"source_slicer": None, "source_version": None}


def test_every_legacy_target_must_be_installed(vm, tmp_path):
    directory = install_copy(vm, tmp_path, [name for name in LEGACY if name != "snapmaker-orca"])
    outcomes = call_all(directory, [["detect_template_source", [None, None]],
                                    ["import_template_metadata", bambu_members()]])
    assert outcomes == [("ValueError", "unsupported metadata target version: SnapmakerOrca ")] * 2


def identity_members(target):
    """The model and slice information a slicer writes for the target's own identity."""
    dialect = target["package_dialect"]
    metadata = [(entry["name"], entry["value"]) for entry in dialect["root_metadata"]]
    headers = [(entry["name"], entry["value"]) for entry in dialect.get("slice_headers") or []]
    return model_xml(metadata), slice_info_xml(headers)


@pytest.mark.parametrize("slicer_id", ["BambuStudio", "OrcaSlicer", "QIDIStudio", "ElegooSlicer",
                                       "AnycubicSlicerNext", "FlashStudio", "SnapmakerOrca"])
def test_installed_targets_import_templates_that_carry_their_identity(vm, target_document, slicer_id):
    target = target_document(slicer_id)
    model, slice_info = identity_members(target)
    settings_text = saved("bambu-studio", "project_settings.config")
    result = json.loads(vm.import_template_metadata(settings_text, model, slice_info, saved("bambu-studio", "model_settings.config"),
                                                    None, request(slicer_id), False))
    # An OrcaSlicer identity value is the declared version as a whole.
    version = target["package_dialect"]["source_identity"]["value"] if slicer_id == "OrcaSlicer" \
        else target["target_contract"]["application_version"]
    assert result["settings"] == json.loads(settings_text)
    assert (result["source_slicer"], result["source_version"], result["selected_slicer"],
            result["matches_selected_target_identity"]) == (slicer_id, version, slicer_id, True)
    assert json.loads(vm.detect_template_source(model, slice_info)) == {"source_slicer": slicer_id, "source_version": version}

    dialect = target["package_dialect"]
    assert json.loads(vm.template_import_parts(request(slicer_id))) == {
        "source_model": dialect["metadata_components"]["model_relationships"]["source"],
        **{member: dialect["settings_parts"][member] for member in ("project_settings", "model_settings", "slice_info", "plate_sidecar")},
        "wipe_tower_placement": dialect["metadata_components"]["wipe_tower_placement"]["path"],
    }
    default_plate = json.loads(vm.resolve_template_build_plate(request(slicer_id), "", None, None, None))
    assert default_plate["project_value"] == "Textured PEI Plate"
    assert default_plate in [{key: binding[key] for key in default_plate} for binding in target["build_plate_bindings"]]


def test_installed_prusa_target_takes_fixed_paths_and_native_templates(vm):
    parts = json.loads(vm.template_import_parts(request("PrusaSlicer")))
    assert (parts["project_settings"], parts["slice_info"]) == ("Metadata/PrusaSlicer3_project.json", "")
    with pytest.raises(ValueError, match=f"^{PRUSA_NOT_NATIVE}$"):
        vm.import_template_metadata("{}", None, None, None, None, request("PrusaSlicer"), False)

    container = NATIVE_CONTAINER.read_text(encoding="utf-8")
    prusa_model = model_xml([("Application", "PrusaSlicer-3.0.0-alpha12")])
    result = json.loads(vm.import_template_metadata(container, prusa_model, None, None, None, request("PrusaSlicer"), False))
    assert result["settings"]["project"] == {"id": "hw-1", "version": 1}
    assert result["settings"]["config_containers"][0]["beds"] == [
        {"position_x": 0.0, "position_y": 0.0, "wipe_tower": None, "custom_gcode": None}
    ]
    assert {key: value for key, value in result.items() if key != "settings"} == {
        "source_slicer": "PrusaSlicer", "source_version": "3.0.0-alpha12", "selected_slicer": "PrusaSlicer",
        "matches_selected_target_identity": True, "printer_model": "CORE One", "nozzle_diameter": ["0.4", "0.6"],
        "filament_count": 2, "plate_value": "smooth", "sidecar_bed": None,
    }
    older_model = model_xml([("Application", "PrusaSlicer-3.0.0-alpha11")])
    with pytest.raises(ValueError, match="^Prusa template requires exact 3.0.0-alpha12 project identity$"):
        vm.import_template_metadata(container, older_model, None, None, None, request("PrusaSlicer"), False)

    assert vm.validate_template_hardware(container, container, "PrusaSlicer", "PrusaSlicer") is None


def test_metadata_that_is_not_utf8_fails_instead_of_reaching_the_result(vm):
    model = b'<model><metadata name="Application">BambuStudio-\xff</metadata></model>'
    with pytest.raises(ValueError, match="invalid UTF-8 byte"):
        vm.detect_template_source(model, None)
