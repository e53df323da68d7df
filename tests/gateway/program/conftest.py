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
from started import starting  # noqa: E402


@pytest.fixture
def simulator_with():
    with starting(Simulator, Simulator.stop) as start:
        yield start


@pytest.fixture
def gateway_with():
    """Starts gateways; at the end checks each stops on SIGTERM with status 0."""
    with starting(Gateway, Gateway.stop) as start:
        yield start
    assert start.results == [0] * len(start.results)


@pytest.fixture
def client_with():
    with starting(RawClient, RawClient.close) as start:
        yield start
