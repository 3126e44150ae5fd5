"""The installed package names its licence and carries the licence's text, as the AGPL asks of every copy."""

import hashlib
import importlib.metadata
import pathlib

LICENSE = pathlib.Path(__file__).resolve().parents[2] / "LICENSE"


def test_the_installed_package_names_its_licence_and_carries_the_text():
    distribution = importlib.metadata.distribution("vornix_metadata")
    assert distribution.metadata["License-Expression"] == "AGPL-3.0-only"
    assert distribution.metadata.get_all("License-File") == ["LICENSE"]

    (carried,) = [file for file in distribution.files if file.parts[-2:] == ("licenses", "LICENSE")]
    assert carried.parts[0].endswith(".dist-info")
    assert pathlib.Path(carried.locate()).read_bytes() == LICENSE.read_bytes()


def test_the_repository_licence_is_the_agpl_text_unchanged():
    # The digest of the licence's text as the Free Software Foundation publishes it.
    assert hashlib.sha256(LICENSE.read_bytes()).hexdigest() == (
        "8486a10c4393cee1c25392769ddd3b2d6c242d6ec7928e1414efff7dfb2f07ef")
