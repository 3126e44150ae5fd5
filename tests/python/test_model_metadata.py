import json
import re
import zipfile

import pytest
from lxml import etree

from model_metadata_support import (
    SHARED_TARGETS,
    builtin_project,
    builtin_project_text,
    expected_roles,
    host_dumps,
    part,
    parts_by_role,
    single_request,
)
from package_3mf import IDENTITY_TRANSFORM, TINY_PNG, WELL_KNOWN_METADATA, read_package, write_package

RESULT_MEMBERS = [
    "content_types", "model_settings_bed_type", "parts", "project_bed_type", "relationships", "root_model",
    "settings_parts",
]
LOWER_CASE_DECLARATION = {"cut_information", "custom_gcode_per_layer"}
XML_ROLES = {"model_settings", "slice_info", "cut_information", "custom_gcode_per_layer", "layer_config_ranges"}
TARGET_IDS = [f"{slicer}-{version}" for slicer, version in SHARED_TARGETS]


def compose_text(vm, slicer, version, project_text=None, **members):
    project_text = project_text or builtin_project_text(slicer, version)
    return vm.compose_model_metadata(project_text, json.dumps(single_request(slicer, version, **members)))


def check_printed_xml(text, encoding="UTF-8"):
    """The declaration on the first line, one element a line indented by four spaces
    a level, a line feed at the end; returns the parsed root."""
    assert text.startswith(f'<?xml version="1.0" encoding="{encoding}"?>\n')
    assert text.endswith(">\n")
    root = etree.fromstring(text.encode("utf-8"))
    lines = text.split("\n")
    for element in root.iter():
        depth = sum(1 for _ in element.iterancestors())
        line = lines[element.sourceline - 1]
        assert line == " " * (4 * depth) + line.lstrip(" ") and line.lstrip(" ").startswith("<" + element.tag)
    return root


def metadata_of(element):
    return {entry.get("key"): entry.get("value") for entry in element.findall("metadata")}


