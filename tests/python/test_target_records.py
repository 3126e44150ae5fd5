import json

import pytest

TWO_VERSIONS = {
    "translations/targets/a.json": {"target_contract": {"slicer_id": "OrcaSlicer", "application_version": "1"}},
    "translations/targets/b.json": {"target_contract": {"slicer_id": "OrcaSlicer", "application_version": "2"}},
}


def test_list_targets_mirrors_the_installed_catalog(vm, installed_targets):
    listing = vm.list_targets()
    assert listing["schema_version"] == 1
    assert all(set(entry) == {"application_version", "slicer_id"} for entry in listing["targets"])
    assert installed_targets[0] == ("BambuStudio", "02.08.02.61")
    assert ("PrusaSlicer", "3.0.0-alpha12") in installed_targets


def test_metadata_target_returns_the_compact_contract(vm, target_document):
    expected = json.dumps(target_document("OrcaSlicer")["target_contract"], sort_keys=True, separators=(",", ":"))
    assert vm.metadata_target("OrcaSlicer") == expected
    assert vm.metadata_target(b"OrcaSlicer") == expected


@pytest.mark.parametrize("call", ["metadata_target", "metadata_resource_specs"])
def test_an_unknown_slicer_fails_with_the_loader_message(vm, call):
    with pytest.raises(RuntimeError) as error:
        getattr(vm, call)("NoSuchSlicer")
    assert str(error.value) == "unsupported metadata target version: NoSuchSlicer "


@pytest.mark.parametrize("arguments", [(), (3,), ("OrcaSlicer", "extra")])
def test_metadata_target_refuses_arguments_that_do_not_fit(vm, arguments):
    with pytest.raises(TypeError):
        vm.metadata_target(*arguments)


def test_two_versions_of_one_slicer_are_not_unique(module_with_data):
    result = module_with_data(
        TWO_VERSIONS,
        """
        for call in (vm.metadata_target, vm.metadata_resource_specs):
            try:
                call("OrcaSlicer")
            except RuntimeError as error:
                print(error)
        """,
    )
    assert result.stdout.splitlines() == ["packaged slicer/version selection is not unique"] * 2, result.stderr


def test_resource_specs_return_any_json_type_and_need_the_members(module_with_data):
    files = {
        "translations/targets/a.json": {
            "target_contract": {"slicer_id": "A", "application_version": "1"},
            "package_dialect": {"metadata_components": {"resources": [{"path": "Metadata/x.config"}]}},
        },
        "translations/targets/b.json": {
            "target_contract": {"slicer_id": "B", "application_version": "1"},
            "package_dialect": {},
        },
    }
    result = module_with_data(
        files,
        """
        print(vm.metadata_resource_specs("A"))
        try:
            vm.metadata_resource_specs("B")
        except RuntimeError as error:
            print(error)
        """,
    )
    assert result.stdout.splitlines() == [
        '[{"path":"Metadata/x.config"}]',
        "[json.exception.out_of_range.403] key 'metadata_components' not found",
    ], result.stderr


def test_list_targets_turns_failures_into_value_errors(module_with_data):
    result = module_with_data(
        TWO_VERSIONS,
        """
        try:
            vm.list_targets()
        except ValueError as error:
            print(type(error).__name__, error)
        """,
    )
    assert result.stdout.strip() == (
        "ValueError native source profile is missing: translations/supported-targets.json"
    ), result.stderr
