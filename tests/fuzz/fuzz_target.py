"""Coverage-guided fuzzing of one exported function record of the module.

    python tests/fuzz/fuzz_target.py TARGET [libFuzzer options] [corpus folders]

Run it through scripts/fuzz, which builds the sanitized, instrumented module
and preloads the sanitizer runtime. Every input must end in one of the
errors a caller is told to expect; anything else fails: another exception, a
crash or sanitizer report (libFuzzer stops on it), or an input that takes
more than VORNIX_FUZZ_SLOW_SECONDS of processor time.
"""

import ctypes
import gc
import json
import os
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))

import atheris  # noqa: E402

import vornix_metadata  # noqa: E402
from fuzz.inputs import Mutator, Pools, decode, packaged_documents  # noqa: E402
from fuzz.targets import TARGETS  # noqa: E402

# The errors the module documents for bad input: ValueError (with
# ProjectValidationError and a result that is not UTF-8), RuntimeError for the
# core's own error classes, TypeError for arguments that fit no record, and
# IndexError and OverflowError from the standard library's range errors.
# MemoryError is not among them: an input must be refused before the module
# tries to allocate without bound.
EXPECTED = (ValueError, RuntimeError, TypeError, IndexError, OverflowError)

SEEDS = pathlib.Path(__file__).resolve().parent / "seeds"


class SlowInput(Exception):
    pass


def byte_mutator():
    """libFuzzer's own byte mutation, called directly: atheris.Mutate serves
    only the engine linked into atheris, not the preloaded one."""
    mutate = ctypes.CDLL(None).LLVMFuzzerMutate
    mutate.restype = ctypes.c_size_t
    mutate.argtypes = (ctypes.c_char_p, ctypes.c_size_t, ctypes.c_size_t)

    def byte_mutate(data: bytes, max_size: int) -> bytes:
        data = data[:max_size]
        buffer = ctypes.create_string_buffer(data, max(max_size, 1))
        return buffer.raw[: mutate(buffer, len(data), max_size)]

    return byte_mutate


def main() -> None:
    # The runtime is in place; the sanitizer's symbolizer, a child process,
    # must not get it too.
    os.environ.pop("LD_PRELOAD", None)
    name = sys.argv.pop(1)
    target = TARGETS[name]
    function = getattr(vornix_metadata, target.function)
    slow_seconds = float(os.environ.get("VORNIX_FUZZ_SLOW_SECONDS", "1"))
    stats_path = os.environ.get("VORNIX_FUZZ_STATS")
    slowest_path = os.environ.get("VORNIX_FUZZ_SLOWEST")

    seeds = [path.read_bytes() for path in sorted((SEEDS / name).glob("*"))]
    pools = Pools()
    for seed in seeds:
        for value in decode(target.kinds, seed):
            if isinstance(value, str):
                pools.learn(value)
            elif isinstance(value, dict):
                pools.learn(json.dumps(value))
    for text in packaged_documents():
        pools.learn(text)
    pools.freeze()
    mutator = Mutator(target.kinds, seeds, pools, byte_mutator())

    stats = {"target": name, "inputs": 0, "mutations": 0, "slowest_cpu_seconds": 0.0, "errors": {}}

    def mutate(data: bytes, max_size: int, seed: int) -> bytes:
        stats["mutations"] += 1
        return mutator(data, max_size, seed)
    last_written = [0.0]

    def write_stats(force=False):
        now = time.monotonic()
        if stats_path and (force or now - last_written[0] > 2):
            last_written[0] = now
            pathlib.Path(stats_path).write_text(json.dumps(stats, indent=1))

    def test_one_input(data: bytes) -> None:
        args = decode(target.kinds, data)
        # The interpreter's collector runs between inputs, not on an input's time.
        gc.disable()
        started = time.process_time()
        try:
            function(*args)
        except EXPECTED as error:
            kind = type(error).__name__
            stats["errors"][kind] = stats["errors"].get(kind, 0) + 1
        finally:
            elapsed = time.process_time() - started
            gc.enable()
        stats["inputs"] += 1
        if elapsed > stats["slowest_cpu_seconds"]:
            stats["slowest_cpu_seconds"] = elapsed
            write_stats(force=True)
            if slowest_path:
                pathlib.Path(slowest_path).write_bytes(data)
        else:
            write_stats()
        if elapsed > slow_seconds:
            raise SlowInput(f"{name}: one input took {elapsed:.2f} s of processor time")

    atheris.Setup(sys.argv, test_one_input, custom_mutator=mutate)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
