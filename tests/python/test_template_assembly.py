import json
import pathlib
import struct

import pytest

FIXTURES = pathlib.Path(__file__).parents[1] / "fixtures" / "templates"
SPILLAGE = "; Compensate for filament spillage during waiting temperature"


def fixture(name):
    return json.loads((FIXTURES / name).read_text(encoding="utf-8"))


def project_template(vm, base, registry, options):
    registry_text = None if registry is None else json.dumps(registry)
    text = vm.assemble_project_template(json.dumps(base), registry_text, json.dumps(options))
    assert text == json.dumps(json.loads(text), sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return json.loads(text)


def registry_template(vm, settings, options):
    text = vm.assemble_machine_registry_template(json.dumps(settings), json.dumps(options))
    return json.loads(text)


def init_array_entries(path):
    """Number of load-time initialisers listed in the shared object's .init_array."""
    data = path.read_bytes()
    assert data[:4] == b"\x7fELF" and data[4] == 2 and data[5] == 1, "expects a 64-bit little-endian ELF file"
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    def section(index):
        return struct.unpack_from("<IIQQQQ", data, shoff + index * shentsize)
    names_offset = section(shstrndx)[4]
    for index in range(shnum):
        name, _, _, _, _, size = section(index)
        if data[names_offset + name:].split(b"\0", 1)[0] == b".init_array":
            return size // 8
    return 0


def test_only_the_key_sets_are_built_at_load_time(vm):
    # The C runtime's own frame entry and the one initialiser that builds the
    # template key sets; any other namespace-scope object with a constructor
    # would add an entry.
    assert init_array_entries(pathlib.Path(vm.__file__)) == 2


def test_template_kinds(vm):
    base = fixture("base_project.json")
    registry = fixture("registry_machine.json")
    flush_block = (
        "M620 S[next_extruder]\n; FLUSH_START\n" + SPILLAGE + "\n; FLUSH_END\nM621 S[next_extruder]\n"
    )

    alone = project_template(vm, base, None, {"project_template_kind": "compatibility"})
    assert alone == {**base, "change_filament_gcode": flush_block}

    none = project_template(vm, base, registry, {"project_template_kind": "none"})
    assert none == registry

    minimal = project_template(vm, {}, None, {"project_template_kind": "minimal"})
    assert len(minimal) == 13 and minimal["filament_settings_id"] == ["Generic PLA"] * 8
    assert minimal["elefant_foot_compensation"] == "0"
    assert project_template(vm, {}, None, {}) == {}

    printer = project_template(vm, base, registry, {})
    identity = {
        "bed_exclude_area": registry["bed_exclude_area"],
        "nozzle_diameter": ["0.2"],
        "printable_area": ["0x0", "256x0", "256x256", "5"],
        "printable_height": 250,
        "printer_settings_id": "Vornix P1 0.2 nozzle",
        "printer_variant": "0.2",
    }
    expected = {k: v for k, v in base.items() if k != "inherits"}
    expected.update(identity, name="project_settings", **{"from": "project"}, change_filament_gcode=flush_block)
    assert printer == expected
    for kind in ("printer", "minimal", "unknown"):
        assert project_template(vm, base, registry, {"project_template_kind": kind}) == printer

    compatibility = project_template(vm, base, registry, {"project_template_kind": "compatibility"})
    taken = {k for k in compatibility if compatibility.get(k) != printer.get(k)}
    assert taken == {
        "nozzle_type", "extruder_offset", "machine_max_speed_x", "default_filament_profile",
        "default_print_profile", "different_settings_to_system", "filament_settings_id",
    }
    assert compatibility["different_settings_to_system"] == ["nozzle_type;printable_area;wall_loops", "", "printable_area"]
    assert compatibility["layer_height"] == base["layer_height"]


def test_nozzle_rename_and_version(vm):
    base = fixture("base_project.json")
    registry = fixture("registry_machine.json")
    options = {"legacy_nozzle_size": "0.4", "registry_nozzle_size": "0.2", "source_version": "2.8.0.51"}
    result = project_template(vm, base, registry, options)
    assert result["compatible_printers"] == ["Vornix P1 0.2 nozzle", "Other 0.4 nozzle"]
    assert result["print_settings_id"] == "0.20mm Standard @Vornix P1 0.2 nozzle"
    assert result["filament_settings_id"] == ["Vornix PLA @Vornix P1 0.2 nozzle"] * 2
    assert result["default_print_profile"] == registry["default_print_profile"]
    assert result["version"] == "2.8.0.51"

    for source, expected in [("2.7.9", "02.08.00.50"), ("2.8-beta", "02.08.00.50"), ("2.10", "2.10"), ("02.8.0.50", "02.8.0.50")]:
        assert project_template(vm, base, registry, {"source_version": source})["version"] == expected, source


def test_flash_studio_copies_every_member(vm):
    base = fixture("base_project.json")
    registry = {**fixture("registry_machine.json"), "different_settings_to_system": ["a", "b;c"], "version": "1.0"}
    result = project_template(vm, base, registry, {"slicer_id": " FlashStudio ", "source_version": "9.0"})
    for key, value in registry.items():
        if key not in ("type", "instantiation", "inherits", "name", "printable_area", "different_settings_to_system"):
            assert result[key] == value, key
    assert "type" not in result and "instantiation" not in result
    assert result["different_settings_to_system"] == ["a;b;c", "b;c"]
    assert result["version"] == "1.0"


@pytest.mark.parametrize("end", ["\n", "\r\n"])
def test_flush_rewrite_keeps_line_ends_and_is_idempotent(vm, end):
    gcode = f"M620{end}; {SPILLAGE[2:]}{end}M621{end}"
    first = project_template(vm, {"change_filament_gcode": gcode}, None, {})
    assert first["change_filament_gcode"] == f"M620{end}; FLUSH_START{end}{SPILLAGE}{end}; FLUSH_END{end}M621{end}"
    assert project_template(vm, first, None, {}) == first


def test_machine_registry_template_two_slots(vm):
    keys = [
        "bed_temperature", "bed_temperature_initial_layer", "cool_plate_temp", "cool_plate_temp_initial_layer",
        "eng_plate_temp", "eng_plate_temp_initial_layer", "filament_type", "hot_plate_temp",
        "hot_plate_temp_initial_layer", "nozzle_temperature", "nozzle_temperature_initial_layer",
        "printer_settings_id", "textured_plate_temp", "textured_plate_temp_initial_layer",
    ]
    options = {"protected_process_settings": {}, "slot_count": 2}
    bambu = registry_template(vm, {}, options)
    assert bambu["application_metadata"] is None
    assert bambu["settings"]["different_settings_to_system"] == [";".join(keys)]
    assert bambu["settings"]["nozzle_temperature"] == ["220", "220"]
    assert bambu["settings"]["cool_plate_temp"] == ["0", "0"]

    orca = registry_template(vm, {}, {**options, "slicer_id": "OrcaSlicer"})
    assert orca["settings"]["different_settings_to_system"] == [";".join(sorted(keys + ["precise_outer_wall"]))]
    assert orca["settings"]["precise_outer_wall"] == "0"

    qidi = registry_template(
        vm, {}, {**options, "slicer_id": "QIDIStudio", "source_version": "02.07.02.60", "nozzle_size": "0.4"}
    )
    assert qidi["application_metadata"] == "BambuStudio-02.07.02.60"
    assert qidi["settings"]["version"] == "02.07.02.60"
    assert qidi["settings"]["printer_variant"] == "0.4"
    assert qidi["settings"]["printer_extruder_id"] == ["1"]
    assert qidi["settings"]["different_settings_to_system"] == [";".join(keys)]


def test_values_are_written_as_texts(vm):
    text = vm.assemble_machine_registry_template(
        '{"different_settings_to_system":[null,"a"]}',
        '{"protected_process_settings":{},"source_profile_name":true,"slot_count":0,'
        '"source_version":0.30000000000000004,"default_application_metadata":false}',
    )
    result = json.loads(text)
    assert result["application_metadata"] == "False"
    assert result["settings"]["printer_settings_id"] == "True"
    assert result["settings"]["different_settings_to_system"][0].startswith("None;a;")
    assert text.startswith('{"application_metadata":"False","settings":{')

    numbers = registry_template(vm, {}, {"source_version": 2.0})
    assert numbers["application_metadata"] == "BambuStudio-2.0"
    area = project_template(vm, {}, {"printable_area": [0.1, 2, 1e20, None, True]}, {})["printable_area"]
    assert area == ["0.1", "2", "1e+20", "None", "True"]


@pytest.mark.parametrize(
    "count, slots", [(-3, 0), (False, 0), (True, 1), (2.9, 2), (-1e300, 0), (1024, 1024)]
)
def test_slot_count(vm, count, slots):
    result = registry_template(vm, {}, {"protected_process_settings": {}, "slot_count": count})
    assert result["settings"]["filament_type"] == ["PLA"] * slots


def test_slot_count_errors(vm, isolated):
    for count in ("1025", "1e300", "18446744073709551615"):
        with pytest.raises(ValueError, match="^machine registry template slot_count exceeds 1024$"):
            vm.assemble_machine_registry_template("{}", '{"protected_process_settings":{},"slot_count":%s}' % count)
    with pytest.raises(RuntimeError, match=r"type_error\.302\] type must be number, but is string"):
        vm.assemble_machine_registry_template("{}", '{"protected_process_settings":{},"slot_count":"4"}')
    with pytest.raises(RuntimeError, match=r"out_of_range\.406"):
        vm.assemble_machine_registry_template("{}", '{"protected_process_settings":{},"slot_count":1e999}')
    # json.dumps writes non-finite floats as bare words, which do not parse.
    for count in ("NaN", "Infinity", "-Infinity"):
        with pytest.raises(RuntimeError, match=r"parse_error\.101"):
            vm.assemble_machine_registry_template("{}", '{"protected_process_settings":{},"slot_count":%s}' % count)
    done = isolated(
        """
        import vornix_metadata as vm
        try:
            vm.assemble_machine_registry_template("{}", '{"protected_process_settings":{},"slot_count":1e308}')
        except ValueError as error:
            print(error)
        """
    )
    assert done.returncode == 0 and done.stdout.strip() == "machine registry template slot_count exceeds 1024"


def test_failures_reach_python_by_record(vm):
    with pytest.raises(ValueError, match=r"^\[json\.exception\.parse_error\.101\]"):
        vm.assemble_project_template("{}", "", "{}")
    with pytest.raises(ValueError, match=r"type_error\.306\] cannot use value\(\) with array$"):
        vm.assemble_project_template("{}", None, "[]")
    with pytest.raises(ValueError, match=r"type_error\.302\] type must be string, but is number$"):
        vm.assemble_project_template("{}", "{}", '{"project_template_kind":1}')
    with pytest.raises(RuntimeError, match=r"type_error\.312\] cannot use update\(\) with string$"):
        vm.assemble_machine_registry_template("{}", '{"protected_process_settings":"x"}')
    with pytest.raises(RuntimeError, match=r"parse_error\.101"):
        vm.assemble_machine_registry_template("{", "{}")
    with pytest.raises(TypeError):
        vm.assemble_project_template("{}", options_json="{}")
    with pytest.raises(TypeError):
        vm.assemble_machine_registry_template({}, "{}")
    assert vm.assemble_project_template(b'{"a":1}', None, b"{}") == '{"a":1}'
    assert vm.assemble_project_template(
        base_project_json="{}", registry_machine_json="{}", options_json="{}"
    ) == '{"from":"project","name":"project_settings"}'


def native_nozzle_pairs(vm):
    """(source, base project, registry machine) per packaged machine with a 0.4 mm and another nozzle.

    The base project is what a slicer saves for the 0.4 mm source from its native machine and default
    process profiles; the registry machine is the other nozzle's native machine profile."""
    root = pathlib.Path(vm.__file__).parent / "vornix_metadata_data" / "native_project_sources"
    index = json.loads((root / "source-index.json").read_text(encoding="utf-8"))
    sources = index["sources"]
    def profile(path):
        """The profile with its recorded parents merged in, as the slicer saves it."""
        resolved = {}
        for parent in index["references"][path].values():
            resolved.update(profile(parent))
        return {**resolved, **json.loads((root / path).read_text(encoding="utf-8"))}
    for small in sources:
        for other in sources:
            if (small["nozzle_uid"] == "nozzle:0.4mm" != other["nozzle_uid"]
                    and (small["slicer_id"], small["machine_uid"]) == (other["slicer_id"], other["machine_uid"])):
                default = next(o for o in small["print_profile_options"] if o["name"] == small["default_print_profile_name"])
                base = {**profile(small["machine_profile_path"]), **profile(default["path"])}
                base.update(
                    printer_settings_id=small["source_machine_profile_name"],
                    print_settings_id=small["default_print_profile_name"],
                    filament_settings_id=small["default_filament_profile_names"],
                    print_compatible_printers=[small["source_machine_profile_name"]],
                )
                yield small, base, profile(other["machine_profile_path"])


def test_template_kinds_on_packaged_native_projects(vm):
    pairs = list(native_nozzle_pairs(vm))
    assert {small["slicer_id"] for small, _, _ in pairs} >= {
        "BambuStudio", "OrcaSlicer", "QIDIStudio", "ElegooSlicer", "AnycubicSlicerNext", "FlashStudio", "SnapmakerOrca",
    }
    for small, base, registry in pairs:
        slicer = small["slicer_id"]
        options = {
            "slicer_id": slicer,
            "legacy_nozzle_size": base["printer_variant"],
            "registry_nozzle_size": registry["printer_variant"],
        }
        assert project_template(vm, base, None, options) == base
        assert project_template(vm, base, registry, {"project_template_kind": "none"}) == registry
        assert len(project_template(vm, {}, None, {"project_template_kind": "minimal"})) == 13

        printer = project_template(vm, base, registry, options)
        compatibility = project_template(vm, base, registry, {**options, "project_template_kind": "compatibility"})
        for result in (printer, compatibility):
            assert not {"type", "instantiation", "inherits"} & result.keys(), slicer
            assert (result["name"], result["from"]) == ("project_settings", "project")
            assert result["printer_variant"] == registry["printer_variant"]
            assert result["nozzle_diameter"] == registry["nozzle_diameter"]
            assert result["filament_settings_id"] == [registry["default_filament_profile"][0]] * len(
                base["filament_settings_id"]
            )
            old_profile = f"{registry['printer_model']} {base['printer_variant']} nozzle"
            if base["printer_settings_id"] == old_profile:
                assert result["print_compatible_printers"] == [registry["name"]], slicer
        if slicer == "FlashStudio":
            assert printer == compatibility
            assert printer["version"] == registry["version"]
        else:
            assert printer["layer_height"] == base["layer_height"]
            for key in ("printer_structure", "printer_model"):
                if key in registry:
                    assert compatibility[key] == registry[key], (slicer, key)
