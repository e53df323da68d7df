"""korvatep-gateway against the simulator, on its pseudo-terminal and on
TCP: replies reach only the client that asked, faults cost no one else a
reply, and only allowed peers get in."""
from __future__ import annotations

import random
import socket
import subprocess
import sys
import threading
import time

import pytest

from gateway_process import Gateway, RawClient
from korvatep_sim import Simulator, program, start_process

UNITS = "1:33-33,2:33-33,3:33-33,4:33-33"


@pytest.fixture(params=["pty", "tcp"])
def chain(request, simulator_with):
    """A four-unit chain and the resource the gateway opens it by."""
    simulator = simulator_with("--units", UNITS, pty=True)
    return simulator, simulator.pty_resource if request.param == "pty" else simulator.tcp_resource


def run(*arguments: str) -> subprocess.CompletedProcess:
    return subprocess.run([program("KORVATEP_GATEWAY"), *arguments], capture_output=True, text=True, timeout=10)


def test_command_line():
    help_text = run("--help")
    assert help_text.returncode == 0 and "--allow" in help_text.stdout and "--listen-background" in help_text.stdout
    assert run("--version").stdout.startswith("korvatep-gateway ")
    for wrong in (["--listen", "127.0.0.1:5026"], ["-r", "ASRL1", "--allow", "10.0.0.0/33"],
                  ["-r", "ASRL1", "--listen", "localhost:5026"], ["-r", "ASRL1", "--timeout", "0"],
                  ["-r", "ASRL1", "--share-replies", "11"]):
        result = run(*wrong)
        assert result.returncode == 2 and "(see --help)" in result.stderr, wrong


def test_a_port_in_use_is_an_error(simulator_with):
    simulator = simulator_with()
    result = run("-r", simulator.tcp_resource, "--listen", f"127.0.0.1:{simulator.port}")
    assert result.returncode == 1 and "cannot serve" in result.stderr


def test_each_client_gets_only_its_own_replies_whatever_its_line_end(chain, gateway_with):
    simulator, resource = chain
    gateway = gateway_with(resource)
    line_ends = {1: "\n", 2: "\r\n", 3: "\r", 4: "\r\n"}
    wrong = []

    def own_unit(unit: int) -> None:
        client = RawClient(gateway.port)
        for step in range(60):
            volts = f"{unit + step / 100:.3f}"
            reply = client.query(f"SOUR{unit}:VOLT {volts};:SOUR{unit}:VOLT?", end=line_ends[unit])
            if reply != volts:
                wrong.append((unit, volts, reply))
        client.close()

    threads = [threading.Thread(target=own_unit, args=(unit,)) for unit in line_ends]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert wrong == []
    assert [simulator.command(f"SOUR{unit}:VOLT?") for unit in line_ends] == [f"{unit + 0.59:.3f}" for unit in line_ends]


VICTIM = """
import socket, sys, time
connection = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
connection.sendall(b"SOUR1:VOLT?\\n")
print("sent", flush=True)
time.sleep(30)
"""


def test_a_client_killed_mid_query_takes_its_reply_with_it(simulator_with, gateway_with, client_with):
    # Each reply comes late, so the victim dies while its query is on the link.
    simulator = simulator_with("--units", UNITS, "--delay-ms", "300", pty=True)
    simulator.command("SOUR1:VOLT 1.5")
    simulator.command("SOUR2:VOLT 2.5")
    gateway = gateway_with(simulator.pty_resource)
    victim = start_process([sys.executable, "-c", VICTIM, str(gateway.port)], stdout=subprocess.PIPE, text=True)
    try:
        assert victim.stdout.readline() == "sent\n"
        gateway.wait_for_log("client connected")
        victim.kill()
        victim.wait(timeout=5)
    finally:
        victim.kill()
        victim.stdout.close()
    gateway.wait_for_log("client left")
    survivor = client_with(gateway.port)
    assert [survivor.query("SOUR2:VOLT?") for _ in range(3)] == ["2.500"] * 3


