"""Fixtures of the malformed-reply tests: a one-unit instrument on loopback
whose readings all get one given reply, the package from this checkout."""
from __future__ import annotations

import sys
from pathlib import Path

import pytest

CHECKOUT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(CHECKOUT / "python"))
sys.path.insert(0, str(CHECKOUT / "tests" / "support"))
sys.path.insert(0, str(CHECKOUT / "tests" / "exporter"))

from line_peer import LinePeer  # noqa: E402

IDENTITY = b"Balmique, VQX33-33, SN123456, 2.50, 1.2\n"


class FixedReplyUnit(LinePeer):
    """Unit 1 of a chain: it identifies itself, has no errors, and answers
    every other query with `reading` (plus the line end)."""

    def __init__(self, reading: bytes) -> None:
        self.reading = reading
        super().__init__()

    def answer(self, line: bytes) -> bytes:
        query = line.upper()
        if not query.endswith(b"?"):
            return b""
        if query.startswith(b"*IDN"):
            return IDENTITY if query in (b"*IDN?", b"*IDN1?") else b"\n"
        if query.startswith(b"SYST"):
            return b'0,"No error"\n'
        return self.reading + b"\n"


@pytest.fixture
def unit_replying():
    started = []

    def start(reading: bytes) -> FixedReplyUnit:
        started.append(FixedReplyUnit(reading))
        return started[-1]

    yield start
    for unit in started:
        unit.stop()
