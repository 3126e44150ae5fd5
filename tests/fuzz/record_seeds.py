"""A pytest plugin that records the arguments of every call the Python tests
make into the module, as seed inputs of the fuzz targets.

    cd tests && ../.venv/bin/python -m pytest -q -c ../pyproject.toml --rootdir .. \
        -p fuzz.record_seeds python

writes tests/fuzz/seeds/<target>/<digest>. The tests may fail under the
recording wrappers (some look at the functions themselves); only the calls
matter here.
"""

import hashlib
import inspect
import pathlib

import vornix_metadata

from fuzz.inputs import encode
from fuzz.targets import TARGETS, target_of_call

SEEDS = pathlib.Path(__file__).resolve().parent / "seeds"
LARGEST_SEED = 300_000


def _positional(function, args, kwargs):
    """The call's arguments in the order of the record they reach."""
    names = {"project_json", "request_json", "project", "request"}
    if kwargs and set(kwargs) <= names and function.__name__ in ("compose_project_settings",
                                                                 "compose_model_metadata"):
        order = ["project_json", "project", "request_json", "request"]
        return tuple(args) + tuple(kwargs[name] for name in order if name in kwargs)
    if not kwargs:
        return tuple(args)
    parameters = _parameters(function.__name__)
    return tuple(args) + tuple(kwargs.get(name) for name in parameters[len(args):])


def _parameters(name):
    doc = getattr(vornix_metadata, name).__doc__ or ""
    first = doc.split("(", 1)[1].split(")", 1)[0] if "(" in doc else ""
    return [part.split(":")[0].strip() for part in first.split(",") if part.strip()]


def _recorder(name, function):
    def record(*args, **kwargs):
        try:
            values = _positional(function, args, kwargs)
            target = target_of_call(name, values)
            if target is not None:
                data = encode(TARGETS[target].kinds, values)
                if len(data) <= LARGEST_SEED:
                    folder = SEEDS / target
                    folder.mkdir(parents=True, exist_ok=True)
                    (folder / hashlib.sha1(data).hexdigest()[:16]).write_bytes(data)
        except Exception:  # recording must never change what the test sees
            pass
        return function(*args, **kwargs)

    record.__name__ = name
    record.__doc__ = function.__doc__
    return record


def pytest_configure(config):
    for name in {target.function for target in TARGETS.values()}:
        function = getattr(vornix_metadata, name)
        if not inspect.isfunction(function):
            setattr(vornix_metadata, name, _recorder(name, function))