@pytest.mark.parametrize("slicer,version", SHARED_TARGETS, ids=TARGET_IDS)
def test_every_shared_target_plans_each_member_in_its_form(vm, target_document, slicer, version):
    target = target_document(slicer)
    dialect = target["package_dialect"]
    components = dialect["metadata_components"]
    project_text = builtin_project_text(slicer, version)
    request = single_request(slicer, version)
    text = vm.compose_model_metadata(project_text, json.dumps(request))
    result = json.loads(text)

    assert list(result) == RESULT_MEMBERS
    assert vm.compose_model_metadata(json.loads(project_text), request) == json.loads(
        vm.compose_model_metadata(host_dumps(json.loads(project_text)), host_dumps(request))
    )
    assert [planned["role"] for planned in result["parts"]] == expected_roles(target, 1)
    assert result["content_types"] == components["content_types"]
    assert result["settings_parts"] == {key: dialect["settings_parts"][key] for key in ("model_settings", "project_settings", "slice_info")}
    assert result["project_bed_type"] == result["model_settings_bed_type"] == builtin_project(slicer, version)["curr_bed_type"]
    assert result["root_model"] == {
        "external_metadata": [
            next(entry for entry in dialect["root_metadata"] if entry["name"] == name)
            for name in dialect["root_external_metadata_names"]
        ],
        "merge_policy": dialect["root_metadata_merge_policy"],
        "metadata": dialect["root_metadata"],
        "namespaces": dialect["namespaces"],
    }

    planned = parts_by_role(result)
    for resource in components["resources"]:
        assert planned[resource["role"]] == {
            "media_type": resource["media_type"], "path": resource["path"], "resource_role": resource["role"], "role": resource["role"],
        }
    # The shared targets relate no planned part to the root model, only their resources.
    assert components["model_relationships"]["part_roles"] == []
    assert result["relationships"] == [
        dict(resource["relationship"], target="/" + resource["path"])
        for resource in components["resources"]
        if "relationship" in resource
    ]
    # The caller's own text, byte for byte.
    assert planned["project_settings"]["content"] == project_text

    for role, entry in planned.items():
        if "content" not in entry or role == "project_settings":
            continue
        if role in XML_ROLES:
            check_printed_xml(entry["content"], "utf-8" if role in LOWER_CASE_DECLARATION else "UTF-8")
        elif role == "filament_sequence":
            assert entry["content"] == json.dumps(json.loads(entry["content"]), separators=(",", ":"))
        else:
            assert entry["content"] == json.dumps(json.loads(entry["content"]), indent=2, ensure_ascii=False)

    model_settings = etree.fromstring(planned["model_settings"]["content"].encode())
    (source_object,) = model_settings.findall("object")
    assert source_object.get("id") == "1"
    assert [(p.get("id"), metadata_of(p)["extruder"], metadata_of(p)["matrix"]) for p in source_object.findall("part")] == [
        ("2", "1", request["parts"][0]["matrix"]),
        ("3", "2", request["parts"][1]["matrix"]),
    ]
    assert metadata_of(source_object)["extruder"] == "1"
    if components.get("object_name_from_source_file") is True or slicer == "QIDIStudio":
        assert metadata_of(source_object)["name"] == "models/cube"
    plate = model_settings.find("plate")
    assert metadata_of(plate)["bed_type"] == result["project_bed_type"]
    assert metadata_of(plate)["locked"] == "false"
    for resource in components["resources"]:
        if "model_field" in resource:
            assert metadata_of(plate)[resource["model_field"]] == resource["path"]
    assert metadata_of(plate.find("model_instance")) == {"object_id": "1", "instance_id": "0", "identify_id": "101"}

    slice_info = etree.fromstring(planned["slice_info"]["content"].encode())
    assert [(item.get("key"), item.get("value")) for item in slice_info.iter("header_item")] == [
        (header["name"], header["value"]) for header in dialect["slice_headers"]
    ]

    ranges = etree.fromstring(planned["layer_config_ranges"]["content"].encode())
    fields = components["layer_config_ranges"]["option_fields"]
    assert [
        (r.get("min_z"), r.get("max_z"), [(o.get("opt_key"), o.text) for o in r.findall("option")])
        for r in ranges.find("object").findall("range")
    ] == [
        ("0", "2.5", [(fields["default_extruder_key"], fields["default_extruder_value"]),
                      # the range's own height is the project's, printed in full
                      (fields["layer_height_key"], format(float(json.loads(project_text)["layer_height"]), ".17g")),
                      (fields["infill_density_key"], "15" + fields["infill_density_suffix"])]),
        ("2.5", "5", [(fields["layer_height_key"], "0.10000000000000001")]),
    ]

    summary = json.loads(planned["plate_summary"]["content"])
    assert summary["bbox_objects"] == [{"area": 800.0, "bbox": [10, 20, 30, 60], "id": 1, "layer_height": 0.2, "name": "cube"}]
    assert '"first_layer_time": 0.0' in planned["plate_summary"]["content"]
    assert planned["wipe_tower_placement"]["content"] == (
        '{\n  "enabled": true,\n  "plates": [\n    {\n      "plate_index": 0,\n      "x_mm": 165.0,\n'
        '      "y_mm": 220.5\n    }\n  ]\n}'
    )
    cut = etree.fromstring(planned["cut_information"]["content"].encode())
    cut_component = components["cut_information"]
    assert [(o.get("id"), dict(o.find("cut_id").attrib)) for o in cut] == [
        (str(cut_component.get("single_object_id", 1)),
         {"id": cut_component["cut_id"], "check_sum": cut_component["check_sum"], "connectors_cnt": cut_component["connectors_cnt"]})
    ]
    if "filament_sequence" in planned:
        sequence = components["filament_sequence"]
        keys = [sequence["sequence_key"]] + (sequence.get("merge_sequence_keys", []) if slicer == "QIDIStudio" else [])
        assert json.loads(planned["filament_sequence"]["content"]) == {sequence["plate_key"]: {key: [] for key in keys}}


