import json
import subprocess
import sys
import textwrap

import pytest

import vornix_metadata


@pytest.fixture(scope="session")
def vm():
    return vornix_metadata


@pytest.fixture(scope="session")
def installed_targets(vm):
    """(slicer_id, application_version) of every installed target."""
    return [(t["slicer_id"], t["application_version"]) for t in vm.list_targets()["targets"]]


@pytest.fixture(scope="session")
def target_document(vm):
    """The whole installed target document of a slicer, parsed."""
    import pathlib

    root = pathlib.Path(vm.__file__).parent / "vornix_metadata_data" / "translations" / "targets"

    def load(slicer_id):
        for path in sorted(root.glob("*.json")):
            document = json.loads(path.read_text(encoding="utf-8"))
            if document["target_contract"]["slicer_id"] == slicer_id:
                return document
        raise LookupError(slicer_id)

    return load


def run_isolated(code: str) -> subprocess.CompletedProcess:
    """Runs code in a fresh interpreter, so that a crash fails a test instead of the runner."""
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=600,
    )


@pytest.fixture(scope="session")
def isolated():
    return run_isolated


@pytest.fixture
def module_with_data(tmp_path, vm):
    """Runs code in a fresh interpreter against a copy of the module whose data
    directory holds only the given files ({relative path: text or JSON value})."""
    import pathlib
    import shutil

    def run(files: dict, code: str) -> subprocess.CompletedProcess:
        shutil.copy(vm.__file__, tmp_path / pathlib.Path(vm.__file__).name)
        data_root = tmp_path / "vornix_metadata_data"
        for relative, content in files.items():
            path = data_root / relative
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(content if isinstance(content, str) else json.dumps(content), encoding="utf-8")
        prelude = f"import sys; sys.path.insert(0, {str(tmp_path)!r}); import vornix_metadata as vm\n"
        return run_isolated(prelude + textwrap.dedent(code))

    return run
