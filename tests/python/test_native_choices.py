import json
import pathlib

import pytest

PRUSA = "PrusaSlicer"


@pytest.fixture(scope="module")
def shared_targets(installed_targets):
    return [(slicer, version) for slicer, version in installed_targets if slicer != PRUSA]


@pytest.fixture(scope="module")
def source_index(vm):
    path = pathlib.Path(vm.__file__).parent / "vornix_metadata_data" / "native_project_sources" / "source-index.json"
    return json.loads(path.read_text(encoding="utf-8"))


def test_machines_list_every_source_with_its_hardware(vm, shared_targets, source_index):
    for slicer, version in shared_targets:
        machines = vm.list_machines(slicer)
        assert machines == vm.list_machines(slicer, version)
        assert machines == json.loads(vm.native_project_source_catalog(slicer))
        indexed = [
            (entry["machine_uid"], entry["nozzle_uid"])
            for entry in source_index["sources"]
            if entry.get("slicer_id") == slicer and entry.get("application_version") == version
        ]
        assert indexed, slicer
        assert [(source["machine_uid"], source["nozzle_uid"]) for source in machines["sources"]] == indexed
        assert (machines["schema_version"], machines["slicer_id"], machines["application_version"]) == (
            1,
            slicer,
            version,
        )
        for source in machines["sources"]:
            assert set(source["hardware_settings"]) == {"printer_model", "nozzle_diameter"}, (slicer, source)
            assert source["source_machine_profile_name"]


def test_native_field_counters_add_up(vm, shared_targets):
    for slicer, version in shared_targets:
        inventory = vm.list_native_fields(slicer)
        assert inventory == vm.list_native_fields(slicer, version)
        summary = inventory["summary"]
        fields = inventory["fields"]
        assert summary["observed_native_fields"] == len(fields)
        assert summary["supported"] + summary["sdk_not_supported"] + summary["unverified"] == len(fields)
        for status in ("supported", "sdk_not_supported", "unverified"):
            assert summary[status] == sum(entry["process_override_status"] == status for entry in fields.values())
        process = [entry for entry in fields.values() if "process" in entry.get("profile_groups", [])]
        assert summary["process_profile_observed_fields"] == len(process)
        assert summary["process_profile_supported_fields"] == sum(
            entry["process_override_status"] == "supported" for entry in process
        )
        contract = inventory["process_settings_contract"]
        assert all(fields[name]["process_override_status"] == "supported" for name in contract["fields"] if name in fields)
        assert inventory["input_aliases"] == {
            alias: {"status": "converted", "native_field": field} for alias, field in contract["aliases"].items()
        }
        assert set(inventory["status_definitions"]) == {
            "supported",
            "converted",
            "sdk_not_supported",
            "target_not_supported",
            "unverified",
        }


def test_unknown_targets_are_named(vm):
    for call in (vm.list_machines, vm.native_project_source_catalog, vm.list_native_fields):
        with pytest.raises(ValueError) as raised:
            call("NoSuchSlicer")
        assert str(raised.value) == "unsupported metadata target version: NoSuchSlicer "
    for call in (vm.list_machines, vm.list_native_fields):
        with pytest.raises(ValueError) as raised:
            call("BambuStudio", "0.0.0")
        assert str(raised.value) == "unsupported metadata target version: BambuStudio 0.0.0"