def test_the_dictionary_form_passes_the_project_as_the_host_writes_it(vm):
    slicer, version = SHARED_TARGETS[0]
    project = builtin_project(slicer, version)
    request = single_request(slicer, version, plater_name="Plätte")
    result = vm.compose_model_metadata(project, request)
    assert result == json.loads(vm.compose_model_metadata(host_dumps(project), host_dumps(request)))
    assert parts_by_role(result)["project_settings"]["content"] == host_dumps(project)
    # The text form stores whatever text it was given, whitespace and key order included.
    spaced = json.dumps(dict(reversed(list(project.items()))), indent=3)
    planned = parts_by_role(json.loads(vm.compose_model_metadata(spaced, json.dumps(request))))
    assert planned["project_settings"]["content"] == spaced


@pytest.mark.parametrize("slicer,version", SHARED_TARGETS, ids=TARGET_IDS)
def test_a_3mf_reader_opens_the_package(vm, target_document, tmp_path, slicer, version):
    result = json.loads(compose_text(vm, slicer, version))
    path = tmp_path / "package.3mf"
    members = write_package(path, result, [(1, [2, 3], IDENTITY_TRANSFORM)])
    package = read_package(path, {relationship["type"] for relationship in result["relationships"]})

    # The slicers write descriptive names without a namespace that the core specification does not
    # know; a reader warns once for each of them and drops it. Nothing else may be warned about.
    metadata = result["root_model"]["metadata"]
    unknown = [entry["name"] for entry in metadata if ":" not in entry["name"] and entry["name"] not in WELL_KNOWN_METADATA]
    assert package["warnings"] == [("Unknown Model Metadata.", 0x80B2)] * len(unknown)
    namespaces = {namespace["prefix"]: namespace["uri"] for namespace in result["root_model"]["namespaces"]}
    expected = {}
    for entry in metadata:
        prefix, _, name = entry["name"].rpartition(":")
        if prefix or entry["name"] in WELL_KNOWN_METADATA:
            expected[(namespaces[prefix] if prefix else "", name)] = entry["value"]
    assert package["metadata"] == expected

    assert package["objects"] == [2, 3, 1] and [item for item, _ in package["build_items"]] == [1]
    # The model's own relationships are attachments; the package's thumbnail is the one
    # package-level relationship a 3MF reader resolves, so the others are checked in the archive.
    model_relationships = [r for r in result["relationships"] if r["source"] == "3D/3dmodel.model"]
    assert package["attachments"] == {r["target"]: r["type"] for r in model_relationships}
    package_relationships = [r for r in result["relationships"] if r["source"] == ""]
    thumbnails = [r for r in package_relationships if r["type"].endswith("/metadata/thumbnail")]
    assert package["thumbnail"] == (TINY_PNG if thumbnails else None)
    with zipfile.ZipFile(path) as archive:
        rels = etree.fromstring(archive.read("_rels/.rels"))
        for relationship in package_relationships:
            (entry,) = [e for e in rels if e.get("Id") == relationship["id"]]
            assert (entry.get("Target"), entry.get("Type")) == (relationship["target"], relationship["type"])
            assert archive.read(relationship["target"].lstrip("/")) == members[relationship["target"].lstrip("/")]
        for planned in result["parts"]:
            if "content" in planned:
                assert archive.read(planned["path"]).decode("utf-8") == planned["content"]


