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
