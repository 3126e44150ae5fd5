import json

import pytest
from lxml import etree

from model_metadata_support import PALETTE, builtin_project, parts_by_role, single_request
from package_3mf import read_package, write_package

TRANSFORMS = [
    [1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 0],
    [0, 1, 0, -1, 0, 0, 0, 0, 1, 120.5, 80, 0.1],
    [1, 0, 0, 0, 1, 0, 0, 0, 1, 60, 150, 0],
]


def source_model_settings(object_extruder="1", part_extruders=("1", None), source_id=1, plate_extra=""):
    """A source project's model settings: one object of two parts and its plate."""
    def metadata(key, value):
        return "" if value is None else f'<metadata key="{key}" value="{value}"/>'

    parts = "".join(
        f'<part id="{source_id + 1 + n}" subtype="normal_part">{metadata("name", f"p{n}")}{metadata("extruder", extruder)}'
        '<mesh_stat edges_fixed="0" degenerate_facets="0" facets_removed="0" facets_reversed="0" backwards_edges="0"/></part>'
        for n, extruder in enumerate(part_extruders)
    )
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n<config>'
        f'<object id="{source_id}">{metadata("name", "source")}{metadata("extruder", object_extruder)}{parts}</object>'
        '<plate><metadata key="plater_id" value="1"/><metadata key="bed_type" value="cool_plate"/>'
        f'<metadata key="thumbnail_file" value="Metadata/old.png"/>{plate_extra}'
        '<model_instance><metadata key="object_id" value="1"/></model_instance></plate></config>'
    )


def source_layer_ranges(extruder, model_index=1):
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n<objects>'
        f'<object id="{model_index}"><range min_z="0" max_z="2"><option opt_key="extruder">{extruder}</option>'
        '<option opt_key="layer_height">0.1</option></range></object></objects>'
    )


def merged_object(index, identity, slot_indexes, *, parts=((2, 2),), **members):
    """Request object `index` (0-based) taken from source object 1 with the given (part id, source part id)."""
    record = {
        "model_index": index + 1,
        "assembly_id": 100 + index,
        "instance_id": index,
        "identify_id": f"obj-{index}",
        "source_assembly_id": 1,
        "source_model_settings_xml": source_model_settings(),
        "face_count": 4,
        "parts": [{"part_id": part_id + 10 * index, "source_part_id": source} for part_id, source in parts],
        "source_slot_output_indexes": slot_indexes,
        "source_root_metadata": {identity["name"]: identity["value"]},
        "transform": TRANSFORMS[index],
        "offset_mm": [0, 0, 0],
    }
    record.update(members)
    return record


def merged_request(slicer, version, objects):
    request = single_request(slicer, version, objects=objects)
    request["component_inputs"].pop("layer_config_ranges")
    return request


def identity_of(target):
    dialect = target["package_dialect"]
    return dialect.get("merged_source_identity", dialect["source_identity"])


def merge_projects(vm, slicer, version):
    """Two single-material projects of the target's first machine merged into one palette."""
    source = vm.list_machines(slicer, version)["sources"][0]
    base = {"slicer_id": slicer, "application_version": version, "machine_uid": source["machine_uid"], "nozzle_uid": source["nozzle_uid"]}
    projects = [
        vm.compose_project_settings(dict(base, project_source="vornix_native", source_materials=[material]))["project_settings"]
        for material in PALETTE
    ]
    request = dict(base, hardware_mode="preserve_source", source_materials=PALETTE)
    request["merge_sources"] = [
        {
            "source_id": f"source-{n}",
            **({"project_settings": project} if n else {}),
            "slots": [{"source_slot_id": n, "source_slot_index": 0, "slot_name": PALETTE[n]["name"],
                       "preview_color": PALETTE[n]["colour"], "material_id": project["filament_settings_id"][0]}],
        }
        for n, project in enumerate(projects)
    ]
    return vm.compose_project_settings(projects[0], request)