def test_relationships_from_the_root_model_reach_a_reader_as_attachments(module_with_data, target_document, tmp_path):
    slicer, version = "BambuStudio", "02.08.02.61"
    target = target_document(slicer)
    target["package_dialect"]["metadata_components"]["model_relationships"]["part_roles"] = [
        "model_settings", "plate_summary", "wipe_tower_placement", "slice_info", "cut_information", "pick_thumbnail",
    ]
    request = single_request(slicer, version, resource_roles=["plate_thumbnail", "top_thumbnail", "pick_thumbnail"])
    del request["component_inputs"]["wipe_tower_placement"]
    completed = module_with_data(
        {"translations/targets/target.json": target},
        f"import json; print(json.dumps(vm.compose_model_metadata({builtin_project_text(slicer, version)!r}, {json.dumps(request)!r})))",
    )
    assert completed.returncode == 0, completed.stderr
    result = json.loads(json.loads(completed.stdout))
    kind = target["package_dialect"]["metadata_components"]["model_relationships"]["type"]
    # Numbered in order, skipping the placement that this package does not carry.
    assert [(r["id"], r["source"], r["target"]) for r in result["relationships"]] == [
        ("rel-0", "3D/3dmodel.model", "/Metadata/model_settings.config"),
        ("rel-1", "3D/3dmodel.model", "/Metadata/plate_1.json"),
        ("rel-2", "3D/3dmodel.model", "/Metadata/slice_info.config"),
        ("rel-3", "3D/3dmodel.model", "/Metadata/cut_information.xml"),
        ("rel-4", "3D/3dmodel.model", "/Metadata/pick_1.png"),
        ("rel-2", "", "/Metadata/plate_1.png"),
    ]
    path = tmp_path / "package.3mf"
    write_package(path, result, [(1, [2, 3], IDENTITY_TRANSFORM)])
    package = read_package(path, {kind})
    assert package["attachments"] == {r["target"]: kind for r in result["relationships"] if r["source"]}


def test_tab_line_feed_and_carriage_return_survive_in_attribute_values(vm):
    slicer, version = SHARED_TARGETS[0]
    texts = {"plater_name": "a\tb\nc\rd", "part": "x\r\ny\t", "identify": "\t\n\r"}
    request = single_request(slicer, version, identify_id=texts["identify"])
    request["plate"]["plater_name"] = texts["plater_name"]
    request["parts"][1]["name"] = texts["part"]
    result = vm.compose_model_metadata(builtin_project(slicer, version), request)
    content = parts_by_role(result)["model_settings"]["content"]
    assert "&#x9;" in content and "&#xA;" in content and "&#xD;" in content
    root = etree.fromstring(content.encode())
    assert metadata_of(root.find("plate"))["plater_name"] == texts["plater_name"]
    assert metadata_of(root.find("object").findall("part")[1])["name"] == texts["part"]
    assert metadata_of(root.find("plate").find("model_instance"))["identify_id"] == texts["identify"]


def set_path(document, path, value):
    *parents, last = path
    for key in parents:
        document = document[key]
    if value is DELETE:
        del document[last]
    else:
        document[last] = value


