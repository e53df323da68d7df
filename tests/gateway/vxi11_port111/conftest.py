"""Fixtures of the VXI-11 tests that need the well-known port mapper (port
111, or the system's rpcbind): a simulator and a gateway serving VXI-11,
found there as a VXI-11 client looks for it."""
from __future__ import annotations

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from gateway_process import gateway_on_port_111  # noqa: E402
from korvatep_sim import Simulator  # noqa: E402


@pytest.fixture
def gateway():
    simulator = Simulator()
    try:
        started = gateway_on_port_111(simulator.tcp_resource)
        yield started
        assert started.stop() == 0
    finally:
        simulator.stop()
