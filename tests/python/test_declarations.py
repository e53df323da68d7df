"""The one table of driver declarations against the library and its header:
every exported KORVATEP_ function is declared, with the header's types."""
from __future__ import annotations

import ctypes
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

from korvatep import DECLARATIONS, _declarations as d

CHECKOUT = Path(__file__).resolve().parents[2]

C_TYPES = {
    "ViStatus": d.ViStatus, "ViSession": d.ViSession, "ViBoolean": d.ViBoolean, "ViInt16": d.ViInt16,
    "ViInt32": d.ViInt32, "ViUInt8": d.ViUInt8, "ViUInt16": d.ViUInt16, "ViUInt32": d.ViUInt32,
    "ViReal32": d.ViReal32, "ViReal64": d.ViReal64, "ViConstRsrc": d.Text, "ViPSession": ctypes.POINTER(d.ViSession),
}


def exported_functions(library: str) -> set[str]:
    listing = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True, text=True,
                             check=True, timeout=30).stdout
    return {line.split()[-1] for line in listing.splitlines() if line.split()[-1].startswith("KORVATEP_")}


def header_prototypes() -> dict[str, tuple[str, list[str]]]:
    header = (CHECKOUT / "driver" / "KORVATEP.h").read_text()
    prototypes = {}
    for result, name, arguments in re.findall(r"KORVATEP_API\s+(\w+)\s+(KORVATEP_\w+)\(([^)]*)\);", header):
        prototypes[name] = (result, [" ".join(a.split()) for a in arguments.split(",")])
    return prototypes


def ctype_of(argument: str):
    """The ctypes type of one C parameter as the header writes it."""
    words = argument.replace("*", " * ").split()
    if argument.endswith("[]"):
        return d.Text  # a text in (const ViChar x[]) or a buffer for a text out
    base = C_TYPES[words[0] if words[0] != "const" else words[1]]
    return ctypes.POINTER(base) if "*" in words else base


def test_every_exported_function_is_declared():
    exported = exported_functions(os.environ["KORVATEP_LIBRARY"])
    assert len(exported) > 90
    assert exported == set(DECLARATIONS)


def test_declarations_have_the_headers_types():
    prototypes = header_prototypes()
    assert set(prototypes) == set(DECLARATIONS)
    for name, (result, arguments) in prototypes.items():
        declared_result, declared_arguments = DECLARATIONS[name]
        assert declared_result is C_TYPES[result], name
        assert [ctype_of(a) for a in arguments] == declared_arguments, name


def stand_in_checkout(root: Path, builds: list[tuple[str, bool]]) -> Path:
    """A checkout holding this package and, oldest first, the named builds'
    driver libraries (empty files), each with or without sanitizers: what
    the checkout this test runs from holds depends on which builds were made."""
    shutil.copytree(CHECKOUT / "python" / "korvatep", root / "python" / "korvatep")
    (root / "driver").mkdir()
    (root / "driver" / "KORVATEP.h").touch()
    for age, (name, sanitized) in enumerate(reversed(builds), start=1):
        build = root / "build" / name
        (build / "bin").mkdir(parents=True)
        (build / "CMakeCache.txt").write_text(f"QARNEL_SANITIZE:BOOL={'ON' if sanitized else 'OFF'}\n")
        library = build / "bin" / "libkorvatep.so"
        library.touch()
        moment = time.time() - 60 * age
        os.utime(library, (moment, moment))
    return root


def test_the_library_is_found_by_the_documented_order(tmp_path):
    probe = "import korvatep, sys; sys.stdout.write(korvatep.library_path())"
    named = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True, timeout=60,
                           env=dict(os.environ, PYTHONPATH=str(CHECKOUT / "python"),
                                    KORVATEP_LIBRARY="/elsewhere/libkorvatep.so"))
    assert named.stdout == "/elsewhere/libkorvatep.so"

    # Without the variable: the installed library, else the most recent of
    # the checkout's builds without sanitizers.
    environment = {k: v for k, v in os.environ.items() if k not in ("KORVATEP_LIBRARY", "LD_LIBRARY_PATH")}
    checkout = stand_in_checkout(tmp_path, [("older", False), ("newer", False), ("asan", True)])
    found = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True, timeout=60,
                           env=dict(environment, PYTHONPATH=str(checkout / "python")))
    assert found.returncode == 0, found.stderr
    path = Path(found.stdout)
    assert path.name.startswith("libkorvatep.so")
    if path.is_absolute():  # not installed: the checkout's build tree
        assert path == checkout / "build" / "newer" / "bin" / "libkorvatep.so"