DELETE = object()
# (what to change: "project" or "request", the member path, the value; the message)
FAILURES = [
    ("project", ["filament_settings_id"], [], "project settings.filament_settings_id must be a non-empty array"),
    ("project", ["curr_bed_type"], "", "project settings or request.plate must provide bed_type"),
    ("request", ["plate", "bed_type"], "Cool Plate", "project and model metadata bed_type values conflict"),
    ("request", ["plate"], DELETE, "request is missing required field 'plate'"),
    ("request", ["plate", "locked"], "TRUE", "request.plate.locked must be boolean or the text true/false"),
    ("request", ["plate", "plater_id"], "", "request.plate.plater_id must be non-empty text"),
    ("request", ["output_options"], {"emit_quessa_merged_slots_json": "yes"},
     "request.output_options.emit_quessa_merged_slots_json must be boolean"),
    ("request", ["output_options"], {"emit_quessa_merged_slots_json": True},
     "request.output_options.emit_quessa_merged_slots_json requires merged objects"),
    ("request", ["assembly_id"], -1, "request.assembly_id must be a non-negative integer ID"),
    ("request", ["assembly_id"], 2, "request assembly_id conflicts with a part_id"),
    ("request", ["instance_id"], 7.5, "request.instance_id must be text or a non-negative integer identifier"),
    ("request", ["identify_id"], "", "request.identify_id must be a non-empty identifier"),
    ("request", ["source_file"], "../cube.stl", "request.source_file must not contain a parent directory segment"),
    ("request", ["source_file"], "C:cube.stl", "request.source_file must be a non-empty relative resource path"),
    ("request", ["parts"], [], "request.parts must be a non-empty array"),
    ("request", ["parts", 0], "part", "request.parts entries must be objects"),
    ("request", ["parts", 1, "part_id"], 2, "request.parts contains a duplicate part_id"),
    ("request", ["parts", 1, "material_index"], 2, "request.parts material_index is outside the project slot range"),
    ("request", ["parts", 0, "matrix"], "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0",
     "request.parts[0].matrix must contain exactly 16 finite numeric values"),
    ("request", ["parts", 1, "source_offset_y"], "nan", "request.parts[1].source_offset_y contains an invalid finite numeric value at 0"),
    ("request", ["parts", 0, "name"], "part\x01", "request.parts[0].name contains an invalid XML 1.0 character at byte 4"),
    ("request", ["parts", 0, "name"], "part\x00", "request.parts[0].name must not contain a NUL character"),
    ("request", ["active_material_count"], DELETE, "request is missing required field 'active_material_count'"),
    ("request", ["resource_roles"], ["plate_thumbnail", "nope"], "request.resource_roles contains an unknown target resource role"),
    ("request", ["resource_roles"], [""], "request.resource_roles must contain non-empty text"),
    ("request", ["component_inputs"], DELETE, "metadata request is missing required field 'component_inputs'"),
    ("request", ["component_inputs", "plate_summary"], [], "request.component_inputs.plate_summary must be an object"),
    ("request", ["component_inputs", "plate_summary", "bed_type"], DELETE, "plate summary is missing required field 'bed_type'"),
    ("request", ["component_inputs", "plate_summary", "objects"], [{"name": "a", "model_index": 1.0, "bbox": [0, 0, 1, 1]}],
     "plate summary object.model_index must be a non-negative integer ID"),
    ("request", ["component_inputs", "wipe_tower_placement"], "left", "request.component_inputs.wipe_tower_placement must be an object"),
    ("request", ["component_inputs", "layer_config_ranges"], [], "request.component_inputs.layer_config_ranges must be an object"),
    ("request", ["component_inputs", "layer_config_ranges", "ranges", 0, "max_z"], 0,
     "request.component_inputs.layer_config_ranges.ranges[0] must have finite min_z < max_z"),
    ("request", ["component_inputs", "layer_config_ranges", "ranges", 1, "options"], {},
     "request.component_inputs.layer_config_ranges.ranges[1] must use numeric business fields, not target options"),
    ("request", ["component_inputs", "layer_config_ranges", "objects"], [],
     "request.component_inputs.layer_config_ranges must use either objects or one model"),
    ("request", ["application_version"], "9.9", "unsupported metadata target version: BambuStudio 9.9"),
]


@pytest.mark.parametrize("where,path,value,message", FAILURES, ids=[case[3] for case in FAILURES])
def test_a_refused_composition_names_its_cause(vm, where, path, value, message):
    inputs = {"project": builtin_project("BambuStudio", "02.08.02.61"), "request": single_request("BambuStudio", "02.08.02.61")}
    set_path(inputs[where], path, value)
    with pytest.raises(ValueError) as text_form:
        vm.compose_model_metadata(json.dumps(inputs["project"]), json.dumps(inputs["request"]))
    assert str(text_form.value) == message
    with pytest.raises(ValueError) as dict_form:
        vm.compose_model_metadata(inputs["project"], inputs["request"])
    assert str(dict_form.value) == message


def test_texts_that_are_not_the_json_objects_asked_for_are_refused(vm):
    project = builtin_project_text("BambuStudio", "02.08.02.61")
    request = json.dumps(single_request("BambuStudio", "02.08.02.61"))
    cases = [
        ("[1]", request, "^project settings must be a JSON object$"),
        ("{,}", request, "^invalid project settings JSON: "),
        (project, request[:-1] + ',"plate":{}}', "^duplicate JSON field in metadata request: plate$"),
        (project, request[:-1] + ", // note\n}", "^invalid metadata request JSON: |^\\[json.exception"),
        (project, "[]", r"^\[json\.exception\.type_error\.304\] cannot use at\(\) with array$"),
    ]
    for project_text, request_text, pattern in cases:
        with pytest.raises(ValueError, match=pattern):
            vm.compose_model_metadata(project_text, request_text)
    # The dictionary form refuses what the host cannot write, the request first.
    with pytest.raises(ValueError, match="^ValueError: Out of range float values are not JSON compliant"):
        vm.compose_model_metadata({"x": float("inf")}, {"x": float("nan")})
    with pytest.raises(TypeError):
        vm.compose_model_metadata(None, {})