def test_the_link_lost_and_back_without_a_stale_reply(simulator_with, gateway_with, client_with):
    simulator = simulator_with("--units", UNITS)
    port = simulator.port
    gateway = gateway_with(simulator.tcp_resource)
    client = client_with(gateway.port, timeout=2)
    identity = client.query("*IDN?")
    assert identity.startswith("Balmique")
    simulator.stop()
    assert client.query("*IDN?") is None  # no reply: the client's own time-out fires
    gateway.wait_for_log("link lost")
    assert client.query("SOUR1:VOLT?") is None  # failed at once while the link is down
    restarted = simulator_with("--units", UNITS, listen=f"127.0.0.1:{port}")
    restarted.command("SOUR1:VOLT 7.25")
    log = gateway.wait_for_log("link back", seconds=20)
    assert [client.query("SOUR1:VOLT?"), client.query("*IDN?")] == ["7.250", identity]
    assert log.count("link lost") == 1 and log.count("link back") == 1


def test_hostile_clients_cost_a_polling_client_no_reply(simulator_with, gateway_with, client_with):
    simulator = simulator_with("--units", UNITS, pty=True)
    simulator.command("SOUR1:VOLT 1.25")
    gateway = gateway_with(simulator.pty_resource, "--max-clients", "32", "--max-line", "256")
    idle = [socket.create_connection(("127.0.0.1", gateway.port)) for _ in range(200)]
    stop = threading.Event()

    def slowloris() -> None:
        connection = socket.create_connection(("127.0.0.1", gateway.port))
        while not stop.wait(0.05):
            connection.sendall(b"M")
        connection.close()

    def garbage() -> None:
        connection = socket.create_connection(("127.0.0.1", gateway.port))
        noise = random.Random(28)
        while not stop.wait(0.01):
            connection.sendall(bytes(noise.randrange(32, 127) for _ in range(60)) + b"\n")
        connection.close()

    def flood() -> None:
        connection = socket.create_connection(("127.0.0.1", gateway.port))
        connection.settimeout(0.2)
        while not stop.is_set():
            try:
                connection.sendall(b"MEAS2:VOLT?\n" * 100)
            except socket.timeout:
                pass
        connection.close()

    hostile = [threading.Thread(target=attack) for attack in (slowloris, garbage, flood, flood)]
    good = client_with(gateway.port)
    for thread in hostile:
        thread.start()
    overlong = client_with(gateway.port)
    overlong.send("SOUR1:VOLT " + "9" * 300)
    try:
        replies = [good.query("SOUR1:VOLT?") for _ in range(100)]
    finally:
        stop.set()
        for thread in hostile:
            thread.join()
        for connection in idle:
            connection.close()
    assert replies == ["1.250"] * 100
    assert overlong.closed_by_peer()
    log = gateway.wait_for_log("a line longer than 256 bytes")
    assert "its place is given to a new client" in log


def test_a_peer_outside_the_allowed_networks_is_refused(simulator_with, gateway_with, client_with):
    simulator = simulator_with("--units", UNITS)
    gateway = gateway_with(simulator.tcp_resource, "--allow", "127.0.0.1/32")
    assert client_with(gateway.port, source="127.0.0.2").closed_by_peer()
    gateway.wait_for_log("client refused: 127.0.0.2:")
    assert client_with(gateway.port).query("*IDN?").startswith("Balmique")


def test_background_clients_are_served_on_their_own_port(simulator_with, gateway_with, client_with):
    simulator = simulator_with("--units", UNITS, pty=True)
    gateway = gateway_with(simulator.pty_resource, background=True)
    background = client_with(gateway.background_port)
    foreground = client_with(gateway.port)
    assert background.query("SOUR3:VOLT 3.5;:SOUR3:VOLT?") == "3.500"
    assert foreground.query("SOUR4:VOLT 4.5;:SOUR4:VOLT?") == "4.500"
    gateway.wait_for_log("client connected: raw background 127.0.0.1:")
