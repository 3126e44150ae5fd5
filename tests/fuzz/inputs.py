"""Fuzz inputs: the framing of a call's arguments in one byte string, and the
mutator that changes them as structures (JSON and XML trees: members,
nesting, numbers, texts, and shapes hostile to a reader's cost) as well as
bytes."""

import itertools
import json
import pathlib
import random
import re
import xml.dom.minidom

SEPARATOR = b"\x1e\x1f\x1e"
NONE = b"\x00N"
RAW = b"\x00B"

ROOT = pathlib.Path(__file__).resolve().parents[2]


def encode(kinds, args) -> bytes:
    return SEPARATOR.join(_encode_value(value) for value in args[: len(kinds)])


def _encode_value(value) -> bytes:
    if value is None:
        return NONE
    if isinstance(value, (bytes, bytearray)):
        return RAW + bytes(value)
    if isinstance(value, str):
        return value.encode("utf-8", "surrogatepass")
    if isinstance(value, bool):
        return b"1" if value else b"0"
    if isinstance(value, (int, float)):
        return repr(value).encode()
    return json.dumps(value, ensure_ascii=False).encode("utf-8", "surrogatepass")


def decode(kinds, data: bytes) -> list:
    fields = data.split(SEPARATOR)
    fields += [b""] * (len(kinds) - len(fields))
    return [_decode_value(kind.rstrip("?"), field) for kind, field in zip(kinds, fields)]


def _decode_value(kind: str, field: bytes):
    # None and raw bytes reach every kind, so that the dispatcher's refusals
    # are exercised as well.
    if field.startswith(NONE):
        return None
    if field.startswith(RAW):
        return field[len(RAW):]
    try:
        text = field.decode("utf-8")
    except UnicodeDecodeError:
        return field
    if kind == "s":
        return text
    if kind == "f":
        try:
            return float(text)
        except ValueError:
            return text
    if kind == "b":
        if text in ("", "0", "false"):
            return False
        if text in ("1", "true"):
            return True
        try:
            return int(text)
        except ValueError:
            return text
    try:
        return json.loads(text)
    except (ValueError, RecursionError):
        return text


# ---------------------------------------------------------------- pools

EDGE_NUMBERS = ["0", "-0", "-0.0", "1", "-1", "0.5", "1e308", "-1e308", "1e999", "-1e999", "1E+400",
                "4.9e-324", "1e-400", "2147483647", "2147483648", "-2147483649", "4294967295",
                "4294967296", "9223372036854775807", "9223372036854775808", "-9223372036854775809",
                "18446744073709551615", "18446744073709551616", "123456789012345678901234567890",
                "1024", "1025", "65536", "100000000", "0.30000000000000004", "NaN", "Infinity"]
EDGE_TEXTS = ["", " ", "0", "-0", "nan", "inf", "-inf", "1e999", "0x10", " 1", "1 ", "1,2", "0.4;0.6",
              "\u0000", "a\u0000b", "é漢字", "\ufeff", "../../x", "/abs/path", "C:\\x", "%s%n", "{", "<",
              "&amp;", "\u202e", "#FF0000", "#GGGGGG", "#ff00ff00", "x" * 5000, "9" * 400, "nil",
              "true", "null", "[]", "{}"]


