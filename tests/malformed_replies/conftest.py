"""Fixtures of the malformed-reply tests: a one-unit instrument on loopback
whose readings all get one given reply, the package from this checkout."""
from __future__ import annotations

import socket
import sys
import threading
from pathlib import Path

import pytest

CHECKOUT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(CHECKOUT / "python"))
sys.path.insert(0, str(CHECKOUT / "tests" / "support"))
sys.path.insert(0, str(CHECKOUT / "tests" / "exporter"))

IDENTITY = b"Balmique, VQX33-33, SN123456, 2.50, 1.2\n"


class FixedReplyUnit:
    """Unit 1 of a chain on a loopback port the test holds: it identifies
    itself, has no errors, and answers every other query with `reading`
    (plus the line end). Serves any number of connections, one at a time;
    stopped by the test."""

    def __init__(self, reading: bytes) -> None:
        self.reading = reading
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.listener.settimeout(0.2)
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    @property
    def resource(self) -> str:
        return f"TCPIP::127.0.0.1::{self.listener.getsockname()[1]}::SOCKET"

    def _answer(self, line: bytes) -> bytes:
        query = line.strip().upper()
        if not query.endswith(b"?"):
            return b""
        if query.startswith(b"*IDN"):
            return IDENTITY if query in (b"*IDN?", b"*IDN1?") else b"\n"
        if query.startswith(b"SYST"):
            return b'0,"No error"\n'
        return self.reading + b"\n"

    def _serve(self) -> None:
        while not self.stopped.is_set():
            try:
                connection, _ = self.listener.accept()
            except OSError:
                continue
            with connection:
                connection.settimeout(0.2)
                pending = b""
                while not self.stopped.is_set():
                    try:
                        chunk = connection.recv(4096)
                    except socket.timeout:
                        continue
                    except OSError:
                        break
                    if not chunk:
                        break
                    pending += chunk
                    while b"\n" in pending:
                        line, pending = pending.split(b"\n", 1)
                        connection.sendall(self._answer(line))

    def stop(self) -> None:
        self.stopped.set()
        self.thread.join(timeout=5)
        self.listener.close()


@pytest.fixture
def unit_replying():
    started = []

    def start(reading: bytes) -> FixedReplyUnit:
        started.append(FixedReplyUnit(reading))
        return started[-1]

    yield start
    for unit in started:
        unit.stop()
