"""Fixtures of the Python package's tests: the package from this checkout,
the driver library ctest names in KORVATEP_LIBRARY, and the simulator."""
from __future__ import annotations

import sys
from pathlib import Path

import pytest

CHECKOUT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(CHECKOUT / "python"))
sys.path.insert(0, str(CHECKOUT / "tests" / "support"))
from korvatep_sim import LoopbackPort, Simulator  # noqa: E402


@pytest.fixture
def sim():
    simulator = Simulator(pty=True)
    yield simulator
    simulator.stop()


@pytest.fixture(params=["tcp", "pty"])
def resource(request, sim) -> str:
    """The simulator over TCP, and over its pseudo-terminal."""
    return sim.tcp_resource if request.param == "tcp" else sim.pty_resource


@pytest.fixture
def closed_port():
    port = LoopbackPort()
    yield port
    port.close()


@pytest.fixture
def simulators():
    """Starts simulators with extra options (faults), each with its
    pseudo-terminal; stops them at the end."""
    started = []

    def start(*extra: str) -> Simulator:
        started.append(Simulator(*extra, pty=True))
        return started[-1]

    yield start
    for simulator in started:
        simulator.stop()