class Pools:
    """Keys, texts, tags and whole members seen in the seeds and the packaged
    data, to splice into mutated inputs."""

    def __init__(self):
        self.keys: set[str] = set()
        self.texts: set[str] = set()
        self.tags: set[str] = set()
        self.attributes: set[str] = set()
        self.documents: list[str] = []

    def learn(self, text: str) -> None:
        if len(text) > 400_000:
            return
        self.documents.append(text)
        stripped = text.lstrip()
        if stripped.startswith(("{", "[")):
            try:
                self._learn_json(json.loads(text))
            except (ValueError, RecursionError):
                pass
        elif stripped.startswith("<"):
            self.tags.update(re.findall(r"<([A-Za-z_][\w:.-]*)", text)[:2000])
            for name, value in re.findall(r'([A-Za-z_][\w:.-]*)="([^"]{0,80})"', text)[:4000]:
                self.attributes.add(name)
                self.texts.add(value)
        elif len(text) < 200:
            self.texts.add(text)

    def _learn_json(self, value, depth=0) -> None:
        if depth > 50:
            return
        if isinstance(value, dict):
            for key, member in value.items():
                self.keys.add(key)
                self._learn_json(member, depth + 1)
        elif isinstance(value, list):
            for member in value[:64]:
                self._learn_json(member, depth + 1)
        elif isinstance(value, str) and len(value) < 200:
            self.texts.add(value)

    def freeze(self) -> None:
        self.key_list = sorted(self.keys) or ["k"]
        self.text_list = sorted(self.texts) + EDGE_TEXTS
        self.tag_list = sorted(self.tags) or ["x"]
        self.attribute_list = sorted(self.attributes) or ["id"]
        self.slot_key_list = sorted(key for key in self.keys if key.startswith(("filament_", "extruder_"))) \
            or list(SLOT_KEYS)


def packaged_documents() -> list[str]:
    """The tests' fixture files and the packaged data, as texts."""
    texts = []
    for folder in (ROOT / "tests" / "fixtures", ROOT / "vornix_metadata_data"):
        for path in sorted(folder.rglob("*")):
            if path.is_file() and path.stat().st_size < 400_000:
                try:
                    texts.append(path.read_text(encoding="utf-8"))
                except UnicodeDecodeError:
                    pass
    return texts


# ---------------------------------------------------------------- hostile shapes

# The share of mutation steps that build one of the shapes below instead:
# texts that cost a careless reader the square of their size, or memory far
# beyond it. Each is as large as the room the step has within its size.
SHAPE_SHARE = 0.12
SHAPE_COUNTS = (100, 1000, 30000, 500000)
JSON_ESCAPES = ("\\n", "\\u00e9", '\\"', "\\\\", "\\ud83d\\ude00", "\\t", "\\/")
SMALL_VALUES = ({}, {}, [], {"k": 0})
SLOT_KEYS = ("filament_ids", "filament_colour", "filament_type", "filament_settings_id", "extruder_colour")
SLOT_ENTRIES = ("0", 0, "#FF0000", "PLA", "1.75", "")
SLOT_COUNTS = (1024, 1025, 5000, 400000)
# About the bound a reader may set on one element's attributes, and well past it.
ATTRIBUTE_COUNTS = (128, 129, 1000, 80000)
UNTERMINATED_REFERENCES = ("&#", "&#x", "&#12", "&#x4E", "&amp")
# An '&' that begins no reference, alone, after a reference that shortens the
# value, or naming an entity XML does not predefine.
STRAY_AMPERSANDS = ("&", "&lt;& ", "&nbsp;")


# ---------------------------------------------------------------- mutation

