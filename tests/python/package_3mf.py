"""Packs a model metadata result into a 3MF archive, as a caller would, and reads
it back with lib3mf."""

import base64
import posixpath
import zipfile
from xml.sax.saxutils import quoteattr

CORE_NAMESPACE = "http://schemas.microsoft.com/3dmanufacturing/core/2015/02"
MODEL_PATH = "3D/3dmodel.model"
MODEL_MEDIA_TYPE = "application/vnd.ms-package.3dmanufacturing-3dmodel+xml"
MODEL_RELATIONSHIP = "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"
RELATIONSHIPS_MEDIA_TYPE = "application/vnd.openxmlformats-package.relationships+xml"
RELATIONSHIPS_NAMESPACE = "http://schemas.openxmlformats.org/package/2006/relationships"
CONTENT_TYPES_NAMESPACE = "http://schemas.openxmlformats.org/package/2006/content-types"

# A 1x1 transparent PNG: the smallest image a reader decodes without complaint.
TINY_PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=="
)
IDENTITY_TRANSFORM = "1 0 0 0 1 0 0 0 1 0 0 0"
PRODUCTION_NAMESPACE = "http://schemas.microsoft.com/3dmanufacturing/production/2015/06"
# The names the core specification gives root metadata without a namespace.
WELL_KNOWN_METADATA = {
    "Title", "Designer", "Description", "Copyright", "LicenseTerms", "Rating", "CreationDate", "ModificationDate",
    "Application",
}


def uuid_attribute(prefix, number):
    """Where the model declares the production extension, every object, build and
    item carries its UUID, as the slicers write them."""
    return f' {prefix}:UUID="00000000-0000-4000-8000-{number:012d}"' if prefix else ""


def tetrahedron(object_id, production=None):
    """A closed, outward-facing mesh object of four triangles."""
    vertices = "".join(
        f'<vertex x="{x}" y="{y}" z="{z}"/>' for x, y, z in ((0, 0, 0), (10, 0, 0), (0, 10, 0), (0, 0, 10))
    )
    triangles = "".join(
        f'<triangle v1="{a}" v2="{b}" v3="{c}"/>' for a, b, c in ((0, 2, 1), (0, 1, 3), (1, 2, 3), (0, 3, 2))
    )
    return (
        f'<object id="{object_id}"{uuid_attribute(production, object_id)} type="model"><mesh><vertices>{vertices}</vertices>'
        f"<triangles>{triangles}</triangles></mesh></object>"
    )


def assembly(assembly_id, part_ids, production=None):
    """One build object made of one tetrahedron per part, as slicers store an object's parts."""
    meshes = "".join(tetrahedron(part_id, production) for part_id in part_ids)
    components = "".join(
        f'<component objectid="{part_id}"{uuid_attribute(production, 1000 + part_id)}/>' for part_id in part_ids
    )
    uuid = uuid_attribute(production, assembly_id)
    return meshes + f'<object id="{assembly_id}"{uuid} type="model"><components>{components}</components></object>'


def root_model(result, items):
    """The root model part: the result's namespaces and root metadata, and one
    assembly and build item per (assembly_id, part ids, transform)."""
    description = result["root_model"]
    namespaces = "".join(
        f" xmlns:{namespace['prefix']}={quoteattr(namespace['uri'])}" for namespace in description["namespaces"]
    )
    metadata = "".join(
        f"<metadata name={quoteattr(entry['name'])}>{escape_text(entry['value'])}</metadata>"
        for entry in description["metadata"]
    )
    production = next(
        (namespace["prefix"] for namespace in description["namespaces"] if namespace["uri"] == PRODUCTION_NAMESPACE),
        None,
    )
    resources = "".join(assembly(assembly_id, part_ids, production) for assembly_id, part_ids, _ in items)
    build = "".join(
        f'<item objectid="{assembly_id}"{uuid_attribute(production, 2000 + assembly_id)} transform={quoteattr(transform)}/>'
        for assembly_id, _, transform in items
    )
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        f'<model unit="millimeter" xml:lang="en-US" xmlns="{CORE_NAMESPACE}"{namespaces}>'
        f"{metadata}<resources>{resources}</resources><build{uuid_attribute(production, 9999)}>{build}</build></model>"
    )


