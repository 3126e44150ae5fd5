"""Runs the Python blocks of the README in order, in one namespace, and checks the
output shown under each expression (a `# -> ...` line, continued by `#    ...`
lines; `...` stands for what the README leaves out); and pastes them, line by line, at an
interactive console, which needs what a script does not (a blank line after a compound statement)."""

import ast
import code
import doctest
import pathlib
import re
import shutil
import sys
import zipfile

import pytest
from lxml import etree

from package_3mf import CORE_NAMESPACE, PRODUCTION_NAMESPACE, read_package

ROOT = pathlib.Path(__file__).resolve().parents[2]
README = ROOT / "README.md"
# The README's example project, relative to the checkout's root as the README opens it.
SAVED = "examples/project.3mf"
SHOWN = re.compile(r"# -> (.*)")
CONTINUED = re.compile(r"#    (.*)")
CHECKER = doctest.OutputChecker()


def root_model_layout(saved, path):
    """The saved project as the slicers that keep the meshes in the root model save it: the
    object files' meshes moved into the root model, no object files and no relationships of
    the root model."""
    with zipfile.ZipFile(saved) as archive:
        members = {name: archive.read(name) for name in archive.namelist()}
    del members["3D/_rels/3dmodel.model.rels"]
    model = etree.fromstring(members["3D/3dmodel.model"])
    resources = model.find(f"{{{CORE_NAMESPACE}}}resources")
    for name in [name for name in members if name.startswith("3D/Objects/")]:
        meshes = etree.fromstring(members.pop(name)).find(f"{{{CORE_NAMESPACE}}}resources")
        resources[0:0] = list(meshes)
    for component in model.iter(f"{{{CORE_NAMESPACE}}}component"):
        del component.attrib[f"{{{PRODUCTION_NAMESPACE}}}path"]
    members["3D/3dmodel.model"] = etree.tostring(model, xml_declaration=True, encoding="UTF-8")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, content in members.items():
            archive.writestr(name, content)


def python_blocks(text):
    """(first line number, source) of each ```python block."""
    return [
        (text.count("\n", 0, match.start(1)) + 1, match.group(1))
        for match in re.finditer(r"^```python\n(.*?)^```$", text, re.M | re.S)
    ]


def shown_output(lines, index):
    """The output shown from line `index` (0-based) on, and the indexes of its lines."""
    shown = SHOWN.fullmatch(lines[index].strip()) if index < len(lines) else None
    if shown is None:
        return None, []
    parts, used = [shown.group(1)], [index]
    while used[-1] + 1 < len(lines) and (more := CONTINUED.fullmatch(lines[used[-1] + 1].strip())):
        parts.append(more.group(1).strip())
        used.append(used[-1] + 1)
    return " ".join(parts), used


def run_block(first_line, source, namespace):
    """Runs one block statement by statement; returns the shown outputs that differ and the
    shown lines under no expression, as (README line, expected, got) and README lines."""
    lines = source.splitlines()
    tree = ast.parse(source, str(README))
    mismatches, attached = [], set()
    for statement in tree.body:
        # The line after the statement, 0-based, and the README line it is.
        expected, used = shown_output(lines, statement.end_lineno)
        shown_line = first_line + statement.end_lineno
        ast.increment_lineno(statement, first_line - 1)
        if isinstance(statement, ast.Expr) and expected is not None:
            attached.update(used)
            got = repr(eval(compile(ast.Expression(statement.value), str(README), "eval"), namespace))
            if not CHECKER.check_output(expected + "\n", got + "\n", doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE):
                mismatches.append((shown_line, expected, got))
        else:
            exec(compile(ast.Module([statement], []), str(README), "exec"), namespace)
    stray = [first_line + n for n, line in enumerate(lines) if SHOWN.fullmatch(line.strip()) and n not in attached]
    return mismatches, stray


def run_readme(folder):
    """Runs every Python block of the README in `folder`, as from the checkout's root."""
    blocks = python_blocks(README.read_text(encoding="utf-8"))
    namespace = {"__name__": "readme"}
    mismatches, stray = [], []
    with pytest.MonkeyPatch.context() as patch:
        patch.chdir(folder)
        for first_line, source in blocks:
            block_mismatches, block_stray = run_block(first_line, source, namespace)
            mismatches += block_mismatches
            stray += block_stray
    return {"folder": folder, "blocks": blocks, "namespace": namespace, "mismatches": mismatches, "stray": stray}


@pytest.fixture(scope="module")
def readme_run(tmp_path_factory):
    """The README run on the example project it ships, copied so that the output stays out of the checkout."""
    folder = tmp_path_factory.mktemp("readme")
    (folder / SAVED).parent.mkdir()
    shutil.copyfile(ROOT / SAVED, folder / SAVED)
    return run_readme(folder)


@pytest.fixture(scope="module")
def root_model_run(tmp_path_factory):
    """The README run on the example project with its meshes in the root model. Its shown outputs
    are those of the shipped project and are not compared."""
    folder = tmp_path_factory.mktemp("readme-root-model")
    (folder / SAVED).parent.mkdir()
    root_model_layout(ROOT / SAVED, folder / SAVED)
    return run_readme(folder)


