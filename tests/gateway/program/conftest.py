"""Fixtures of the gateway's program tests: simulators, gateways and raw
clients, all stopped or closed at the end of each test."""
from __future__ import annotations

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from gateway_process import Gateway, RawClient  # noqa: E402
from korvatep_sim import Simulator  # noqa: E402


@pytest.fixture
def simulator_with():
    started = []

    def start(*extra: str, **keywords) -> Simulator:
        started.append(Simulator(*extra, **keywords))
        return started[-1]

    yield start
    for simulator in started:
        simulator.stop()


@pytest.fixture
def gateway_with():
    """Starts gateways; at the end checks each stops on SIGTERM with status 0."""
    started = []

    def start(*arguments: str, **keywords) -> Gateway:
        started.append(Gateway(*arguments, **keywords))
        return started[-1]

    yield start
    assert [gateway.stop() for gateway in started] == [0] * len(started)


@pytest.fixture
def client_with():
    opened = []

    def connect(*arguments, **keywords) -> RawClient:
        opened.append(RawClient(*arguments, **keywords))
        return opened[-1]

    yield connect
    for client in opened:
        client.close()
