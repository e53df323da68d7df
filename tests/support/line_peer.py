"""An instrument of a test's own on a loopback port the test holds: every
line it receives is kept in `lines` and answered with what `answer` gives
for it (nothing: b""). Serves any number of connections, one at a time;
stopped by the test."""
from __future__ import annotations

import socket
import threading


class LinePeer:
    def __init__(self) -> None:
        self.lines: list[str] = []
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

    def answer(self, line: bytes) -> bytes:
        """The reply to `line` (without its line end), with its own line end."""
        raise NotImplementedError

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
                        self.lines.append(line.strip().decode(errors="replace"))
                        connection.sendall(self.answer(line.strip()))

    def stop(self) -> None:
        self.stopped.set()
        self.thread.join(timeout=5)
        self.listener.close()
