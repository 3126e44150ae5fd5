"""Shapes of caller text that once cost far more than plain text of the same size: each gives the plain
text's result, or the operation's usual failure where the text is not what the operation reads."""
import json

import pytest

from model_metadata_support import SHARED_TARGETS, builtin_project_text, single_request

SLICER, VERSION = SHARED_TARGETS[0]
REQUEST = json.dumps({"slicer_id": SLICER, "application_version": VERSION})


def object_model(object_body, object_attributes=""):
    return f'<model><resources><object id="1"{object_attributes}>{object_body}</object></resources></model>'


def parts_by_path(result):
    return {part["path"]: part.get("content") for part in json.loads(result)["parts"]}


def attributes(count):
    return "".join(f' a{index}="&#233;"' for index in range(count))


@pytest.mark.parametrize("value", ["\n" * 100000, '"\\' * 50000, "\u00e9\U0001F600" * 30000, "\\"])
def test_strings_of_escapes_read_as_their_value(vm, value):
    read = json.loads(vm.read_source_metadata(json.dumps({"printer_notes": value}), "<config/>", REQUEST))
    assert read["project_settings"]["printer_notes"] == value
    layout = vm.read_project_layout(json.dumps({"printer_notes": value, "layer_height": "0.3"}), REQUEST)
    assert json.loads(layout)["layer_height"] == 0.3


def test_wide_arrays_of_objects_parse_and_repeats_are_still_named(vm):
    project_text = builtin_project_text(SLICER, VERSION)
    request = json.dumps(single_request(SLICER, VERSION))
    wide = json.loads(project_text)
    wide["unrelated"] = [{}] * 100000 + [{"k": 1}]
    wide_parts = parts_by_path(vm.compose_model_metadata(json.dumps(wide), request))
    plain_parts = parts_by_path(vm.compose_model_metadata(project_text, request))
    settings = "Metadata/project_settings.config"
    assert json.loads(wide_parts.pop(settings))["unrelated"] == wide["unrelated"]
    plain_parts.pop(settings)
    assert wide_parts == plain_parts
    repeated = project_text[:-1] + ',"unrelated":[' + "{}," * 100000 + '{"k":1,"k":2}]}'
    with pytest.raises(ValueError, match='^duplicate JSON field in project settings: k$'):
        vm.compose_model_metadata(repeated, request)


@pytest.mark.parametrize("text,message", [
    (object_model("", attributes(127)), None),
    (object_model("", attributes(128)), "Source object model XML is malformed"),
    (object_model("", attributes(80000)), "Source object model XML is malformed"),
    (object_model('<metadata name="n">&#65;&#x42;</metadata>'), None),
    (object_model('<metadata name="n">' + "&#" * 300000 + "</metadata>"), "Source object model XML is malformed"),
    (object_model('<metadata name="n">&#65</metadata>'), "Source object model XML is malformed"),
    (object_model('<metadata name="n" value="&#x4"/>'), "Source object model XML is malformed"),
    (object_model('<metadata name="n">&#12 ;</metadata>'), "Source object model XML is malformed"),
])
def test_many_attributes_and_unterminated_references_are_malformed(vm, text, message):
    if message is None:
        vm.read_model_object_metadata(text)
    else:
        with pytest.raises(RuntimeError) as raised:
            vm.read_model_object_metadata(text)
        assert str(raised.value) == message


def test_the_other_xml_readers_refuse_them_as_their_own_failure(vm):
    unterminated = "<config>" + "&#1" * 1000 + "</config>"
    crowded = f"<config><object{attributes(129)}/></config>"
    for text in (unterminated, crowded):
        with pytest.raises(RuntimeError, match="^Metadata/model_settings.config is malformed$"):
            vm.read_source_metadata("{}", text, REQUEST)
        with pytest.raises(RuntimeError, match="^The 3MF project contains invalid XML$"):
            vm.read_source_metadata("{}", "<config/>", REQUEST, slice_info_xml=text)


@pytest.mark.parametrize("body,value", [
    ('<metadata name="n"><![CDATA[&#0;]]></metadata>', "&#0;"),
    ('<metadata name="n"><![CDATA[&#12 &#xD800;]]></metadata>', "&#12 &#xD800;"),
    ("<!-- &#0; it's &# --><metadata name=\"n\">v</metadata>", "v"),
    ('<metadata name="n"><![CDATA[a]]>&#98;</metadata>', "a"),
])
def test_references_are_checked_only_where_they_are_decoded(vm, body, value):
    read = json.loads(vm.read_model_object_metadata(object_model(body)))
    assert read[0]["metadata"][0]["value"] == value


@pytest.mark.parametrize("body", [
    '<metadata name="n"><![CDATA[a]]>&#0;</metadata>',
    '<!-- x --><metadata name="n" value="&#0;"/>',
    '<metadata name="n"><!-- a -- b --></metadata>',
])
def test_references_and_comments_are_still_refused_outside_those_units(vm, body):
    with pytest.raises(RuntimeError, match="^Source object model XML is malformed$"):
        vm.read_model_object_metadata(object_model(body))


STRAY_AMPERSANDS = ["&lt;x & y", "&amp;&nbsp;b", "&gt;&gt;&zz;q", "&#65;&#66;& c", "&lt;\u00e9\u00e9&x", "tail &"]


@pytest.mark.parametrize("value", STRAY_AMPERSANDS)
def test_an_ampersand_that_begins_no_reference_is_malformed_not_misread(vm, value):
    for body in (f'<metadata name="n">{value}</metadata>', f'<metadata name="n" value="{value}"/>'):
        with pytest.raises(RuntimeError, match="^Source object model XML is malformed$"):
            vm.read_model_object_metadata(object_model(body))
    settings = f'<config><object id="1"><metadata key="name" value="{value}"/></object></config>'
    with pytest.raises(RuntimeError, match="^Metadata/model_settings.config is malformed$"):
        vm.read_source_metadata("{}", settings, REQUEST)


@pytest.mark.parametrize("text,value", [
    ("&amp;&lt;&gt;&quot;&apos;", "&<>\"'"),
    ("&#65;&#x42;&#xe9;", "AB\u00e9"),
    ("&lt;x &amp; y&#x21;&gt;", "<x & y!>"),
])
def test_predefined_and_character_references_read_as_before(vm, text, value):
    read = json.loads(vm.read_model_object_metadata(object_model(f'<metadata name="n">{text}</metadata>')))
    assert read[0]["metadata"][0]["value"] == value