@pytest.mark.parametrize("slicer,version", [("BambuStudio", "02.08.02.61"), ("OrcaSlicer", "2.4.2")])
def test_merged_sources_compose_one_package(vm, target_document, tmp_path, slicer, version):
    target = target_document(slicer)
    composed = merge_projects(vm, slicer, version)
    project = composed["project_settings"]
    slot_count = len(project["filament_settings_id"])
    # Each source feeds its one slot to the output slot the merge gave it.
    outputs = [[slot["output_slot_index"] for slot in mapping["slots"]] for mapping in composed["source_slot_mappings"]]
    identity = identity_of(target)
    objects = [
        merged_object(n, identity, outputs[n], source_layer_config_ranges_xml=source_layer_ranges("1"))
        for n in range(2)
    ]
    objects.append(merged_object(2, identity, outputs[0], parts=((2, 2), (3, 3))))
    request = merged_request(slicer, version, objects)
    result = vm.compose_model_metadata(project, request)

    assert list(result)[0] == "build_items"
    components = target["package_dialect"]["metadata_components"]
    assert result["build_items"] == [
        {
            "assembly_id": 100 + n,
            "model_index": n + 1,
            "object_ids": [p["part_id"] for p in objects[n]["parts"]],
            "offset": "0 0 0",
            "properties": components.get("build_item_properties", {}),
            "transform": " ".join(format(v, ".17g") for v in TRANSFORMS[n]),
        }
        for n in range(3)
    ]
    planned = parts_by_role(result)
    settings = etree.fromstring(planned["model_settings"]["content"].encode())
    written = [
        (o.get("id"), {m.get("key"): m.get("value") for m in o.findall("metadata") if m.get("key")},
         [(p.get("id"), {m.get("key"): m.get("value") for m in p.findall("metadata")}.get("extruder")) for p in o.findall("part")])
        for o in settings.findall("object")
    ]
    extruder = [str(out[0] + 1) for out in outputs]
    assert [(o_id, meta["extruder"], parts) for o_id, meta, parts in written] == [
        ("100", extruder[0], [("2", extruder[0])]),
        ("101", extruder[1], [("12", extruder[1])]),
        ("102", extruder[0], [("22", extruder[0]), ("23", None)]),
    ]
    assert all(o.find("metadata[@face_count]").get("face_count") == "4" for o in settings.findall("object"))
    plate = settings.find("plate")
    instances = [{m.get("key"): m.get("value") for m in i.findall("metadata")} for i in plate.findall("model_instance")]
    assert instances == [{"object_id": str(100 + n), "instance_id": str(n), "identify_id": f"obj-{n}"} for n in range(3)]
    assert {m.get("key"): m.get("value") for m in plate.findall("metadata")}["bed_type"] == result["project_bed_type"]
    assert [(a.get("object_id"), a.get("transform")) for a in settings.find("assemble")] == [
        (str(100 + n), item["transform"]) for n, item in enumerate(result["build_items"])
    ]

    ranges = etree.fromstring(planned["layer_config_ranges"]["content"].encode())
    assert [(o.get("id"), [opt.text for opt in o.iter("option")]) for o in ranges] == [
        ("1", [extruder[0], "0.1"]), ("2", [extruder[1], "0.1"])
    ]
    assert slot_count == 2

    path = tmp_path / "merged.3mf"
    write_package(path, result, [(item["assembly_id"], item["object_ids"], item["transform"]) for item in result["build_items"]])
    package = read_package(path)
    assert sorted(package["objects"]) == sorted([100, 101, 102, 2, 12, 22, 23])
    # The reader keeps single-precision transforms.
    assert [(item, pytest.approx(rows[3], rel=1e-6)) for item, rows in package["build_items"]] == [
        (100 + n, [float(v) for v in TRANSFORMS[n][9:]]) for n in range(3)
    ]


