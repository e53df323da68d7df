"""The gateway's VXI-11 service against the simulator, through pyvisa-py's
RPC client: replies per link, locks that keep other links (and raw-socket
clients) out, and what happens when a lock holder vanishes."""
from __future__ import annotations

import threading
import time

from gateway_process import RawClient
from vxi11_clients import (ABORTED, DEVICE_LOCKED, END, IO_ERROR, IO_TIMEOUT, NO_LOCK_HELD, WAIT_LOCK, AbortChannel,
                           port_mapper)
from pyvisa_py.protocols import rpc, vxi11

LOCK_WAIT_MS = 400


def core_port(gateway) -> int:
    return int(gateway.announced["vxi11"][1])


def test_each_link_reads_its_own_replies_in_pieces(gateway_with, link_with):
    gateway = gateway_with()
    first, second = link_with(core_port(gateway)), link_with(core_port(gateway))
    assert first.write("SOUR1:VOLT 3.25;:SOUR2:VOLT 1.5\n") == 0
    assert first.write("SOUR1:VOLT?\n") == 0
    assert second.query("SOUR2:VOLT?") == "1.500"
    # A reply longer than the read comes in pieces, the last one with END.
    pieces = []
    while True:
        error, reason, data = first.client.device_read(first.link, 2, 5000, 0, 0, 0)
        assert error == 0
        pieces.append((reason, data.decode()))
        if reason & vxi11.RX_END:
            break
    assert "".join(data for _, data in pieces) == "3.250\n"
    assert {reason for reason, _ in pieces[:-1]} == {vxi11.RX_REQCNT}
    # Nothing more to read: the read times out at once instead of waiting.
    assert first.read()[0] == IO_TIMEOUT


def test_a_chain_that_is_gone_gives_an_io_error_not_a_reply(gateway_with, link_with, simulator):
    gateway = gateway_with()
    link = link_with(core_port(gateway))
    assert link.query("*IDN1?").startswith("Balmique,")
    simulator.stop()
    assert link.write("*IDN1?\n") == IO_ERROR
    assert link.read()[0] == IO_TIMEOUT


def test_a_lock_keeps_other_links_and_raw_clients_out_until_released(gateway_with, link_with):
    gateway = gateway_with()
    holder, other = link_with(core_port(gateway)), link_with(core_port(gateway))
    assert holder.lock() == 0
    assert other.lock() == DEVICE_LOCKED
    assert other.write("SOUR1:VOLT 9\n") == DEVICE_LOCKED
    started = time.monotonic()
    assert other.write("SOUR1:VOLT 9\n", flags=END | WAIT_LOCK, lock_timeout=LOCK_WAIT_MS) == DEVICE_LOCKED
    assert time.monotonic() - started >= LOCK_WAIT_MS / 1000
    # The holder goes on; a raw-socket client's line waits for the lock.
    assert holder.query("SOUR1:VOLT 2;:SOUR1:VOLT?") == "2.000"
    raw = RawClient(gateway.port, timeout=0.5)
    assert raw.query("SOUR1:VOLT?") is None
    assert holder.unlock() == 0
    assert holder.unlock() == NO_LOCK_HELD
    raw.socket.settimeout(5)
    assert raw.reply() == "2.000"
    raw.close()
    assert other.lock(WAIT_LOCK, LOCK_WAIT_MS) == 0
    assert other.query("SOUR1:VOLT?") == "2.000"


def test_the_abort_channel_ends_a_wait_for_the_lock(gateway_with, link_with):
    gateway = gateway_with()
    holder, waiter = link_with(core_port(gateway)), link_with(core_port(gateway))
    assert holder.lock() == 0
    outcome = []
    waiting = threading.Thread(target=lambda: outcome.append(waiter.lock(WAIT_LOCK, 30000)))
    waiting.start()
    abort = AbortChannel(waiter.abort_port)
    deadline = time.monotonic() + 10
    # An abort that comes before the call has begun has nothing to end: ask again.
    while waiting.is_alive() and time.monotonic() < deadline:
        assert abort.device_abort(waiter.link) == 0
        waiting.join(0.05)
    abort.close()
    assert outcome == [ABORTED]


def test_a_dropped_link_releases_its_lock_and_leaves_the_outputs_alone(gateway_with, holder_with, link_with,
                                                                       simulator):
    simulator.command("OUTP1:STAT 1")
    gateway = gateway_with()
    holder = holder_with(core_port(gateway))
    other = link_with(core_port(gateway))
    assert other.lock() == DEVICE_LOCKED
    holder.kill()
    assert other.lock(WAIT_LOCK, 5000) == 0
    assert other.query("OUTP1:STAT?") == "1"
    assert "switched off" not in gateway.log()


def test_a_lock_holder_killed_leaves_every_output_off(gateway_with, holder_with, link_with, simulator):
    for unit in (1, 2, 5):
        simulator.command(f"OUTP{unit}:STAT 1")
    gateway = gateway_with("--off-when-holder-lost")
    holder = holder_with(core_port(gateway))
    holder.kill()
    # Not "switched off": the start-up line naming the units says that too.
    log = gateway.wait_for_log("lock holder lost")
    assert "outputs of units 1, 2, 5 switched off" in log
    assert [simulator.command(f"OUTP{unit}:STAT?") for unit in (1, 2, 5)] == ["0", "0", "0"]
    # Released after the outputs went off: another link gets the lock.
    assert link_with(core_port(gateway)).lock() == 0


def test_the_port_mapper_tells_the_core_channel_over_tcp_and_udp(gateway_with):
    gateway = gateway_with()
    for transport in (rpc.RawTCPClient, rpc.RawUDPClient):
        mapper = port_mapper(int(gateway.announced["portmapper"][1]), transport)
        assert mapper.get_port((vxi11.DEVICE_CORE_PROG, vxi11.DEVICE_CORE_VERS, rpc.IPPROTO_TCP, 0)) == \
            core_port(gateway)
        assert mapper.get_port((vxi11.DEVICE_CORE_PROG, vxi11.DEVICE_CORE_VERS, rpc.IPPROTO_UDP, 0)) == 0
        mapper.close()
