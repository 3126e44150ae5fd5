import json
import pathlib

import pytest

SHARED_DIALECT = {
    "enabled_key": "enable_prime_tower",
    "x_key": "wipe_tower_x",
    "y_key": "wipe_tower_y",
    "width_key": "prime_tower_width",
    "rotation_key": "wipe_tower_rotation_angle",
    "process_difference_key": "different_settings_to_system",
}
NATIVE_CONTAINER = pathlib.Path(__file__).parents[1] / "fixtures" / "prusa3" / "native_container.json"
PRUSA3_DIALECT = json.dumps({"project_format": "prusa3"})
PROJECT = {
    "wipe_tower_x": ["10", "20"],
    "wipe_tower_y": ["30", "40"],
    "different_settings_to_system": ["layer_height", "", ""],
}


SHARED_DIALECT_SLICERS = [
    "BambuStudio",
    "OrcaSlicer",
    "QIDIStudio",
    "ElegooSlicer",
    "AnycubicSlicerNext",
    "FlashStudio",
    "SnapmakerOrca",
]


@pytest.mark.parametrize("slicer_id", SHARED_DIALECT_SLICERS)
def test_patches_the_project_settings_of_each_shared_dialect(vm, installed_targets, target_document, slicer_id):
    if slicer_id not in {slicer for slicer, _ in installed_targets}:
        pytest.skip(f"no installed {slicer_id} target")
    document = target_document(slicer_id)
    if "package_dialect" not in document:
        pytest.skip(f"the packaged {slicer_id} target has no package_dialect yet")
    check_patch_with_target_dialect(vm, document["package_dialect"]["wipe_tower"])


def check_patch_with_target_dialect(vm, dialect):
    project = {
        dialect["x_key"]: ["10", "20"],
        dialect["y_key"]: ["30", "40"],
        dialect["process_difference_key"]: ["layer_height", "", ""],
    }
    wall_types = sorted(dialect.get("wall_type", {}).get("values", {}))
    settings = (
        '{"enabled":true,"width_mm":35,"rotation_deg":-0,'
        + (f'"wall_type":"{wall_types[0]}",' if wall_types else "")
        + '"positions":[{"plate_index":1,"x_mm":5.5,"y_mm":-0}]}'
    )
    patched = json.loads(vm.patch_wipe_tower(json.dumps(project), settings, json.dumps(dialect)))
    written = {dialect["enabled_key"], dialect["width_key"], dialect["rotation_key"], dialect["x_key"], dialect["y_key"]}
    assert patched[dialect["enabled_key"]] == "1"
    assert patched[dialect["width_key"]] == "35"
    assert patched[dialect["rotation_key"]] == "-0"
    assert patched[dialect["x_key"]] == ["10", "5.5"]
    assert patched[dialect["y_key"]] == ["30", "-0"]
    if wall_types:
        key = dialect["wall_type"]["key"]
        assert patched[key] == dialect["wall_type"]["values"][wall_types[0]]
        written.add(key)
    entries = patched[dialect["process_difference_key"]]
    if dialect.get("record_process_differences", True):
        assert entries == [";".join(["layer_height", *sorted(written)]), "", ""]
    else:
        assert entries == ["layer_height", "", ""]


@pytest.mark.parametrize("record", [True, False, None])
def test_appends_the_process_entry_only_when_the_dialect_records(vm, record):
    dialect = dict(SHARED_DIALECT)
    if record is not None:
        dialect["record_process_differences"] = record
    patched = json.loads(vm.patch_wipe_tower(json.dumps(PROJECT), '{"width_mm":12.5}', json.dumps(dialect)))
    expected_first = "layer_height;prime_tower_width" if record in (True, None) else "layer_height"
    assert patched["different_settings_to_system"] == [expected_first, "", ""]
    assert patched["prime_tower_width"] == "12.5"


def test_writes_negative_zero_rotation_as_minus_zero(vm):
    dialect = json.dumps(SHARED_DIALECT)
    for text, expected in [("-0", "-0"), ("-0.0", "-0"), ("0", "0"), ("-0.5", "-0.5"), ("1e-7", "0.0000001")]:
        patched = json.loads(vm.patch_wipe_tower(json.dumps(PROJECT), f'{{"rotation_deg": {text}}}', dialect))
        assert patched["wipe_tower_rotation_angle"] == expected


@pytest.mark.parametrize(
    "project, settings, dialect, message",
    [
        # A repeated member in the settings or dialect text wins over everything after parsing.
        ("[]", '{"a":1,"a":2}', "{}", "duplicate JSON field: a"),
        ("{}", "{}", '{"x_key":"a","x_key":"b"}', "duplicate JSON field: x_key"),
        # A project that is not an object comes before the settings text is scanned.
        ("[]", '{"positions":[{"plate_index":-0}]}', "{}", "project settings must be an object"),
        # The negative-zero plate index wins over a broken dialect and unknown members.
        ("{}", '{"positions":[{"plate_index":-0,"x_mm":1,"y_mm":1}]}', "{}",
         "wipe tower plate_index must be a nonnegative integer"),
        ("{}", '{"bogus":[{"plate_index": -0.00}]}', "{}", "wipe tower plate_index must be a nonnegative integer"),
        ("{}", '{"bogus":1}', "{}", "missing wipe tower dialect field: enabled_key"),
        ("{}", '{"bogus":1}', json.dumps(SHARED_DIALECT), "unknown wipe tower settings field: bogus"),
        ("{}", '{"positions":[{"plate_index":0,"x_mm":1,"y_mm":1},{"plate_index":0,"x_mm":2,"y_mm":2}]}',
         json.dumps(SHARED_DIALECT), "wipe tower plate_index occurs more than once"),
        ("{}", "{} x", "{}", "invalid JSON: [json.exception.parse_error.101]"),
    ],
)
def test_reports_failures_in_order_as_value_errors(vm, project, settings, dialect, message):
    with pytest.raises(ValueError) as raised:
        vm.patch_wipe_tower(project, settings, dialect)
    assert str(raised.value).startswith(message)
    assert type(raised.value) is ValueError


