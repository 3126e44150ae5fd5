"""Runs the fuzz targets, several at once, and prints one line of figures per
target. Exits non-zero when any target found a failing input.

Started by scripts/fuzz, which prepares the environment (the sanitized module
on PYTHONPATH, the sanitizer runtime preloaded)."""

import argparse
import json
import os
import pathlib
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))

from fuzz.targets import TARGETS  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent


def run_one(name: str, options, work: pathlib.Path) -> dict:
    corpus = work / "corpus" / name
    artifacts = work / "artifacts" / name
    for folder in (corpus, artifacts):
        folder.mkdir(parents=True, exist_ok=True)
    stats_path = work / "stats" / f"{name}.json"
    stats_path.parent.mkdir(parents=True, exist_ok=True)
    stats_path.unlink(missing_ok=True)
    log_path = work / "logs" / f"{name}.log"
    log_path.parent.mkdir(parents=True, exist_ok=True)
    command = [sys.executable, str(HERE / "fuzz_target.py"), name,
               f"-timeout={options.timeout}",
               f"-rss_limit_mb={options.rss_limit_mb}",
               f"-malloc_limit_mb={options.malloc_limit_mb}",
               "-print_final_stats=1",
               f"-max_len={options.max_len}",
               f"-artifact_prefix={artifacts}/"]
    if options.runs:
        command.append(f"-runs={options.runs}")
    if options.seconds:
        command.append(f"-max_total_time={options.seconds}")
    command += [str(corpus), str(HERE / "seeds" / name)]
    slowest_path = work / "slowest" / name
    slowest_path.parent.mkdir(parents=True, exist_ok=True)
    slowest_path.unlink(missing_ok=True)
    environment = dict(os.environ, LD_PRELOAD=os.environ.get("VORNIX_FUZZ_PRELOAD", ""),
                       VORNIX_FUZZ_STATS=str(stats_path), VORNIX_FUZZ_SLOWEST=str(slowest_path),
                       VORNIX_FUZZ_SLOW_SECONDS=str(options.slow_seconds))
    started = time.monotonic()
    with open(log_path, "wb") as log:
        code = subprocess.call(command, stdout=log, stderr=subprocess.STDOUT, env=environment)
    text = log_path.read_text(errors="replace")

    def final(key):
        found = re.findall(rf"stat::{key}:\s+(\d+(?:\.\d+)?)", text)
        return found[-1] if found else "?"

    coverage = re.findall(r"cov: (\d+) ft: (\d+)", text)
    stats = json.loads(stats_path.read_text()) if stats_path.exists() else {}
    release_seconds = release_time(name, slowest_path) if slowest_path.exists() else None
    release_slow = release_seconds is not None and release_seconds > options.release_slow_seconds
    if release_slow:
        with open(log_path, "a") as log:
            log.write(f"\nThe slowest input, {slowest_path}, takes {release_seconds} s in the release build.\n")
    return {
        "target": name,
        "ok": code == 0 and not release_slow,
        "exit": code,
        "inputs": final("number_of_executed_units"),
        "cov": coverage[-1][0] if coverage else "?",
        "ft": coverage[-1][1] if coverage else "?",
        "peak_rss_mb": final("peak_rss_mb"),
        "slowest_s": final("slowest_unit_time_sec"),
        "slowest_cpu_s": round(stats.get("slowest_cpu_seconds", 0.0), 3),
        "slowest_release_s": release_seconds,
        "errors": stats.get("errors", {}),
        "wall_s": round(time.monotonic() - started, 1),
        "log": str(log_path),
    }


def release_time(name: str, path: pathlib.Path) -> float | None:
    """Processor seconds of the slowest input in the release build installed
    in the interpreter's environment, without the sanitizers."""
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("LD_PRELOAD", "PYTHONPATH", "VORNIX_FUZZ_PRELOAD")}
    result = subprocess.run([sys.executable, str(HERE / "time_input.py"), name, str(path)],
                            capture_output=True, text=True, env=environment, cwd=HERE.parent)
    try:
        return float(result.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return None


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("targets", nargs="*", help="targets to run (default: all)")
    parser.add_argument("--seconds", type=int, default=60, help="time per target (0: no limit)")
    parser.add_argument("--runs", type=int, default=0, help="inputs per target (0: no limit)")
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--timeout", type=int, default=10, help="seconds after which an input hangs")
    # The sanitized build runs ten to a hundred times slower than the release
    # build: its bound only catches runaway inputs early. The slowest input of
    # each target is then timed in the release build against the real bound.
    parser.add_argument("--slow-seconds", type=float, default=5.0,
                        help="processor seconds above which one input fails in the sanitized build")
    parser.add_argument("--release-slow-seconds", type=float, default=1.0,
                        help="processor seconds above which the slowest input fails in the release build")
    parser.add_argument("--rss-limit-mb", type=int, default=2048)
    parser.add_argument("--malloc-limit-mb", type=int, default=512)
    parser.add_argument("--max-len", type=int, default=1 << 20, help="largest input in bytes")
    parser.add_argument("--work", default="build/fuzz", help="corpus, logs and findings")
    parser.add_argument("--replay", nargs="+", metavar="FILE",
                        help="run these inputs once through the one target given")
    options = parser.parse_args()
    names = options.targets or list(TARGETS)
    unknown = [name for name in names if name not in TARGETS]
    if unknown:
        parser.error(f"unknown targets: {', '.join(unknown)}")
    if options.replay:
        if len(options.targets) != 1:
            parser.error("--replay needs exactly one target")
        environment = dict(os.environ, LD_PRELOAD=os.environ.get("VORNIX_FUZZ_PRELOAD", ""))
        return subprocess.call([sys.executable, str(HERE / "fuzz_target.py"), names[0], *options.replay],
                               env=environment)
    work = pathlib.Path(options.work).resolve()

    with ThreadPoolExecutor(options.jobs) as pool:
        results = list(pool.map(lambda name: run_one(name, options, work), names))

    (work / "figures.json").write_text(json.dumps(results, indent=1))
    header = (f"{'target':40} {'inputs':>9} {'cov':>6} {'ft':>7} {'rss MB':>7} {'slowest s':>9} "
              f"{'release s':>9}  result")
    print(header)
    for result in results:
        verdict = "ok" if result["ok"] else f"FAILED (exit {result['exit']}, see {result['log']})"
        release = "?" if result["slowest_release_s"] is None else result["slowest_release_s"]
        print(f"{result['target']:40} {result['inputs']:>9} {result['cov']:>6} {result['ft']:>7} "
              f"{result['peak_rss_mb']:>7} {result['slowest_cpu_s']:>9} {release:>9}  {verdict}")
    failed = [result["target"] for result in results if not result["ok"]]
    if failed:
        print(f"fuzz: {len(failed)} of {len(results)} targets failed: {', '.join(failed)}")
        return 1
    print(f"fuzz: every input of all {len(results)} targets ended in an expected error or a result")
    return 0


if __name__ == "__main__":
    sys.exit(main())