class Mutator:
    def __init__(self, kinds, seeds: list[bytes], pools: Pools, byte_mutate):
        self.kinds = kinds
        self.seeds = seeds or [b""]
        self.pools = pools
        self.byte_mutate = byte_mutate

    def __call__(self, data: bytes, max_size: int, seed: int) -> bytes:
        try:
            return self._mutate(data, max_size, random.Random(seed))
        except (RecursionError, MemoryError):
            return self.byte_mutate(data, max_size)

    def _mutate(self, data: bytes, max_size: int, rng: random.Random) -> bytes:
        if not self.kinds or rng.random() < 0.08:
            return self.byte_mutate(data, max_size)
        fields = data.split(SEPARATOR)
        fields += [b""] * (len(self.kinds) - len(fields))
        index = rng.randrange(len(self.kinds))
        for _ in range(rng.choice((1, 1, 1, 2, 3))):
            fields[index] = self._mutate_field(fields[index], rng, max_size)
            if rng.random() < 0.3:
                index = rng.randrange(len(self.kinds))
        out = SEPARATOR.join(fields[: len(self.kinds)])
        return out if len(out) <= max_size else self.byte_mutate(data, max_size)

    def _mutate_field(self, field: bytes, rng: random.Random, max_size: int) -> bytes:
        choice = rng.random()
        if choice < 0.05:
            return rng.choice((NONE, b"", RAW + field))
        if choice < 0.15:
            donor = rng.choice(self.seeds).split(SEPARATOR)
            if rng.random() < 0.5 and self.pools.documents:
                return rng.choice(self.pools.documents).encode("utf-8")
            return donor[rng.randrange(len(donor))]
        if choice < 0.45:
            return self.byte_mutate(field, max(len(field) * 2, 64))
        try:
            text = field.decode("utf-8")
        except UnicodeDecodeError:
            return self.byte_mutate(field, max(len(field) * 2, 64))
        stripped = text.lstrip()
        try:
            if stripped.startswith(("{", "[")):
                return _mutate_json(text, rng, self.pools, max_size).encode("utf-8", "surrogatepass")
            if stripped.startswith("<"):
                return _mutate_xml(text, rng, self.pools, max_size).encode("utf-8", "surrogatepass")
        except Exception:  # a text the parsers of this side refuse gets bytes changed instead
            return self.byte_mutate(field, max(len(field) * 2, 64))
        return _mutate_text(text, rng, self.pools, max_size).encode("utf-8", "surrogatepass")


