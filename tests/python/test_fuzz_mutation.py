"""The fuzzers' mutation stays within the size it is given, however often a
mutated document is mutated again, and builds the hostile shapes that cost a
careless reader far more than their size."""

import json
import random
import re
from xml.etree import ElementTree

import pytest

from fuzz.inputs import Pools, _mutate_json, _mutate_xml


def test_json_mutation_stays_within_its_size_when_copies_share_a_value():
    pools = Pools()
    pools.learn(json.dumps({"key": "text"}))
    pools.freeze()
    max_size = 1 << 16
    # Copying a member, then growing the copy, once grew every copy at once.
    document = json.dumps({"a": [[0] * 10 for _ in range(20)]})
    rng = random.Random(1)
    for _ in range(400):
        try:
            out = _mutate_json(document, rng, pools, max_size)
        except (ValueError, RecursionError):
            continue
        assert len(out) <= max_size
        if rng.random() < 0.5:
            document = out


SETTINGS = json.dumps({"filament_colour": ["#FF0000", "#00FF00"], "filament_ids": ["GFA00", "GFB00"],
                       "layer_height": "0.2", "objects": [{"name": "cube"}]})
MODEL = ('<model unit="millimeter"><resources><object id="1" type="model"><metadata name="name">o</metadata>'
         '</object></resources><build><item objectid="1"/></build></model>')
UNTERMINATED_RUN = r"(?:&(?:#x?[0-9A-Fa-f]*|amp)){1000,}"
STRAY_RUN = r"(?:&(?:lt;& |nbsp;)?){1000,}"


def _json_values(value):
    yield value
    if isinstance(value, dict):
        for key, member in value.items():
            yield key
            yield from _json_values(member)
    elif isinstance(value, list):
        for member in value[:50]:
            yield from _json_values(member)


def _escape_run(out):
    run = re.search(r'(\\(?:[nt"\\/]|u[0-9a-fA-F]{4}))\1{999,}', out)
    return run is not None and any(isinstance(value, str) and len(value) >= 1000
                                   for value in _json_values(json.loads(out)))


def _wide_array(out):
    return any(isinstance(value, list) and len(value) >= 10000
               and all(item in ({}, []) or (isinstance(item, dict) and len(item) == 1) for item in value)
               for value in _json_values(json.loads(out)))


def _long_slot_array(out):
    root = json.loads(out)
    return isinstance(root, dict) and any(
        key.startswith(("filament_", "extruder_")) and isinstance(value, list) and len(value) > 1024
        and len(set(map(json.dumps, value))) == 1 for key, value in root.items())


def _many_attributes(out):
    # The parser refuses an element that names an attribute twice.
    try:
        return max(len(element.attrib) for element in ElementTree.fromstring(out).iter()) >= 1000
    except ElementTree.ParseError:
        return False


def _reference_run(run, where):
    pattern = {"text": rf">{run}<", "attribute": rf'="{run}"'}[where]

    def found(out):
        if not re.search(pattern, out):
            return False
        with pytest.raises(ElementTree.ParseError):
            ElementTree.fromstring(out)
        return True

    return found


@pytest.mark.parametrize("mutate, document, shape", [
    (_mutate_json, SETTINGS, _escape_run),
    (_mutate_json, SETTINGS, _wide_array),
    (_mutate_json, SETTINGS, _long_slot_array),
    (_mutate_xml, MODEL, _many_attributes),
    (_mutate_xml, MODEL, _reference_run(UNTERMINATED_RUN, "text")),
    (_mutate_xml, MODEL, _reference_run(UNTERMINATED_RUN, "attribute")),
    (_mutate_xml, MODEL, _reference_run(STRAY_RUN, "text")),
    (_mutate_xml, MODEL, _reference_run(STRAY_RUN, "attribute")),
], ids=["escape run", "wide array", "slot array", "attributes", "references in text", "references in attribute",
        "stray ampersands in text", "stray ampersands in attribute"])
def test_mutation_builds_each_hostile_shape_within_its_size(mutate, document, shape):
    pools = Pools()
    pools.learn(SETTINGS)
    pools.learn(MODEL)
    pools.freeze()
    max_size = 1 << 18
    for seed in range(3000):
        try:
            out = mutate(document, random.Random(seed), pools, max_size)
        except (ValueError, RecursionError):
            continue
        assert len(out) <= max_size
        if shape(out):
            return
    pytest.fail("no mutation built the shape")
