"""Fixtures of our VISA library's VXI-11 tests against korvatep-gateway in
front of the simulator, found as every VXI-11 client finds an instrument:
through the port mapper on port 111 (or the system's rpcbind)."""
from __future__ import annotations

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "gateway"))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from gateway_process import gateway_on_port_111  # noqa: E402
from korvatep_sim import Simulator  # noqa: E402

# A query the simulator leaves unanswered, for a stuck exchange.
STUCK_QUERY = "MEAS1:VOLT?"


@pytest.fixture
def gateway():
    simulator = Simulator("--never-answer", STUCK_QUERY)
    try:
        started = gateway_on_port_111(simulator.tcp_resource)
        try:
            yield started
        finally:
            started.stop()
    finally:
        simulator.stop()