# (source object extruder, source part extruders, slot output indexes, default slot index; expected object and
# part extruders, or the message after the object or part label). Three final slots.
REMAPS = [
    ("1", ("2", None), [2, 0, 3], None, ("3", ["1", None]), None),
    ("2", ("1", "2"), [2, 0, 3], None, ("1", ["3", "1"]), None),
    ("3", ("1", "2"), [2, 0, 3], 1, ("2", ["3", "1"]), None),
    (None, ("1", "2"), [2, 0, 3], 1, ("2", ["3", "1"]), None),
    ("3", ("1", None), [2, 0, 3], 1, None, ".parts[1] relies on an excluded source object default extruder"),
    ("1", ("3", None), [2, 0, 3], None, None, " maps an extruder outside the final project slots"),
    ("1", ("1", None), [2, 0, 4], None, ("3", ["3", None]), None),
    ("3", ("1", None), [2, 0, 4], None, None, " maps an extruder outside the final project slots"),
    ("3", ("1", None), [2, 0, 3], 3, None, " has no output slot for its default extruder"),
    ("4", ("1", None), [2, 0, 3], None, None, " has an unmapped source extruder 4"),
    ("0", ("1", None), [2, 0, 3], None, None, " has an unmapped source extruder 0"),
    ("+1", ("1", None), [2, 0, 3], None, None, " has an unmapped source extruder +1"),
    ("1", ("1 ", None), [2, 0, 3], None, None, " has an unmapped source extruder 1 "),
    ("1", ("18446744073709551617", None), [2, 0, 3], None, None, " has an unmapped source extruder 18446744073709551617"),
]


@pytest.mark.parametrize("object_extruder,part_extruders,slots,default,expected,message", REMAPS)
def test_merged_extruders_are_remapped_to_the_final_slots(vm, target_document, object_extruder, part_extruders, slots, default, expected, message):
    slicer, version = "BambuStudio", "02.08.02.61"
    project = builtin_project(slicer, version)
    project["filament_settings_id"] = project["filament_settings_id"][:1] * 3
    members = {"source_model_settings_xml": source_model_settings(object_extruder, part_extruders)}
    if default is not None:
        members["default_slot_output_index"] = default
    first = merged_object(0, identity_of(target_document(slicer)), [0, 1, 2])
    second = merged_object(1, identity_of(target_document(slicer)), slots, parts=((2, 2), (3, 3)), **members)
    request = merged_request(slicer, version, [first, second])
    if message is not None:
        label = "request.objects[1]"
        with pytest.raises(ValueError) as raised:
            vm.compose_model_metadata(project, request)
        assert str(raised.value) == label + message
        return
    settings = etree.fromstring(parts_by_role(vm.compose_model_metadata(project, request))["model_settings"]["content"].encode())
    copy = settings.findall("object")[1]
    extruders = [{m.get("key"): m.get("value") for m in p.findall("metadata")}.get("extruder") for p in copy.findall("part")]
    assert (copy.find("metadata[@key='extruder']").get("value"), extruders) == expected


# (extruder text of a source layer range; the written text, or the message after the object label). Two final slots.
LAYER_REMAPS = [("1", "2"), ("0", "0"), ("2", " layer range references an excluded source slot"),
                ("3", " has an unmapped layer-range extruder 3"), ("", " has an empty layer-range extruder")]


@pytest.mark.parametrize("extruder,expected", LAYER_REMAPS)
def test_merged_layer_ranges_are_remapped_to_the_final_slots(vm, target_document, extruder, expected):
    slicer, version = "BambuStudio", "02.08.02.61"
    identity = identity_of(target_document(slicer))
    request = merged_request(slicer, version, [
        merged_object(0, identity, [1, 2], source_layer_config_ranges_xml=source_layer_ranges(extruder)),
        merged_object(1, identity, [0, 1], source_layer_config_ranges_xml=source_layer_ranges("1", model_index=2)),
    ])
    project = builtin_project(slicer, version)
    if expected.startswith(" "):
        with pytest.raises(ValueError) as raised:
            vm.compose_model_metadata(project, request)
        assert str(raised.value) == "request.objects[0]" + expected
        return
    ranges = etree.fromstring(parts_by_role(vm.compose_model_metadata(project, request))["layer_config_ranges"]["content"].encode())
    # The second object's source has no range for its own build position.
    assert [(o.get("id"), [opt.text for opt in o.iter("option")][0]) for o in ranges] == [("1", expected)]


