import glob
import importlib
import json
import re
import subprocess
import sys
import textwrap

import pytest


def test_attributes_are_set_in_order(vm):
    names = [name for name in vars(vm) if name in EXPECTED_ATTRIBUTES]
    assert names == list(EXPECTED_ATTRIBUTES)
    assert vm.__version__ == "0.1.1"
    assert vm.__source_dirty__ is False
    assert vm.__vornix_native_extension__ is True
    assert vm.__vornix_project_settings__ is True
    assert re.fullmatch(r"[0-9a-f]{40}", vm.__source_revision__)
    assert "native core" in vm.__doc__.lower() and "3MF" in vm.__doc__


EXPECTED_ATTRIBUTES = (
    "__doc__",
    "__version__",
    "ProjectValidationError",
    "__source_revision__",
    "__source_dirty__",
    "__vornix_native_extension__",
    "__vornix_project_settings__",
)


def test_project_validation_error_is_a_plain_value_error_subclass(vm):
    cls = vm.ProjectValidationError
    assert cls.__mro__[:2] == (cls, ValueError)
    assert cls.__module__ == "vornix_metadata"
    assert cls.__name__ == "ProjectValidationError"
    assert not hasattr(cls, "detail")
    assert not hasattr(cls("made by user code"), "detail")


def test_records_carry_their_docstrings(vm):
    assert "Read the installed target identity for a supported slicer." in vm.metadata_target.__doc__
    assert "Read target-owned resource paths and relationships." in vm.metadata_resource_specs.__doc__
    assert "List installed slicer/version identities. 查询已安装的软件与版本。" in vm.list_targets.__doc__


def test_reimport_returns_the_identical_module(vm):
    saved = sys.modules.pop("vornix_metadata")
    try:
        again = importlib.import_module("vornix_metadata")
        assert again is saved
    finally:
        sys.modules["vornix_metadata"] = saved


def test_another_python_version_is_refused(vm):
    python313 = sorted(glob.glob(f"{sys.base_prefix}/../3.13*/bin/python3.13"))
    if not python313:
        pytest.skip("no Python 3.13 interpreter on this machine")
    # Lazy binding lets the loader reach the module's own version check
    # instead of failing on a symbol that 3.13 no longer exports.
    code = textwrap.dedent(
        f"""
        import importlib.machinery, importlib.util, os, sys
        sys.setdlopenflags(os.RTLD_LAZY)
        loader = importlib.machinery.ExtensionFileLoader("vornix_metadata", {vm.__file__!r})
        spec = importlib.util.spec_from_file_location("vornix_metadata", {vm.__file__!r}, loader=loader)
        try:
            importlib.util.module_from_spec(spec)
        except ImportError as error:
            print(error)
        """
    )
    result = subprocess.run([python313[-1], "-c", code], capture_output=True, text=True, timeout=60)
    version = subprocess.run(
        [python313[-1], "-c", "import sys; print(sys.version)"], capture_output=True, text=True
    ).stdout.strip()
    assert result.stdout.strip() == (
        "Python version mismatch: module was compiled for Python 3.12, "
        f"but the interpreter version is incompatible: {version}."
    )


def test_value_errors_keep_messages_that_quote_invalid_utf8(vm):
    # The JSON library quotes the offending bytes; the message must survive
    # as ValueError instead of turning into a decoding error.
    with pytest.raises(ValueError) as error:
        vm.assemble_project_template(b'{"a":"\xff"}', None, "{}")
    assert type(error.value) is ValueError
    assert "\\xff" in str(error.value)


@pytest.mark.parametrize(
    "call, arguments",
    [
        ("metadata_target", [b"Orca\xffSlicer"]),
        ("metadata_resource_specs", [b"Orca\xffSlicer"]),
        ("assemble_machine_registry_template", [b"\xff", "{}"]),
    ],
)
def test_library_translated_errors_keep_their_type_and_quote_invalid_utf8(vm, call, arguments):
    with pytest.raises(RuntimeError) as error:
        getattr(vm, call)(*arguments)
    assert type(error.value) is RuntimeError
    assert "\\xff" in str(error.value)


# Each dictionary argument is written as JSON text before the call; a str that
# UTF-8 cannot write is named with the first code point at fault.
@pytest.mark.parametrize(
    "call, arguments, argument, code_point",
    [
        ("compose_project_settings", [{"slicer_id": "\udcff"}], "request", "U+DCFF"),
        ("compose_project_settings", [{"a": "\ud800"}, {"b": "\udcff"}], "project", "U+D800"),
        ("compose_project_settings", [None, {"nested": ["x", {"\udfff": 1}]}], "request", "U+DFFF"),
        ("compose_model_metadata", [{"a": "\ud800"}, {"b": "a\udcffb"}], "request", "U+DCFF"),
        ("compose_model_metadata", [{"a": "\ud83d\ude00"}, {}], "project", "U+D83D"),
        ("list_project_options", [{"slicer_id": "BambuStudio", "machine_uid": "\udc80"}], "request", "U+DC80"),
        ("resolve_project_materials", [{"source_materials": [{"name": "\udcff"}]}], "request", "U+DCFF"),
    ],
)
def test_dictionary_text_that_is_not_unicode_is_refused_by_argument(vm, call, arguments, argument, code_point):
    with pytest.raises(ValueError) as error:
        getattr(vm, call)(*arguments)
    assert type(error.value) is ValueError
    assert str(error.value) == f"{argument} holds text that is not valid Unicode: lone surrogate {code_point}"
