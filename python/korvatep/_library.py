"""Finding and loading the driver library, ``libkorvatep.so``:

1. the path in the environment variable ``KORVATEP_LIBRARY``;
2. the installed library: the one installed with this package
   (``<prefix>/lib/libkorvatep.so.1``, or in the multiarch directory
   ``<prefix>/lib/<triplet>/``, beside
   ``<prefix>/lib/python3/dist-packages/korvatep``), else as the system's
   dynamic loader finds it by its versioned name;
3. the build tree, when this package is run from a project checkout
   (``<checkout>/build/*/bin/libkorvatep.so``, the most recently built of
   the builds without sanitizers, which a plain interpreter cannot load).
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import sysconfig
from pathlib import Path
from typing import Optional

from ._declarations import ViUInt32, declare
from .errors import KorvatepError

LIBRARY_VARIABLE = "KORVATEP_LIBRARY"
FILE_NAME = "libkorvatep.so"
SONAME = "libkorvatep.so.1"

_loaded: Optional[ctypes.CDLL] = None


class LibraryNotFound(OSError):
    """No driver library was found in any of the places searched."""


def _installed() -> Optional[str]:
    package = Path(__file__).resolve().parent
    if package.parent.name == "dist-packages":  # installed with the driver, under <prefix>/lib/python3
        lib = package.parents[2]
        for beside in (lib / SONAME, lib / (sysconfig.get_config_var("MULTIARCH") or "") / SONAME):
            if beside.is_file():
                return str(beside)
    name = ctypes.util.find_library("korvatep")
    if name:
        return name
    # Not in the loader's cache, but maybe on its path (LD_LIBRARY_PATH), by the
    # versioned name: the unversioned link comes only with the development files.
    try:
        ctypes.CDLL(SONAME)
        return SONAME
    except OSError:
        return None


def _build_tree() -> Optional[str]:
    checkout = Path(__file__).resolve().parents[2]
    if not (checkout / "driver" / "KORVATEP.h").is_file():
        return None
    built = [path for path in checkout.glob(f"build/*/bin/{FILE_NAME}") if not _sanitized(path.parents[1])]
    return str(max(built, key=lambda path: path.stat().st_mtime)) if built else None


def _sanitized(build: Path) -> bool:
    try:
        return "QARNEL_SANITIZE:BOOL=ON" in (build / "CMakeCache.txt").read_text(errors="replace")
    except OSError:
        return False


def library_path() -> str:
    """Where the driver library is taken from, by the order above."""
    chosen = os.environ.get(LIBRARY_VARIABLE) or _installed() or _build_tree()
    if not chosen:
        raise LibraryNotFound(
            f"{FILE_NAME} not found: set {LIBRARY_VARIABLE} to its path, install it, "
            "or build the project (cmake --build build/release)")
    return chosen


VI_ERROR_TMO = -1073807339  # 0xBFFF0015
VI_ATTR_TMO_VALUE = 0x3FFF001A
_TEXT_ROOM = 256


def status_text(library: ctypes.CDLL, session: int, status: int) -> str:
    """The driver's words for a status; for a time-out, the time waited."""
    message = ctypes.create_string_buffer(_TEXT_ROOM)
    library.KORVATEP_errorMessage(session, status, message)
    words = message.value.decode("ascii", errors="replace")
    if status == VI_ERROR_TMO and session:
        waited = ViUInt32(0)
        try:
            library.viGetAttribute(session, VI_ATTR_TMO_VALUE, ctypes.byref(waited))
        except KorvatepError:
            return words
        return f"no reply within {waited.value / 1000:g} s ({words})"
    return words


def _status_check(library: ctypes.CDLL):
    """The one status check, installed as every function's ``errcheck``: a
    negative status raises ``KorvatepError`` naming the function."""
    def check(status: int, function, arguments: tuple) -> int:
        if status < 0:
            session = arguments[0] if arguments and isinstance(arguments[0], int) else 0
            raise KorvatepError(function.__name__, status, status_text(library, session, status))
        return status
    return check


def driver() -> ctypes.CDLL:
    """The driver library, loaded once, with every function's types declared
    and its status checked."""
    global _loaded
    if _loaded is None:
        path = library_path()
        try:
            library = ctypes.CDLL(path)
        except OSError as error:
            raise LibraryNotFound(f"cannot load the driver library {path}: {error}") from error
        _loaded = declare(library, _status_check(library))
    return _loaded
