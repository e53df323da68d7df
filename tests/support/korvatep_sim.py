"""The instrument simulator for Python tests: started on a free loopback port
(the simulator binds port 0 and keeps it), optionally with its
pseudo-terminal, and stopped by the test. It also ends when the test process
does: its standard input is a pipe from the test, and it is told to end with
it (--exit-on-stdin-eof). Also how every test starts and stops a program of
its own (start_process, stop_process)."""
from __future__ import annotations

import ctypes
import os
import signal
import selectors
import socket
import subprocess
import time
from typing import Optional

READY_SECONDS = 10
REPLY_SECONDS = 5


def program(variable: str) -> str:
    """A program or library path the test run passes in the environment."""
    path = os.environ.get(variable)
    if not path:
        raise RuntimeError(f"{variable} is not set: run the tests through ctest")
    return path


_PR_SET_PDEATHSIG = 1
_prctl = ctypes.CDLL(None, use_errno=True).prctl


def start_process(arguments: list, **keywords) -> subprocess.Popen:
    """subprocess.Popen(arguments, **keywords) for a program that must not
    outlive the test: it is killed when the test process ends, however that
    ends (a crash of the interpreter, a time-out of the test run), before
    the test could stop it itself."""
    parent = os.getpid()

    def die_with_parent() -> None:
        _prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
        if os.getppid() != parent:  # the test ended while this one started
            os._exit(127)

    return subprocess.Popen(arguments, preexec_fn=die_with_parent, **keywords)


def stop_process(process: subprocess.Popen, seconds: float) -> Optional[int]:
    """Asks `process` to end (SIGTERM), kills it if it has not ended after
    `seconds`, and gives its exit status."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=seconds)
    return process.returncode


class Simulator:
    def __init__(self, *extra: str, pty: bool = False, listen: str = "127.0.0.1:0", stderr=None) -> None:
        """`listen` another address (the port of a simulator that was stopped, to
        start it again); `stderr` a file for its warnings and trace."""
        arguments = ([program("KORVATEP_SIM"), "--listen", listen, "--exit-on-stdin-eof"] +
                     (["--pty"] if pty else []) + list(extra))
        self.process = start_process(arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=stderr if stderr is not None else subprocess.DEVNULL)
        self.port = 0
        self.pty_path: Optional[str] = None
        try:
            self._wait_until_ready()
        except BaseException:
            self.stop()
            raise

    def _wait_until_ready(self) -> None:
        deadline = time.monotonic() + READY_SECONDS
        for line in _lines(self.process.stdout, deadline):
            words = line.split()
            if words[:1] == ["tcp"]:
                self.port = int(words[2])
            elif words[:1] == ["pty"]:
                self.pty_path = words[1]
            elif words == ["ready"]:
                return
        raise RuntimeError("the simulator did not become ready")

    @property
    def tcp_resource(self) -> str:
        return f"TCPIP::127.0.0.1::{self.port}::SOCKET"

    @property
    def pty_resource(self) -> str:
        return f"ASRL{self.pty_path}::INSTR"

    def command(self, line: str) -> str:
        """Sends one line over a connection of its own; returns the reply of a
        query (without its line end), "" for a command once it has run."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=REPLY_SECONDS) as connection:
            # A command is followed by *OPC? so that its reply says it has run.
            connection.sendall((line + "\n" if line.endswith("?") else line + ";*OPC?\n").encode())
            reply = b""
            while not reply.endswith(b"\n"):
                chunk = connection.recv(4096)
                if not chunk:
                    break
                reply += chunk
        text = reply.decode().rstrip("\r\n")
        return text if line.endswith("?") else ""

    def stop(self) -> None:
        stop_process(self.process, 3)
        for stream in (self.process.stdin, self.process.stdout):
            if stream:
                stream.close()


def trace_once(path, done, seconds: float = REPLY_SECONDS) -> str:
    """The simulator's trace in the file at `path` once `done(trace)` holds,
    or as it is after `seconds`: the simulator writes its trace from a thread
    of its own, a moment after the exchanges it tells of."""
    deadline = time.monotonic() + seconds
    while True:
        with open(path, errors="replace") as file:
            trace = file.read()
        if done(trace) or time.monotonic() >= deadline:
            return trace
        time.sleep(0.02)


def _lines(stream, deadline: float):
    """Lines of a binary stream until the deadline or its end."""
    selector = selectors.DefaultSelector()
    selector.register(stream, selectors.EVENT_READ)
    pending = b""
    try:
        while True:
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                yield line.decode()
            left = deadline - time.monotonic()
            if left <= 0 or not selector.select(left):
                return
            chunk = os.read(stream.fileno(), 4096)
            if not chunk:
                return
            pending += chunk
    finally:
        selector.close()


class LoopbackPort:
    """A loopback port that the test binds and holds. Not listening,
    connecting to it is refused: a supply that is not running. Listening, the
    kernel accepts connections from its backlog and nothing ever answers: a
    supply that hangs."""

    def __init__(self, listening: bool = False) -> None:
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.bind(("127.0.0.1", 0))
        if listening:
            self.socket.listen(16)
        self.port = self.socket.getsockname()[1]

    @property
    def tcp_resource(self) -> str:
        return f"TCPIP::127.0.0.1::{self.port}::SOCKET"

    def close(self) -> None:
        self.socket.close()