def escape_text(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def relationships_part(relationships):
    entries = "".join(
        f"<Relationship Target={quoteattr(r['target'])} Id={quoteattr(r['id'])} Type={quoteattr(r['type'])}/>"
        for r in relationships
    )
    return f'<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="{RELATIONSHIPS_NAMESPACE}">{entries}</Relationships>'


def relationships_path(source):
    """The relationships part of a source part ("" is the package itself)."""
    folder, name = posixpath.split(source.lstrip("/"))
    return posixpath.join(folder, "_rels", name + ".rels")


def content_types_part(result, paths):
    """Defaults from the result's content types; an override for every part whose
    extension they leave out, since every part of a package needs a content type."""
    defaults = {entry["extension"]: entry["media_type"] for entry in result["content_types"]}
    entries = [
        f"<Default Extension={quoteattr(extension)} ContentType={quoteattr(media_type)}/>"
        for extension, media_type in defaults.items()
    ]
    for path, media_type in paths.items():
        if posixpath.splitext(path)[1].lstrip(".") not in defaults:
            entries.append(f"<Override PartName={quoteattr('/' + path)} ContentType={quoteattr(media_type)}/>")
    return f'<?xml version="1.0" encoding="UTF-8"?>\n<Types xmlns="{CONTENT_TYPES_NAMESPACE}">{"".join(entries)}</Types>'


def placeholder(media_type):
    return TINY_PNG if media_type == "image/png" else b"placeholder"


def write_package(path, result, items):
    """Writes the archive of a model metadata result with the given build items."""
    members = {}
    media_types = {MODEL_PATH: MODEL_MEDIA_TYPE}
    for part in result["parts"]:
        content = part["content"].encode("utf-8") if "content" in part else placeholder(part["media_type"])
        members[part["path"]] = content
        media_types[part["path"]] = part["media_type"]
    members[MODEL_PATH] = root_model(result, items).encode("utf-8")

    by_source = {"": []}
    for relationship in result["relationships"]:
        by_source.setdefault(relationship["source"].lstrip("/"), []).append(relationship)
    # The package names its root model with an id none of the result's relationships use.
    used_ids = {relationship["id"] for relationship in by_source[""]}
    start_id = next(f"rel-start-{n}" for n in range(len(used_ids) + 1) if f"rel-start-{n}" not in used_ids)
    by_source[""].insert(0, {"id": start_id, "target": "/" + MODEL_PATH, "type": MODEL_RELATIONSHIP})
    for source, relationships in by_source.items():
        rels_path = relationships_path(source)
        members[rels_path] = relationships_part(relationships).encode("utf-8")
        media_types[rels_path] = RELATIONSHIPS_MEDIA_TYPE

    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("[Content_Types].xml", content_types_part(result, media_types))
        for name, content in members.items():
            archive.writestr(name, content)
    return members


def read_package(path, relationship_types=()):
    """Reads the archive with lib3mf: its warnings (code, text), root metadata
    {(namespace, name): value}, attachments {path: relationship type}, the
    package thumbnail's path and the build items (object id, transform rows)."""
    import lib3mf

    wrapper = lib3mf.get_wrapper()
    model = wrapper.CreateModel()
    reader = model.QueryReader("3mf")
    for relationship_type in relationship_types:
        reader.AddRelationToRead(relationship_type)
    reader.ReadFromFile(str(path))
    warnings = [reader.GetWarning(index)[::-1] for index in range(reader.GetWarningCount())]

    group = model.GetMetaDataGroup()
    metadata = {}
    for index in range(group.GetMetaDataCount()):
        entry = group.GetMetaData(index)
        metadata[(entry.GetNameSpace(), entry.GetName())] = entry.GetValue()

    attachments = {}
    for index in range(model.GetAttachmentCount()):
        attachment = model.GetAttachment(index)
        attachments[attachment.GetPath()] = attachment.GetRelationShipType()
    thumbnail = None
    if model.HasPackageThumbnailAttachment():
        thumbnail = bytes(model.GetPackageThumbnailAttachment().WriteToBuffer())

    items = []
    build_items = model.GetBuildItems()
    while build_items.MoveNext():
        item = build_items.GetCurrent()
        transform = item.GetObjectTransform()
        items.append((item.GetObjectResource().GetModelResourceID(), [list(row) for row in transform.Fields]))
    objects = []
    resources = model.GetObjects()
    while resources.MoveNext():
        objects.append(resources.GetCurrentObject().GetModelResourceID())
    return {
        "warnings": warnings,
        "metadata": metadata,
        "attachments": attachments,
        "thumbnail": thumbnail,
        "build_items": items,
        "objects": objects,
    }
