"""Prints the installed targets and the identity of one of them."""

import json

import vornix_metadata

targets = vornix_metadata.list_targets()
for target in targets["targets"]:
    print(f'{target["slicer_id"]} {target["application_version"]}')
print(json.loads(vornix_metadata.metadata_target("OrcaSlicer")))
