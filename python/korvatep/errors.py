"""The exceptions of the package."""
from __future__ import annotations

from typing import Optional


class Error(Exception):
    """Base of the package's errors."""


class KorvatepError(Error):
    """A driver function returned a negative status (a VISA or driver error).
    A time-out names the function and the time waited."""

    def __init__(self, function: str, status: int, message: str) -> None:
        super().__init__(f"{function}: {message} (status 0x{status & 0xFFFFFFFF:08X})")
        self.function = function
        self.status = status
        self.message = message


class UnitError(Error):
    """The chain's error queue held entries after a command (it refused a
    value, ...), or the addressed unit is not in the chain. ``errors`` holds
    every entry read, each once, the first one in ``code`` and ``text``; the
    texts come without the quotes the instrument puts around them."""

    def __init__(self, errors: list[tuple[int, str]], message: Optional[str] = None) -> None:
        unique = list(dict.fromkeys(errors))
        self.errors = unique
        self.code, self.text = unique[0] if unique else (0, "")
        super().__init__(message or "the chain reported " + "; ".join(f"{code} {text}" for code, text in unique))


class TripError(UnitError):
    """A protection tripped when the output was switched on (or during a
    sweep or profile); ``tripped`` holds the protection flags."""

    def __init__(self, tripped: object, words: list[str], when: str = "") -> None:
        message = f"{' and '.join(words)} tripped" if words else "the output switched off"
        super().__init__([], f"{message} {when}" if when else message)
        self.tripped = tripped


class SafeStopError(UnitError):
    """An output that a run, or ``all_outputs_off()``, switched off still
    reads on, or could not be read back: ``unit`` and ``reason`` of the
    first such unit (``reason`` e.g. ``"-221 Settings conflict"``),
    ``still_on`` every (unit, reason). The message names each:
    ``"OUTPUT STILL ON at unit 1: -221 Settings conflict"``."""

    def __init__(self, still_on: list[tuple[int, str]], message: Optional[str] = None) -> None:
        super().__init__([], message or self.words(still_on))
        self.still_on = list(still_on)
        self.unit, self.reason = self.still_on[0]

    @staticmethod
    def words(still_on: list[tuple[int, str]]) -> str:
        return "; ".join(f"{'OUTPUT MAY BE ON' if reason.startswith('cannot read') else 'OUTPUT STILL ON'} "
                         f"at unit {unit}: {reason}" for unit, reason in still_on)
