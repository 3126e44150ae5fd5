"""The fuzzers' JSON mutation stays within the size it is given, however
often a mutated document is mutated again."""

import json
import random

from fuzz.inputs import Pools, _mutate_json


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