def test_merged_requests_are_refused_where_their_sources_do_not_fit(vm, target_document):
    slicer, version = "BambuStudio", "02.08.02.61"
    identity = identity_of(target_document(slicer))
    project = builtin_project(slicer, version)
    cases = [
        ({"source_root_metadata": {}}, f"request.objects[1] source identity does not match target {identity['name']}={identity['value']}"),
        ({"source_model_settings_xml": "<config><object"}, "request.objects[1] has invalid Metadata/model_settings.config"),
        ({"source_model_settings_xml": "<config" + "><a" * 100000 + ">"}, "request.objects[1] has invalid Metadata/model_settings.config"),
        ({"source_assembly_id": 7}, "request.objects[1] source object was not found in model_settings.config"),
        ({"parts": ((12, 9),)}, "request.objects[1].parts[0] was not found in source model_settings.config"),
        ({"source_layer_config_ranges_xml": "<objects>"}, "request.objects[1] has invalid Metadata/layer_config_ranges.xml"),
        ({"model_index": 3}, "request.objects[1].model_index must match final build order"),
        ({"assembly_id": 100}, "request.objects contains duplicate assembly_id"),
        ({"parts": ((-8, 2),)}, "request.objects contains duplicate part_id across models"),
        ({"source_model_index": 0}, "request.objects[1].source_model_index must be a one-based build index"),
        ({"source_slot_output_indexes": [1.0]}, "request.objects[1].source_slot_output_indexes must contain indexes"),
        ({"transform": [1] * 11}, "request.objects[1].transform must contain exactly 12 numeric values"),
        ({"offset_mm": [0, 0, "0"]}, "request.objects[1].offset_mm must contain only numeric values"),
        ({"source_root_metadata": {identity["name"]: 5}}, "request.objects[1].source_root_metadata values must be text"),
    ]
    for change, message in cases:
        second = merged_object(1, identity, [0], **change)
        request = merged_request(slicer, version, [merged_object(0, identity, [0]), second])
        with pytest.raises(ValueError) as raised:
            vm.compose_model_metadata(project, request)
        assert str(raised.value) == message, change
    # An object that names the value the target writes into its own root metadata is accepted too.
    fallback = next(entry for entry in target_document(slicer)["package_dialect"]["root_metadata"] if entry["name"] == identity["name"])
    request = merged_request(slicer, version, [merged_object(0, {"name": identity["name"], "value": fallback["value"]}, [0])])
    assert vm.compose_model_metadata(project, request)["build_items"][0]["assembly_id"] == 100


def test_merged_slots_are_recorded_when_asked(vm, target_document):
    slicer, version = "BambuStudio", "02.08.02.61"
    identity = identity_of(target_document(slicer))
    slots = [{"slot_id": 1, "name": "Plä"}]
    request = merged_request(slicer, version, [merged_object(0, identity, [0], source_slots=slots)])
    request["output_options"] = {"emit_quessa_merged_slots_json": True}
    settings = etree.fromstring(parts_by_role(vm.compose_model_metadata(builtin_project(slicer, version), request))["model_settings"]["content"].encode())
    assert settings.find("object/metadata[@key='quessa_merged_slots_json']").get("value") == '[{"name":"Plä","slot_id":1}]'
    del request["objects"][0]["source_slots"]
    with pytest.raises(ValueError, match=r"^request\.objects\[0\] is missing required field 'source_slots'$"):
        vm.compose_model_metadata(builtin_project(slicer, version), request)


def test_merged_source_comments_are_copied_unchanged(vm, target_document):
    slicer, version = "BambuStudio", "02.08.02.61"
    identity = identity_of(target_document(slicer))
    plain = source_model_settings()
    # An apostrophe in a comment is no attribute quote: neither the comment nor the
    # line breaks after it become references.
    commented = plain.replace('<object id="1">', "<object id=\"1\"><!-- it's\na note -->", 1)
    printed = [
        parts_by_role(vm.compose_model_metadata(
            builtin_project(slicer, version),
            merged_request(slicer, version, [merged_object(0, identity, [0], source_model_settings_xml=source)]),
        ))["model_settings"]["content"]
        for source in (plain, commented)
    ]
    comment_line = "        <!-- it's\na note -->\n"
    assert comment_line in printed[1]
    assert printed[1].replace(comment_line, "", 1) == printed[0]
