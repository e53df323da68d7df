"""The one table of driver declarations against the library and its header:
every exported KORVATEP_ function is declared, with the header's types."""
from __future__ import annotations

import ctypes
import os
import re
import subprocess
import sys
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


def test_the_library_is_found_by_the_documented_order(tmp_path):
    probe = "import korvatep, sys; sys.stdout.write(korvatep.library_path())"
    python_path = str(CHECKOUT / "python")
    named = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True, timeout=60,
                           env=dict(os.environ, PYTHONPATH=python_path, KORVATEP_LIBRARY="/elsewhere/libkorvatep.so"))
    assert named.stdout == "/elsewhere/libkorvatep.so"

    environment = {k: v for k, v in os.environ.items() if k not in ("KORVATEP_LIBRARY", "LD_LIBRARY_PATH")}
    found = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True, timeout=60,
                           env=dict(environment, PYTHONPATH=python_path))
    assert found.returncode == 0, found.stderr
    path = Path(found.stdout)
    assert path.name.startswith("libkorvatep.so")
    if path.is_absolute():  # not installed: the checkout's build tree
        assert CHECKOUT / "build" in path.parents and path.is_file()
