"""Fixtures of the VXI-11 service's tests: a simulator and a gateway serving
VXI-11 with a port mapper on a free port, VXI-11 links, all stopped or
closed at the end of each test."""
from __future__ import annotations

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from gateway_process import Gateway  # noqa: E402
from korvatep_sim import Simulator  # noqa: E402
from vxi11_clients import CoreLink, LockHolder  # noqa: E402

UNITS = "1:33-33,2:8-125,5:60-14"


@pytest.fixture
def simulator():
    started = Simulator("--units", UNITS)
    yield started
    started.stop()


@pytest.fixture
def gateway_with(simulator):
    """Starts gateways on the simulator serving VXI-11, each with a port mapper
    of its own on a free port; at the end checks each stops with status 0."""
    started = []

    def start(*extra: str) -> Gateway:
        started.append(Gateway(simulator.tcp_resource, "--vxi11", "127.0.0.1:0", "--portmapper", "0", *extra))
        return started[-1]

    yield start
    assert [gateway.stop() for gateway in started] == [0] * len(started)


@pytest.fixture
def link_with():
    opened = []

    def open_link(*arguments, **keywords) -> CoreLink:
        opened.append(CoreLink(*arguments, **keywords))
        return opened[-1]

    yield open_link
    for link in opened:
        link.close()


@pytest.fixture
def holder_with():
    started = []

    def start(port: int) -> LockHolder:
        started.append(LockHolder(port))
        return started[-1]

    yield start
    for holder in started:
        holder.stop()
