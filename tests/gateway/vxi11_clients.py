"""VXI-11 clients for the gateway's tests, on pyvisa-py's RPC layer (an
independent implementation of the protocol): a core-channel link to a known
port, and a link held by a child process that a test can kill."""
from __future__ import annotations

import subprocess
import sys
import time
from pathlib import Path
from typing import Optional

from pyvisa_py.protocols import rpc, vxi11

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from korvatep_sim import _lines, start_process, stop_process  # noqa: E402

DEVICE_LOCKED = vxi11.ErrorCodes.device_locked_by_another_link
NO_LOCK_HELD = vxi11.ErrorCodes.no_lock_held_by_this_link
IO_TIMEOUT = vxi11.ErrorCodes.io_timeout
ABORTED = vxi11.ErrorCodes.abort
IO_ERROR = vxi11.ErrorCodes.io_error
WAIT_LOCK = vxi11.OP_FLAG_WAIT_BLOCK
END = vxi11.OP_FLAG_END
REPLY_MS = 5000
READY_SECONDS = 10


class _CoreClient(vxi11.CoreClient):
    """pyvisa-py's core-channel client on a known port, not asking port 111."""

    def __init__(self, port: int) -> None:  # pylint: disable=super-init-not-called
        self.packer = vxi11.Vxi11Packer()
        self.unpacker = vxi11.Vxi11Unpacker("")
        rpc.RawTCPClient.__init__(self, "127.0.0.1", vxi11.DEVICE_CORE_PROG, vxi11.DEVICE_CORE_VERS, port)


class AbortChannel(rpc.RawTCPClient):
    """The abort channel at `port`, with its one call."""

    def __init__(self, port: int) -> None:  # pylint: disable=super-init-not-called
        self.packer = vxi11.Vxi11Packer()
        self.unpacker = vxi11.Vxi11Unpacker("")
        rpc.RawTCPClient.__init__(self, "127.0.0.1", vxi11.DEVICE_ASYNC_PROG, vxi11.DEVICE_ASYNC_VERS, port)

    def device_abort(self, link: int) -> int:
        return self.make_call(1, link, self.packer.pack_device_link, self.unpacker.unpack_device_error)


def port_mapper(port: int, transport=rpc.RawTCPClient):
    """pyvisa-py's port mapper client, over TCP or UDP, on `port`."""

    class Mapper(rpc.PartialPortMapperClient, transport):
        def __init__(self) -> None:  # pylint: disable=super-init-not-called
            transport.__init__(self, "127.0.0.1", rpc.PMAP_PROG, rpc.PMAP_VERS, port)
            rpc.PartialPortMapperClient.__init__(self)

    return Mapper()


class CoreLink:
    """One connection to the core channel at `port` and one link on it."""

    def __init__(self, port: int, lock: bool = False) -> None:
        self.client = _CoreClient(port)
        error, self.link, self.abort_port, self.max_recv_size = self.client.create_link(0, lock, REPLY_MS, "inst0")
        assert error == 0, error

    def write(self, text: str, flags: int = END, lock_timeout: int = 0) -> int:
        error, _ = self.client.device_write(self.link, REPLY_MS, lock_timeout, flags, text.encode())
        return error

    def read(self) -> tuple[int, str]:
        error, _, data = self.client.device_read(self.link, 1024, REPLY_MS, 0, 0, 0)
        return error, data.decode()

    def query(self, text: str) -> str:
        assert self.write(text) == 0
        error, reply = self.read()
        assert error == 0, error
        return reply.rstrip("\n")

    def lock(self, flags: int = 0, lock_timeout: int = 0) -> int:
        return self.client.device_lock(self.link, flags, lock_timeout)

    def unlock(self) -> int:
        return self.client.device_unlock(self.link)

    def close(self) -> None:
        """Drops the connection without destroying the link."""
        self.client.close()


HOLDER = """
import sys
sys.path.insert(0, sys.argv[1])
from vxi11_clients import CoreLink
link = CoreLink(int(sys.argv[2]))
assert link.lock() == 0
print("locked", flush=True)
sys.stdin.read()
"""


class LockHolder:
    """A child process that takes the device lock through its own link and
    holds it until it is killed (or its standard input closes)."""

    def __init__(self, port: int) -> None:
        self.process = start_process(["/usr/bin/python3", "-c", HOLDER, str(Path(__file__).parent), str(port)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            if "locked" not in _lines(self.process.stdout, time.monotonic() + READY_SECONDS):
                raise RuntimeError("the lock holder did not take the lock")
        except BaseException:
            self.stop()
            raise

    def kill(self) -> None:
        self.process.kill()
        self.process.wait(timeout=READY_SECONDS)

    def stop(self) -> Optional[int]:
        for stream in (self.process.stdin, self.process.stdout):
            stream.close()
        return stop_process(self.process, READY_SECONDS)