def test_hostile_slicer_ids_end_in_errors(isolated):
    result = isolated(
        """
        import vornix_metadata as vm
        for slicer in ("\\x00", "../../etc", "é" * 100000):
            for call in (vm.list_machines, vm.list_native_fields, vm.native_project_source_catalog):
                try:
                    call(slicer)
                except ValueError:
                    pass
        print("ok")
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"


def options_request(slicer, version, source, **members):
    request = {
        "slicer_id": slicer,
        "application_version": version,
        "machine_uid": source["machine_uid"],
        "nozzle_uid": source["nozzle_uid"],
    }
    request.update(members)
    return request


def test_project_options_show_the_native_choices_of_each_machine(vm, shared_targets, target_document):
    for slicer, version in shared_targets:
        target = target_document(slicer)
        plate_names = {binding["build_plate_uid"]: binding["project_value"] for binding in target["build_plate_bindings"]}
        for source in vm.list_machines(slicer)["sources"]:
            options = vm.list_project_options(options_request(slicer, version, source))
            where = (slicer, source["machine_uid"], source["nozzle_uid"])
            assert options["process_settings_contract"] == target["process_settings_contract"]
            assert options["source_machine_profile_name"] == source["source_machine_profile_name"]
            assert options["build_plates"], where
            for plate in options["build_plates"]:
                assert plate_names[plate["build_plate_uid"]] == plate["name"]

            prints = {profile["name"]: profile for profile in options["print_profiles"]}
            assert prints[options["default_print_profile_name"]]["available"] is True, where
            assert all(p["available"] or p["unavailable_reason"] for p in prints.values()), where

            filaments = options["filament_profiles"]
            for name in options["default_filament_profile_names"]:
                assert any(f["name"] == name and f["available"] for f in filaments), (where, name)
            assert all(f["available"] or f["unavailable_reason"] for f in filaments), where

            for plate in options["build_plates"]:
                on_plate = vm.list_project_options(
                    options_request(slicer, version, source, build_plate_uid=plate["build_plate_uid"])
                )
                for record in on_plate["filament_profiles"]:
                    if record.get("machine_compatible"):
                        supported = plate["build_plate_uid"] in record["supported_build_plate_uids"]
                        assert record["available"] is supported, (where, record)
                        if not supported:
                            assert record["unavailable_reason"] == "native profile does not support the selected build plate"


def test_packaged_filament_options_name_both_unavailable_reasons(vm):
    machines = vm.list_machines("BambuStudio")
    source = next(s for s in machines["sources"] if s["source_machine_profile_name"] == "Bambu Lab X1 Carbon 0.4 nozzle")
    request = options_request("BambuStudio", machines["application_version"], source)
    options = vm.list_project_options(request)
    foreign = [f for f in options["filament_profiles"] if f.get("machine_compatible") is False and f.get("material_type")]
    assert foreign, options["filament_profiles"]
    for record in foreign:
        assert record["available"] is False
        assert record["unavailable_reason"] == "native profile is incompatible with the selected machine"
        assert record["name"] not in options["default_filament_profile_names"]

    refused = set()
    for plate in options["build_plates"]:
        on_plate = vm.list_project_options({**request, "build_plate_uid": plate["build_plate_uid"]})
        reasons = {f["name"]: f.get("unavailable_reason") for f in on_plate["filament_profiles"]}
        # The machine refusal outranks a plate refusal, whichever plate is chosen.
        assert all(reasons[f["name"]] == "native profile is incompatible with the selected machine" for f in foreign)
        refused |= {name for name, reason in reasons.items()
                    if reason == "native profile does not support the selected build plate"}
    assert refused


@pytest.mark.parametrize(
    "members, message",
    [
        ({"application_version": ""}, "options request requires non-empty 'application_version'"),
        ({"nozzle_uid": None}, "options request requires non-empty 'nozzle_uid'"),
        ({"nozzle_uid": "nozzle:none"}, "no unique native source for requested machine/nozzle"),
        ({"build_plate_uid": "build_plate:none"}, "build_plate_uid is not supported by the requested target/machine"),
        ({"application_version": "0.0.0"}, "unsupported metadata target version: BambuStudio 0.0.0"),
    ],
)
def test_project_option_failures(vm, members, message):
    machines = vm.list_machines("BambuStudio")
    request = options_request("BambuStudio", machines["application_version"], machines["sources"][0], **members)
    with pytest.raises(ValueError) as raised:
        vm.list_project_options(request)
    assert str(raised.value) == message


def test_project_options_take_only_dictionaries_the_host_can_write(vm):
    for request in (None, '{"slicer_id": "BambuStudio"}'):
        with pytest.raises(TypeError):
            vm.list_project_options(request)
    with pytest.raises(ValueError) as raised:
        vm.list_project_options({"slicer_id": {1, 2}})
    assert str(raised.value).startswith("TypeError: ")
    with pytest.raises(ValueError) as raised:
        vm.list_project_options({"slicer_id": float("nan")})
    assert str(raised.value).startswith("ValueError: ")


def test_hostile_option_requests_end_in_errors(isolated):
    result = isolated(
        """
        import vornix_metadata as vm
        nested = {}
        for _ in range(900):
            nested = {"x": nested}
        requests = [
            {"slicer_id": "a\\x00b", "application_version": "1", "machine_uid": "m", "nozzle_uid": "n"},
            {"slicer_id": "BambuStudio", "application_version": "\\udcff"},
            {"slicer_id": "x" * 1_000_000, "application_version": "1", "machine_uid": "m", "nozzle_uid": "n"},
            {"slicer_id": nested},
        ]
        for request in requests:
            try:
                vm.list_project_options(request)
            except (ValueError, RecursionError):
                pass
        print("ok")
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"


@pytest.fixture(scope="module")
def prusa_catalog(vm):
    path = pathlib.Path(vm.__file__).parent / "vornix_metadata_data" / "native_project_sources" / "prusa-3" / "catalog.json"
    return json.loads(path.read_text(encoding="utf-8"))


def test_prusa_machines_list_every_catalog_source(vm, prusa_catalog):
    machines = vm.list_machines(PRUSA)
    assert machines == vm.list_machines(PRUSA, "3.0.0-alpha12")
    assert machines == json.loads(vm.native_project_source_catalog(PRUSA))
    assert {key: machines[key] for key in ("schema_version", "slicer_id", "application_version",
                                           "filament_slot_policy", "source")} == {
        "schema_version": 1, "slicer_id": PRUSA, "application_version": "3.0.0-alpha12",
        "filament_slot_policy": "preserve_native_capacity", "source": prusa_catalog["source"]}
    assert "base" not in machines
    expected = [{k: v for k, v in entry.items() if k not in ("config_patch", "config_parent")}
                for entry in prusa_catalog["sources"]]
    assert machines["sources"] == expected
    # A single-tool printer, a multi-tool printer and one with a material feeder.
    assert {"prusa:mk4s", "prusa:xl-5t", "prusa:mk4s-mmu3"} <= {s["machine_uid"] for s in machines["sources"]}


def test_prusa_options_offer_each_sources_sheet_and_presets(vm, prusa_catalog, target_document):
    target = target_document(PRUSA)
    for source in vm.list_machines(PRUSA)["sources"]:
        options = vm.list_project_options(options_request(PRUSA, "3.0.0-alpha12", source))
        where = (source["machine_uid"], source["nozzle_uid"])
        assert {k: options[k] for k in source} == source, where
        assert (options["slicer_id"], options["application_version"]) == (PRUSA, "3.0.0-alpha12")
        [plate] = options["build_plates"]
        assert plate["build_plate_uid"] == "prusa-sheet:" + plate["project_value"], where
        assert options["print_profiles"] == [{"name": source["default_print_profile_name"], "available": True}]
        names = list(dict.fromkeys(source["default_filament_profile_names"]))
        assert options["filament_profiles"] == [
            {"name": name, "available": True, "material_type": "PLA"} for name in names], where
        assert options["process_settings_contract"] == target["process_settings_contract"]
        assert options["material_settings_contract"] == target["material_settings_contract"]


@pytest.mark.parametrize(
    "members, message",
    [
        ({"nozzle_uid": "nozzle:9mm"}, "PrusaSlicer 3: no native configuration for selected machine/nozzle"),
        ({"machine_uid": "machine:prusa-mk4s"}, "PrusaSlicer 3: no native configuration for selected machine/nozzle"),
        ({"application_version": "2.9.4"}, "unsupported metadata target version: PrusaSlicer 2.9.4"),
    ],
)
def test_prusa_option_failures(vm, members, message):
    source = vm.list_machines(PRUSA)["sources"][0]
    with pytest.raises(ValueError) as raised:
        vm.list_project_options(options_request(PRUSA, "3.0.0-alpha12", source, **members))
    assert str(raised.value) == message


def test_prusa_native_fields_come_from_the_packaged_schema(vm, target_document):
    schema_path = (pathlib.Path(vm.__file__).parent / "vornix_metadata_data" / "native_project_sources" / "prusa-3"
                   / "schema.json")
    schema = json.loads(schema_path.read_text(encoding="utf-8"))
    target = target_document(PRUSA)
    inventory = vm.list_native_fields(PRUSA)
    assert inventory == vm.list_native_fields(PRUSA, "3.0.0-alpha12")
    expected_keys = {f"{section}.{item['name']}" for section in ("print", "printer", "filament")
                     for item in schema[section]["items"]}
    assert set(inventory["fields"]) == expected_keys
    process, material = target["process_settings_contract"]["fields"], target["material_settings_contract"]["fields"]
    for key, entry in inventory["fields"].items():
        section, name = key.split(".", 1)
        assert entry["profile_groups"] == [section] and entry["definitions"][0]["name"] == name
        supported = section == "print" and name in process
        assert entry["process_override_status"] == ("supported" if supported else "sdk_not_supported"), key
        if section == "filament":
            assert entry["material_override_status"] == ("supported" if name in material else "sdk_not_supported")
    # Every field the contracts accept is described by the schema.
    assert {f"print.{name}" for name in process} <= expected_keys
    assert {f"filament.{name}" for name in material} <= expected_keys
    assert inventory["summary"] == {"observed_native_fields": len(expected_keys), "supported": len(process),
                                    "sdk_not_supported": len(expected_keys) - len(process), "unverified": 0}
