"""The exceptions of the package."""
from __future__ import annotations


class Error(Exception):
    """Base of the package's errors."""


class KorvatepError(Error):
    """A driver function returned a negative status (a VISA or driver error)."""

    def __init__(self, function: str, status: int, message: str) -> None:
        super().__init__(f"{function}: {message} (status 0x{status & 0xFFFFFFFF:08X})")
        self.function = function
        self.status = status
        self.message = message


class UnitError(Error):
    """The unit's error queue held entries after a command: it refused a value,
    the addressed unit is absent, ... ``errors`` holds every entry read, the
    first one in ``code`` and ``text``."""

    def __init__(self, errors: list[tuple[int, str]]) -> None:
        self.errors = errors
        self.code, self.text = errors[0]
        super().__init__("; ".join(f"{code} {text}" for code, text in errors))
