"""Runs the Python blocks of the README in order, in one namespace, and checks the
output shown under each expression (a `# -> ...` line, continued by `#    ...`
lines; `...` stands for what the README leaves out)."""

import ast
import doctest
import pathlib
import re
import zipfile

import pytest
from lxml import etree

from package_3mf import (
    CONTENT_TYPES_NAMESPACE, CORE_NAMESPACE, MODEL_MEDIA_TYPE, MODEL_RELATIONSHIP, PRODUCTION_NAMESPACE,
    RELATIONSHIPS_MEDIA_TYPE, TINY_PNG, read_package, relationships_part, tetrahedron,
)

ROOT = pathlib.Path(__file__).resolve().parents[2]
README = ROOT / "README.md"
SOURCE = ROOT / "tests" / "fixtures" / "source_projects" / "orca-slicer-2.4.2"
SAVED = "project.3mf"
THUMBNAIL_RELATIONSHIP = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail"
SHOWN = re.compile(r"# -> (.*)")
CONTINUED = re.compile(r"#    (.*)")
CHECKER = doctest.OutputChecker()


def replace_once(text, old, new):
    assert text.count(old) == 1, old
    return text.replace(old, new)


def saved_project(path):
    """The OrcaSlicer fixture project as a saved archive. The fixture's object shares its id with
    its second part and has geometry for the first only, so the object becomes 3, made of the
    meshes 1 and 2 of an object file; the archive carries a plate thumbnail, as saved projects do."""
    model_settings = (SOURCE / "model_settings.config").read_text(encoding="utf-8")
    for old, new in (('<object id="2">', '<object id="3">'), ('"object_id" value="2"', '"object_id" value="3"'),
                     ('object_id="2"', 'object_id="3"')):
        model_settings = replace_once(model_settings, old, new)
    model = (SOURCE / "3dmodel.model").read_text(encoding="utf-8")
    model = replace_once(model, '<object id="2"', '<object id="3"')
    model = replace_once(model, 'objectid="2"', 'objectid="3"')
    body = '<component p:path="/3D/Objects/object_1.model" objectid="1" transform="1 0 0 0 1 0 0 0 1 0 0 0"/>'
    model = replace_once(model, body, body + body.replace('objectid="1"', 'objectid="2"'))
    objects = (
        f'<?xml version="1.0" encoding="UTF-8"?>\n<model unit="millimeter" xml:lang="en-US" xmlns="{CORE_NAMESPACE}"'
        f' xmlns:p="{PRODUCTION_NAMESPACE}"><resources>{tetrahedron(1, "p")}{tetrahedron(2, "p")}</resources><build/></model>'
    )
    content_types = (
        f'<?xml version="1.0" encoding="UTF-8"?>\n<Types xmlns="{CONTENT_TYPES_NAMESPACE}">'
        f'<Default Extension="rels" ContentType="{RELATIONSHIPS_MEDIA_TYPE}"/>'
        f'<Default Extension="model" ContentType="{MODEL_MEDIA_TYPE}"/>'
        '<Default Extension="png" ContentType="image/png"/>'
        '<Default Extension="config" ContentType="application/octet-stream"/></Types>'
    )
    members = {
        "[Content_Types].xml": content_types,
        "_rels/.rels": relationships_part([
            {"id": "rel-1", "target": "/3D/3dmodel.model", "type": MODEL_RELATIONSHIP},
            {"id": "rel-2", "target": "/Metadata/plate_1.png", "type": THUMBNAIL_RELATIONSHIP},
        ]),
        "3D/3dmodel.model": model,
        "3D/_rels/3dmodel.model.rels": relationships_part([
            {"id": "rel-1", "target": "/3D/Objects/object_1.model", "type": MODEL_RELATIONSHIP},
        ]),
        "3D/Objects/object_1.model": objects,
        "Metadata/model_settings.config": model_settings,
        "Metadata/project_settings.config": (SOURCE / "project_settings.config").read_text(encoding="utf-8"),
        "Metadata/slice_info.config": (SOURCE / "slice_info.config").read_text(encoding="utf-8"),
        "Metadata/plate_1.png": TINY_PNG,
    }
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


@pytest.fixture(scope="module")
def readme_run(tmp_path_factory):
    """Runs every Python block of the README in a folder holding the saved project."""
    folder = tmp_path_factory.mktemp("readme")
    saved_project(folder / SAVED)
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


def test_the_shown_outputs_are_what_the_module_returns(readme_run):
    assert readme_run["blocks"], "the README has no Python blocks"
    assert readme_run["mismatches"] == []
    assert readme_run["stray"] == []


def test_the_output_checks_catch_a_wrong_output():
    source = 'x = {"a": [1, 2, 3]}\nx\n# -> {\'a\': [1, ...]}\nx["a"]\n# -> [1, 2,\n#     4]\n# -> 5\n'
    mismatches, stray = run_block(10, source, {})
    assert mismatches == [(14, "[1, 2, 4]", "[1, 2, 3]")]
    assert stray == [16]


def test_the_converted_project_opens_in_a_3mf_reader(readme_run):
    folder, namespace = readme_run["folder"], readme_run["namespace"]
    (converted,) = [path for path in folder.glob("*.3mf") if path.name != SAVED]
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
    assert package["thumbnail"] == TINY_PNG

    with zipfile.ZipFile(converted) as archive, zipfile.ZipFile(folder / SAVED) as source:
        assert archive.read("3D/Objects/object_1.model") == source.read("3D/Objects/object_1.model")
        for planned in namespace["result"]["parts"]:
            if "content" in planned:
                assert archive.read(planned["path"]).decode("utf-8") == planned["content"]
        settings = etree.fromstring(archive.read("Metadata/model_settings.config"))
    # The object and its parts keep the ids of the copied geometry, and each part its material.
    (converted_object,) = settings.findall("object")
    assert converted_object.get("id") == "3"
    assert [(part.get("id"), part.find("metadata[@key='extruder']").get("value"))
            for part in converted_object.findall("part")] == [("1", "1"), ("2", "2")]