HOSTILE = {
    "deep request member": "request = json.dumps(request).replace('\"plate\": ', '\"plate\": ' + '[' * 200000 + ']' * 200000 + ', \"unused\": ', 1)",
    "deep project": "project = '[' * 200000 + ']' * 200000",
    "deep unbalanced request": "request = '{\"a\":' * 200000",
    "escaped NUL": "request['plate']['plater_id'] = 'a\\x00b'",
    "raw NUL": "request = json.dumps(request).replace('Plate 1', 'Pl\\x00te')",
    "invalid UTF-8": "request = json.dumps(request).replace('Plate 1', 'Pl@te').encode().replace(b'@', b'\\xff')",
    "overlong UTF-8": "request = json.dumps(request).replace('Plate 1', 'Pl@te').encode().replace(b'@', b'\\xc0\\x80')",
    "lone surrogate escape": "request = json.dumps(request).replace('Plate 1', '\\\\udc00')",
    "number beyond a double": "request = json.dumps(request).replace('\"assembly_id\": 1', '\"assembly_id\": 1e400')",
    "integer beyond 64 bits": "request['assembly_id'] = 2**64",
    "huge material index": "request['parts'][0]['material_index'] = 2**64 - 1",
    "huge count": "request['active_material_count'] = 2**63",
    "huge layer height": "request['component_inputs']['layer_config_ranges']['ranges'][0]['max_z'] = 1.7e308; request['component_inputs']['layer_config_ranges']['ranges'][0]['min_z'] = -1.7e308; request['parts'][0]['matrix'] = '1e999 ' * 16",
    "long name with a control character": "request['parts'][0]['name'] = 'n' * 20_000_000 + '\\x01'",
    "long offset list": "request['parts'][0]['source_offset_x'] = '1 ' * 5_000_000",
}


@pytest.mark.parametrize("change", HOSTILE.values(), ids=HOSTILE.keys())
def test_hostile_texts_end_in_the_composition_error(isolated, change):
    completed = isolated(f"""
        import json, sys
        sys.path.insert(0, {str(__import__('pathlib').Path(__file__).parent)!r})
        import vornix_metadata as vm
        from model_metadata_support import builtin_project_text, single_request
        project = builtin_project_text("BambuStudio", "02.08.02.61")
        request = single_request("BambuStudio", "02.08.02.61")
        {change}
        if not isinstance(request, (str, bytes)):
            request = json.dumps(request)
        try:
            vm.compose_model_metadata(project, request)
        except ValueError as error:
            print("ValueError", str(error)[:200])
        else:
            print("composed")
    """)
    assert completed.returncode == 0, completed.stderr[-2000:]
    assert completed.stdout.startswith("ValueError "), completed.stdout


LAYER_DATA = {"model_index": 1, "ranges": [{"min_z": 0, "max_z": 2.5, "use_default_extruder": True, "infill_density_percent": 15}]}
LAYER_TEXT = """<?xml version="1.0" encoding="UTF-8"?>
<objects>
    <object id="1">
        <range min_z="0" max_z="2.5">
            <option opt_key="extruder">0</option>
            <option opt_key="layer_height">0.20000000000000001</option>
            <option opt_key="sparse_infill_density">15%</option>
        </range>
    </object>
</objects>
"""


