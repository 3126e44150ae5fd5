"""The packaged native profiles are the slicers' own preset files, byte for byte.

tests/fixtures/reference_profiles.json records, for every packaged profile of the shared targets, the
digest of the slicer's file and its path in the slicer's repository, and lists the few presets that no
published file backs (invented). The digest check always runs; where the reference folder of the slicers'
files is at hand, the packaged files are also compared with it."""

import hashlib
import json
import os
from pathlib import Path

import pytest

RECORD = json.loads((Path(__file__).parents[1] / "fixtures" / "reference_profiles.json").read_text(encoding="utf-8"))
OWN_CATALOGS = ("prusa-3/",)


def reference_root():
    """The slicers' profile files, if they sit beside the checkout (or where the environment says)."""
    given = os.environ.get("VORNIX_REFERENCE_PROFILES")
    candidates = [Path(given)] if given else []
    repository = Path(__file__).resolve().parents[2]
    candidates += [parent / "shared" / "reference" / "profiles" for parent in repository.parents[:2]]
    return next((path for path in candidates if path.is_dir()), None)


@pytest.fixture(scope="module")
def native_root(vm):
    return Path(vm.__file__).parent / "vornix_metadata_data" / "native_project_sources"


def packaged_profiles(native_root):
    return {path.relative_to(native_root).as_posix() for path in native_root.rglob("*.json")
            if path.name != "source-index.json" and not path.relative_to(native_root).as_posix().startswith(OWN_CATALOGS)}


def test_every_packaged_profile_is_a_slicer_file_or_listed_as_invented(native_root):
    recorded = set(RECORD["reference_files"])
    invented = set(RECORD["invented_files"])
    assert not recorded & invented
    assert packaged_profiles(native_root) == recorded | invented


def test_packaged_slicer_files_keep_their_digest(native_root):
    changed = [path for path, entry in RECORD["reference_files"].items()
               if hashlib.sha256((native_root / path).read_bytes()).hexdigest() != entry["sha256"]]
    assert changed == []


def test_packaged_slicer_files_equal_the_reference(native_root):
    root = reference_root()
    if root is None:
        pytest.skip("the slicers' reference profiles are not beside this checkout")
    different = [path for path, entry in RECORD["reference_files"].items()
                 if (native_root / path).read_bytes() != (root / entry["reference"]).read_bytes()]
    assert different == []


def test_native_sources_use_the_reference_names(native_root):
    root = reference_root()
    if root is None:
        pytest.skip("the slicers' reference profiles are not beside this checkout")
    index = json.loads((native_root / "source-index.json").read_text(encoding="utf-8"))
    for source in index["sources"]:
        manifest_path = root / source["slicer_id"] / "MANIFEST.json"
        if not manifest_path.is_file():
            continue
        machines = {entry["machine_preset"]: entry for entry in
                    json.loads(manifest_path.read_text(encoding="utf-8"))["sources"]}
        entry = machines.get(source["source_machine_profile_name"])
        assert entry is not None, source["source_machine_profile_name"]
        assert source["default_print_profile_name"] == entry["default_process"]
        names = {option["name"] for option in source["print_profile_options"]}
        assert names == set(entry["process_presets"])
        assert set(entry["filament_presets"]) <= {option["name"] for option in source["filament_profile_options"]}
