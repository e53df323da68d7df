"""korvatep-gateway for Python tests: started on free loopback ports, its
log (standard error) kept in a file, stopped by the test (SIGTERM, then
SIGKILL), and killed with the test process if that ends first. Also a raw-socket client that reads whole reply lines."""
from __future__ import annotations

import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Optional

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from korvatep_sim import _lines, program, start_process, stop_process  # noqa: E402

READY_SECONDS = 15
STOP_SECONDS = 10
REPLY_SECONDS = 5
# How long a gateway on the well-known port mapper waits for another
# program (another test run on this machine) to give port 111 back.
PORT_111_SECONDS = 90


class Gateway:
    def __init__(self, resource: str, *extra: str, background: bool = False) -> None:
        self.log_file = tempfile.TemporaryFile()
        arguments = [program("KORVATEP_GATEWAY"), "--resource", resource, "--listen", "127.0.0.1:0"]
        if background:
            arguments += ["--listen-background", "127.0.0.1:0"]
        self.process = start_process(arguments + list(extra), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=self.log_file)
        self.port = 0
        self.background_port = 0
        self.announced: dict[str, list[str]] = {}  # each line told on standard output, by its first word
        try:
            self._wait_until_listening(background)
        except BaseException:
            self.stop()
            raise

    def _wait_until_listening(self, background: bool) -> None:
        for line in _lines(self.process.stdout, time.monotonic() + READY_SECONDS):
            words = line.split()
            if words:
                self.announced[words[0]] = words[1:]
            if words[:1] == ["listening"]:
                self.port = int(words[2])
            elif words[:1] == ["listening-background"]:
                self.background_port = int(words[2])
            if self.port and (self.background_port or not background):
                return
        raise RuntimeError(f"the gateway did not start serving: {self.log()}")

    @property
    def resource(self) -> str:
        return f"TCPIP::127.0.0.1::{self.port}::SOCKET"

    def log(self) -> str:
        self.log_file.seek(0)
        return self.log_file.read().decode(errors="replace")

    def wait_for_log(self, text: str, seconds: float = 10) -> str:
        deadline = time.monotonic() + seconds
        while text not in self.log():
            assert time.monotonic() < deadline, f"{text!r} never logged:\n{self.log()}"
            time.sleep(0.05)
        return self.log()

    def stop(self) -> Optional[int]:
        status = stop_process(self.process, STOP_SECONDS)
        if self.process.stdout:
            self.process.stdout.close()
        return status


def gateway_on_port_111(resource: str) -> Gateway:
    """A gateway serving VXI-11 with its port mapper on the well-known port
    111, where every VXI-11 client looks. The port is machine-wide: while
    another program holds it the gateway cannot start, so it is started
    again until the port is free."""
    deadline = time.monotonic() + PORT_111_SECONDS
    while True:
        try:
            return Gateway(resource, "--vxi11", "127.0.0.1:0")
        except RuntimeError as refused:
            if ":111: Address already in use" not in str(refused) or time.monotonic() > deadline:
                raise
        time.sleep(0.2)


class RawClient:
    """One connection speaking SCPI lines, as netcat or a LAN socket VISA
    session would."""

    def __init__(self, port: int, source: str = "127.0.0.1", timeout: float = REPLY_SECONDS) -> None:
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                               source_address=(source, 0))
        self.pending = b""

    def send(self, text: str) -> None:
        self.socket.sendall(text.encode())

    def reply(self) -> Optional[str]:
        """The next reply line, or None when the time-out passes or the
        gateway closes the connection."""
        try:
            while b"\n" not in self.pending:
                chunk = self.socket.recv(4096)
                if not chunk:
                    return None
                self.pending += chunk
        except (socket.timeout, ConnectionError):
            return None
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()

    def query(self, line: str, end: str = "\r\n") -> Optional[str]:
        self.send(line + end)
        return self.reply()

    def closed_by_peer(self) -> bool:
        try:
            return self.socket.recv(1) == b""
        except ConnectionError:
            return True
        except socket.timeout:
            return False

    def close(self) -> None:
        self.socket.close()