def test_serialized_layer_ranges(vm):
    assert vm.serialize_layer_config_ranges(json.dumps(LAYER_DATA), 0.2) == LAYER_TEXT
    # Objects by final build position; one without ranges writes nothing.
    objects = {"objects": [{"model_index": 1, "ranges": []}, {"model_index": 2, "ranges": [{"min_z": 1e-5, "max_z": 1e17, "layer_height_mm": 0.3}]}]}
    root = check_printed_xml(vm.serialize_layer_config_ranges(json.dumps(objects), 0.2))
    assert [(o.get("id"), [(r.get("min_z"), r.get("max_z"), [x.text for x in r]) for r in o]) for o in root] == [
        ("2", [("1.0000000000000001e-05", "1e+17", ["0.29999999999999999"])])
    ]
    for empty in ({"model_index": 1, "ranges": []}, {"objects": []}):
        assert vm.serialize_layer_config_ranges(json.dumps(empty), 0.2) == ""
    # The integer 1 is the layer height 1.0.
    one = vm.serialize_layer_config_ranges(json.dumps(LAYER_DATA), 1)
    assert one == vm.serialize_layer_config_ranges(json.dumps(LAYER_DATA), 1.0)
    assert '<option opt_key="layer_height">1</option>' in one
    with pytest.raises(TypeError):
        vm.serialize_layer_config_ranges(json.dumps(LAYER_DATA), "0.2")


RANGE = "request.component_inputs.layer_config_ranges.ranges[0]"
LAYER_FAILURES = [
    ("{", 0.2, "^invalid layer range data JSON: "),
    ('{"model_index":1,"ranges":[],"ranges":[]}', 0.2, "^duplicate JSON field in layer range data: ranges$"),
    ("[]", 0.2, "^layer range data must be a JSON object$"),
    ({"objects": [{"model_index": 1, "ranges": []}, {"model_index": 3, "ranges": []}]}, 0.2,
     r"^request\.component_inputs\.layer_config_ranges\.objects\[1\]\.model_index must match final build order$"),
    ({"objects": [], "model_index": 1}, 0.2, "must use either objects or one model$"),
    ({"ranges": []}, 0.2, "^request.component_inputs.layer_config_ranges is missing required field 'model_index'$"),
    ({"model_index": 1, "ranges": [{"min_z": "0", "max_z": 1}]}, 0.2, re.escape(RANGE) + " min_z and max_z must be numbers$"),
    ({"model_index": 1, "ranges": [{"min_z": 2, "max_z": 2}]}, 0.2, re.escape(RANGE) + " must have finite min_z < max_z$"),
    ({"model_index": 1, "ranges": [{"min_z": 0, "max_z": 1, "options": []}]}, 0.2, re.escape(RANGE) + " must use numeric business fields, not target options$"),
    ({"model_index": 1, "ranges": [{"min_z": 0, "max_z": 1, "use_default_extruder": 1}]}, 0.2, re.escape(RANGE) + r"\.use_default_extruder must be a boolean$"),
    ({"model_index": 1, "ranges": [{"min_z": 0, "max_z": 1, "layer_height_mm": 0}]}, 0.2, re.escape(RANGE) + r"\.layer_height_mm must be a positive number$"),
    ({"model_index": 1, "ranges": [{"min_z": 0, "max_z": 1, "infill_density_percent": 100.5}]}, 0.2, re.escape(RANGE) + r"\.infill_density_percent must be a number from 0 to 100$"),
    ({"model_index": 1, "ranges": [{"min_z": 0, "max_z": 1, "infill_density_percent": -1}]}, 0.2, "must be a number from 0 to 100$"),
    (LAYER_DATA, 0, "^final project settings.layer_height must be a positive number$"),
    (LAYER_DATA, float("inf"), "^final project settings.layer_height must be a positive number$"),
    (LAYER_DATA, float("nan"), "^final project settings.layer_height must be a positive number$"),
]


@pytest.mark.parametrize("data,height,pattern", LAYER_FAILURES, ids=[case[2] for case in LAYER_FAILURES])
def test_serialized_layer_ranges_refuse_bad_data(vm, data, height, pattern):
    text = data if isinstance(data, str) else json.dumps(data)
    with pytest.raises(RuntimeError, match=pattern):
        vm.serialize_layer_config_ranges(text, height)
    # A layer height that would be used only by a range that needs it is not read otherwise.
    assert vm.serialize_layer_config_ranges(json.dumps({"model_index": 1, "ranges": []}), 0) == ""
