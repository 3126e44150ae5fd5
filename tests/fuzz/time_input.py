"""Prints the processor seconds that the release build of the module, as
installed, takes for one saved fuzz input (the least of three runs).

    python tests/fuzz/time_input.py TARGET FILE
"""

import gc
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))

import vornix_metadata  # noqa: E402
from fuzz.inputs import decode  # noqa: E402
from fuzz.targets import TARGETS  # noqa: E402


def main() -> None:
    name, path = sys.argv[1:3]
    target = TARGETS[name]
    function = getattr(vornix_metadata, target.function)
    args = decode(target.kinds, pathlib.Path(path).read_bytes())
    times = []
    for _ in range(3):
        gc.disable()
        started = time.process_time()
        try:
            function(*args)
        except Exception:  # the fuzz run has judged the outcome; only the time matters here
            pass
        times.append(time.process_time() - started)
        gc.enable()
    print(f"{min(times):.4f}")


if __name__ == "__main__":
    main()