def test_the_shown_outputs_are_what_the_module_returns(readme_run):
    assert readme_run["blocks"], "the README has no Python blocks"
    assert readme_run["mismatches"] == []
    assert readme_run["stray"] == []


def test_the_output_checks_catch_a_wrong_output():
    source = 'x = {"a": [1, 2, 3]}\nx\n# -> {\'a\': [1, ...]}\nx["a"]\n# -> [1, 2,\n#     4]\n# -> 5\n'
    mismatches, stray = run_block(10, source, {})
    assert mismatches == [(14, "[1, 2, 4]", "[1, 2, 3]")]
    assert stray == [16]


@pytest.mark.parametrize("run", ["readme_run", "root_model_run"])
def test_the_converted_project_opens_in_a_3mf_reader(run, request):
    folder, namespace = (request.getfixturevalue(run)[key] for key in ("folder", "namespace"))
    (converted,) = folder.glob("*.3mf")
    saved = read_package(folder / SAVED)
    package = read_package(converted)

    # The target's descriptive names that the core specification does not know are warned about
    # and dropped; any other warning comes from the geometry as it was saved.
    unknown = ("Unknown Model Metadata.", 0x80B2)
    assert set(package["warnings"]) - {unknown} <= set(saved["warnings"])
    assert package["metadata"][("", "Application")] == "BambuStudio-02.08.02.61"
    assert package["metadata"][("", "Title")] == "Two-colour cube"
    assert package["objects"] == saved["objects"] == [1, 2, 3]
    assert package["build_items"] == saved["build_items"]
    assert saved["thumbnail"] and package["thumbnail"] == saved["thumbnail"]

    with zipfile.ZipFile(converted) as archive, zipfile.ZipFile(folder / SAVED) as source:
        # Object files are copied as saved; the root model's relationships exist only for them.
        object_files = {name for name in source.namelist() if name.startswith("3D/Objects/")}
        relationships = {"3D/_rels/3dmodel.model.rels"} if object_files else set()
        assert {name for name in archive.namelist() if name.startswith("3D/")} == (
            {"3D/3dmodel.model"} | object_files | relationships)
        for name in object_files:
            assert archive.read(name) == source.read(name)
        for planned in namespace["result"]["parts"]:
            if "content" in planned:
                assert archive.read(planned["path"]).decode("utf-8") == planned["content"]
        settings = etree.fromstring(archive.read("Metadata/model_settings.config"))
    # The object and its parts keep the ids of the copied geometry, each part its material, and the
    # body where it came from; the lid, added in the slicer, gets the defaults and the object's one
    # source file.
    (converted_object,) = settings.findall("object")
    assert converted_object.get("id") == "3"
    assert converted_object.find("metadata[@key='name']").get("value") == "cube"
    kept = ("extruder", "source_file", "source_object_id", "source_volume_id",
            "source_offset_x", "source_offset_y", "source_offset_z")
    assert [[part.get("id")] + [part.find(f"metadata[@key='{key}']").get("value") for key in kept]
            for part in converted_object.findall("part")] == [
        ["1", "1", "cube.stl", "1", "2", "0", "-2.5", "10.625"],
        ["2", "2", "cube.stl", "0", "1", "0", "0", "0"],
    ]


class PastedConsole(code.InteractiveConsole):
    """The interactive prompt's own rules; what it would print as an error is kept instead."""

    def __init__(self):
        super().__init__({"__name__": "__console__"})
        self.errors = []

    def write(self, data):
        self.errors.append(data)


def paste(blocks, folder):
    """Feeds the blocks ((first README line, source) each), line by line, to one interactive
    console in `folder`, as a user pastes each at the prompt and presses Enter after it; returns
    the errors that the console reports, each with the README line that it was fed last."""
    console = PastedConsole()
    reported = []
    with pytest.MonkeyPatch.context() as patch:
        patch.chdir(folder)
        # The console writes a traceback itself only while no other hook is installed.
        patch.setattr(sys, "excepthook", sys.__excepthook__)
        for first_line, source in blocks:
            for number, line in enumerate(source.splitlines() + [""], first_line):
                console.push(line)
                if console.errors:
                    reported.append((number, "".join(console.errors)))
                    console.errors.clear()
    return reported


def test_the_blocks_run_pasted_at_the_prompt(tmp_path):
    (tmp_path / SAVED).parent.mkdir()
    shutil.copyfile(ROOT / SAVED, tmp_path / SAVED)
    assert paste(python_blocks(README.read_text(encoding="utf-8")), tmp_path) == []


def test_pasting_reports_what_the_prompt_refuses(tmp_path):
    # Runs as a script, but the prompt needs a blank line after a compound statement.
    compound = "for n in range(2):\n    total = n\ntotal\n"
    failing = "x = 1\n\nundefined_name\n"
    reported = paste([(10, compound), (20, failing)], tmp_path)
    assert [(line, error.splitlines()[-1]) for line, error in reported] == [
        (12, "SyntaxError: invalid syntax"),
        (22, "NameError: name 'undefined_name' is not defined"),
    ]