def _copies(wanted: int, size: int, max_size: int) -> int:
    """As many copies as wanted of something of this size, within max_size."""
    return max(1, min(wanted, max_size // max(size, 1)))


def _mutate_text(text: str, rng, pools, max_size) -> str:
    choice = rng.random()
    if choice < 0.4:
        return rng.choice(pools.text_list)
    if choice < 0.6:
        return rng.choice(EDGE_NUMBERS)
    if choice < 0.8 and text:
        cut = rng.randrange(len(text) + 1)
        return text[:cut] + rng.choice(pools.text_list) + text[cut:]
    return text * _copies(rng.choice((2, 50, 1000)), len(text), max_size)


def _nodes(value, path=(), depth=0, out=None):
    out = [] if out is None else out
    out.append(path)
    if depth < 60:
        if isinstance(value, dict):
            for key in list(value)[:200]:
                _nodes(value[key], path + (key,), depth + 1, out)
        elif isinstance(value, list):
            for index in range(min(len(value), 200)):
                _nodes(value[index], path + (index,), depth + 1, out)
    return out


def _get(value, path):
    for step in path:
        value = value[step]
    return value


def _set(root, path, new):
    if not path:
        return new
    _get(root, path[:-1])[path[-1]] = new
    return root


def _mutate_json(text: str, rng, pools, max_size) -> str:
    root = json.loads(text)
    raw = []
    size = len(json.dumps(root))
    for _ in range(rng.choice((1, 1, 2, 4))):
        if rng.random() < SHAPE_SHARE:
            root = _json_shape(root, rng, pools, max_size - size, raw)
        else:
            root = _json_step(root, rng, pools, max_size, raw)
        # Members share their values after a copy, and a later step that
        # grows one of them would grow every copy: measure the text after each
        # step and go on from a tree of its own.
        text = json.dumps(root)
        size = _size_with_raw(text, raw)
        if size > max_size:
            raise ValueError("mutated document too large")
        root = json.loads(text)
    out = json.dumps(root, ensure_ascii=rng.random() < 0.3,
                     separators=(",", ":") if rng.random() < 0.5 else None)
    for token, literal in raw:
        out = out.replace(token, literal)
    return out


def _raw_json(raw, literal) -> str:
    """A string to stand in the tree for a literal that json would write
    otherwise or that is cheaper as text (a number beyond a float, a run of
    escapes, a long array), replaced in the text at the end."""
    marker = f"\x00RAW{len(raw)}\x00"
    raw.append((json.dumps(marker), literal))
    return marker


def _size_with_raw(text: str, raw) -> int:
    """The text's length once every stand-in, however often a step copied it,
    is replaced."""
    return len(text) + sum(text.count(token) * (len(literal) - len(token)) for token, literal in raw)


def _json_step(root, rng, pools, max_size, raw):
    """One change of the tree; the root itself may be replaced."""
    path = rng.choice(_nodes(root))
    node = _get(root, path)
    choice = rng.random()
    if isinstance(node, dict) and node and choice < 0.3:
        key = rng.choice(list(node))
        if rng.random() < 0.5:
            del node[key]
        else:
            node[rng.choice(pools.key_list)] = node[key]
        return root
    if isinstance(node, dict) and choice < 0.45:
        node[rng.choice(pools.key_list)] = rng.choice(
            [rng.choice(pools.text_list), 0, 1.5, None, True, [], {}])
        return root
    if isinstance(node, list) and node and choice < 0.35:
        index = rng.randrange(len(node))
        action = rng.random()
        if action < 0.4:
            del node[index]
        elif action < 0.8:
            node.insert(index, node[index])
        else:
            size = len(json.dumps(node[index]))
            node.extend([node[index]] * _copies(rng.choice((10, 100, 1100)), size, max_size))
        return root
    if choice < 0.55:
        new = rng.choice([rng.choice(pools.text_list), None, True, False, [], {}, [node], {"value": node}])
    elif choice < 0.75:
        new = _raw_json(raw, rng.choice(EDGE_NUMBERS))
    elif choice < 0.85:
        new = node
        for _ in range(rng.choice((2, 10, 100, 600))):
            new = [new] if rng.random() < 0.5 else {rng.choice(pools.key_list): new}
    else:
        new = json.loads(json.dumps(_get(root, rng.choice(_nodes(root)))))
    return _set(root, path, new)


def _json_shape(root, rng, pools, room, raw):
    """One hostile shape put into the tree; the root itself may be replaced."""
    choice = rng.random()
    objects = [path for path in _nodes(root) if isinstance(_get(root, path), dict)]
    if choice < 0.35:
        escape = rng.choice(JSON_ESCAPES)
        marker = _raw_json(raw, '"' + escape * _copies(rng.choice(SHAPE_COUNTS), len(escape), room) + '"')
        if objects and rng.random() < 0.25:  # as a member name
            _get(root, rng.choice(objects))[marker] = 0
            return root
        return _set(root, rng.choice(_nodes(root)), marker)
    if choice < 0.65:
        item = json.dumps(rng.choice(SMALL_VALUES))
        count = _copies(rng.choice(SHAPE_COUNTS), len(item) + 1, room)
        return _set(root, rng.choice(_nodes(root)), _raw_json(raw, "[" + ",".join([item] * count) + "]"))
    # Per-slot arrays: on the settings' own object mostly, and several of one
    # length at once, as a reader may compare their lengths before it builds
    # a record per slot.
    if not objects:
        root, objects = {"value": root}, [()]
    node = _get(root, () if () in objects and rng.random() < 0.7 else rng.choice(objects))
    keys = rng.sample(SLOT_KEYS, rng.choice((1, 1, 2, 3))) if rng.random() < 0.5 \
        else [rng.choice(pools.slot_key_list)]
    entries = [json.dumps(rng.choice(node[key]) if isinstance(node.get(key), list) and node[key]
                          else rng.choice(SLOT_ENTRIES)) for key in keys]
    count = _copies(rng.choice(SLOT_COUNTS), sum(len(entry) + 1 for entry in entries), room)
    for key, entry in zip(keys, entries):
        node[key] = _raw_json(raw, "[" + ",".join([entry] * count) + "]")
    return root


def _elements(node, depth=0, out=None):
    out = [] if out is None else out
    if node.nodeType == node.ELEMENT_NODE:
        out.append(node)
    if depth < 60:
        for child in node.childNodes[:300]:
            _elements(child, depth + 1, out)
    return out


XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>\n'


def _mutate_xml(text: str, rng, pools, max_size) -> str:
    document = xml.dom.minidom.parseString(text.encode("utf-8"))
    raw = []
    for _ in range(rng.choice((1, 1, 2, 4))):
        elements = _elements(document.documentElement)
        element = rng.choice(elements)
        if rng.random() < SHAPE_SHARE:
            room = max_size - len(XML_DECLARATION) - _size_with_raw(document.documentElement.toxml(), raw)
            _xml_shape(document, element, rng, pools, room, raw)
        else:
            _xml_step(document, element, elements, rng, pools, max_size)
    out = (XML_DECLARATION if rng.random() < 0.7 else "") + document.documentElement.toxml()
    if _size_with_raw(out, raw) > max_size:
        raise ValueError("mutated document too large")
    for token, literal in raw:
        out = out.replace(token, literal)
    return out


def _xml_step(document, element, elements, rng, pools, max_size) -> None:
    choice = rng.random()
    if choice < 0.2 and element.parentNode is not document:
        element.parentNode.removeChild(element)
    elif choice < 0.35 and element.parentNode is not document:
        size = len(element.toxml())
        for _ in range(_copies(rng.choice((1, 1, 20, 300)), size, max_size)):
            element.parentNode.insertBefore(element.cloneNode(True), element)
    elif choice < 0.55:
        value = rng.choice(pools.text_list + EDGE_NUMBERS)
        element.setAttribute(rng.choice(list(element.attributes.keys()) or pools.attribute_list), value)
    elif choice < 0.62 and element.attributes.length:
        element.removeAttribute(rng.choice(list(element.attributes.keys())))
    elif choice < 0.72:
        for child in list(element.childNodes):
            if child.nodeType == child.TEXT_NODE:
                element.removeChild(child)
        element.appendChild(document.createTextNode(rng.choice(pools.text_list + EDGE_NUMBERS)))
    elif choice < 0.8:
        donor = rng.choice(elements).cloneNode(True)
        element.appendChild(donor)
    elif choice < 0.88:
        inner = element
        for _ in range(rng.choice((2, 20, 150))):
            wrapper = document.createElement(rng.choice(pools.tag_list))
            wrapper.appendChild(inner.cloneNode(True) if inner is element else inner)
            inner = wrapper
        element.appendChild(inner)
    else:
        element.tagName = element.nodeName = rng.choice(pools.tag_list)


def _raw_xml(raw, literal, as_attribute=False) -> str:
    """A name or text to stand in the tree for XML that the tree would not
    write (many attributes at once, references the writer would escape),
    replaced in the text at the end."""
    marker = f"vornix-raw-{len(raw)}-"
    raw.append((f' {marker}=""' if as_attribute else marker, literal))
    return marker


def _xml_shape(document, element, rng, pools, room, raw) -> None:
    if rng.random() < 0.5:
        base = rng.choice(pools.attribute_list)
        value = rng.choice(("", "0", "1"))
        count = _copies(rng.choice(ATTRIBUTE_COUNTS), len(f' {base}00000="{value}"'), room)
        names = (f"{base}{n}" for n in itertools.count())
        fresh = itertools.islice((name for name in names if not element.hasAttribute(name)), count)
        element.setAttribute(_raw_xml(raw, "".join(f' {name}="{value}"' for name in fresh), True), "")
        return
    piece = rng.choice(UNTERMINATED_REFERENCES + STRAY_AMPERSANDS)
    marker = _raw_xml(raw, piece * _copies(rng.choice(SHAPE_COUNTS), len(piece), room))
    if rng.random() < 0.5:
        element.setAttribute(rng.choice(list(element.attributes.keys()) or pools.attribute_list), marker)
    else:
        element.appendChild(document.createTextNode(marker))
