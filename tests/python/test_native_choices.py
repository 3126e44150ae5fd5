import pytest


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