def test_other_failures_keep_the_standard_translation(vm):
    with pytest.raises(RuntimeError, match=r"^\[json.exception.type_error.306\] cannot use value\(\) with array$"):
        vm.patch_wipe_tower("{}", "{}", "[]")
    with pytest.raises(RuntimeError, match=r"type_error.302\] type must be string, but is number$"):
        vm.patch_wipe_tower("{}", "{}", '{"project_format":1}')
    with pytest.raises(ValueError, match="^invalid JSON: "):
        vm.patch_wipe_tower("{}", "{}", "not json")
    with pytest.raises(TypeError):
        vm.patch_wipe_tower("{}", None, "{}")


def test_accepts_bytes_and_returns_compact_sorted_text(vm):
    result = vm.patch_wipe_tower(b'{ "b": "\xc3\xa9", "a": 1 }', b"{}", json.dumps(SHARED_DIALECT).encode())
    assert result == '{"a":1,"b":"é"}'


def test_untrusted_texts_end_in_errors_not_crashes(isolated):
    completed = isolated(
        """
        import json
        import vornix_metadata as vm

        dialect = json.dumps({
            "enabled_key": "e", "x_key": "x", "y_key": "y", "width_key": "w",
            "rotation_key": "r", "process_difference_key": "d",
        })
        deep = "[" * 100_000 + "]" * 100_000
        deep_object = '{"a":' * 100_000 + "1" + "}" * 100_000
        huge_string = '{"wall_type":"' + "x" * 10_000_000 + '"}'
        long_number = '{"width_mm":' + "9" * 5000 + "}"
        long_decimal = '{"width_mm":0.' + "0" * 4999 + "1}"
        long_slot = json.dumps({"x": ["9" * 5000], "y": ["1"]})
        invalid_utf8 = b'{"a":"\\xff\\xfe"}'
        plate0 = '{"positions":[{"plate_index":0,"x_mm":1,"y_mm":1}]}'
        cases = [
            (deep, "{}", dialect), ("{}", deep, dialect), ("{}", "{}", deep),
            (deep_object, "{}", dialect), ("{}", deep_object, dialect),
            ("{}", huge_string, dialect),
            ("{}", long_number, dialect), (long_number, "{}", dialect),
            ("{}", long_decimal, dialect),
            (long_slot, plate0, dialect),
            (invalid_utf8, "{}", dialect), ("{}", invalid_utf8, dialect), ("{}", "{}", invalid_utf8),
            ("{}", '{"wall_type":"\\u0000"}', dialect),
            ("{}", '{"wall_type":"' + chr(92) + 'u0000"}', dialect),
        ]
        outcomes = []
        for project, settings, dialect_text in cases:
            try:
                vm.patch_wipe_tower(project, settings, dialect_text)
                outcomes.append("ok")
            except ValueError as error:
                outcomes.append(str(error)[:40])
        print(json.dumps(outcomes))
        """
    )
    assert completed.returncode == 0, completed.stderr[-2000:]
    parse_error = "invalid JSON: [json.exception.parse_erro"
    overflow = "invalid JSON: [json.exception.out_of_ran"
    unsupported_wall = "wipe tower dialect does not support wall"
    assert json.loads(completed.stdout) == [
        *[parse_error] * 5,
        unsupported_wall,
        overflow,
        overflow,
        "wipe tower width_mm must be finite and p",  # the tiny decimal reads as 0
        "x must be an array of finite numeric str",
        *[parse_error] * 3,
        parse_error,  # a raw NUL byte inside a string
        unsupported_wall,  # an escaped one
    ]


def test_prusa_slicer_3_dialect_patches_the_native_project(vm):
    container = NATIVE_CONTAINER.read_text(encoding="utf-8")
    settings = {"enabled": True, "width_mm": "55", "rotation_deg": 90,
                "positions": [{"plate_index": 0, "x_mm": 170, "y_mm": 140}]}
    patched = json.loads(vm.patch_wipe_tower(container, json.dumps(settings), PRUSA3_DIALECT))
    native = patched["config_containers"][0]
    assert (native["configuration"]["print_settings"]["wipe_tower"],
            native["configuration"]["print_settings"]["wipe_tower_width"]) == (True, 55)
    assert native["beds"][0]["wipe_tower"] == {"x": 170, "y": 140, "rotation_angle": 90}
    assert patched["project"] == {"id": "hw-1", "version": 1}


@pytest.mark.parametrize(
    "settings, message",
    [
        ('{"wall_type":"rib"}', "PrusaSlicer 3: unknown wipe tower field 'wall_type'"),
        ('{"width_mm":0}', "PrusaSlicer 3: wipe tower width must be positive"),
        ('{"positions":[{"plate_index":1,"x_mm":1,"y_mm":1}]}', "PrusaSlicer 3: wipe tower plate index is absent or duplicated"),
        ('{"positions":[{"plate_index":0,"x_mm":1}]}', "[json.exception.out_of_range.403] key 'y_mm' not found"),
    ],
)
def test_prusa_slicer_3_failures_are_value_errors(vm, settings, message):
    with pytest.raises(ValueError) as raised:
        vm.patch_wipe_tower(NATIVE_CONTAINER.read_text(encoding="utf-8"), settings, PRUSA3_DIALECT)
    assert str(raised.value) == message
