"""Fixtures of the exporter's program tests: simulators and exporters,
stopped at the end of each test."""
from __future__ import annotations

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from exporter_process import Exporter  # noqa: E402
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
def exporter_with():
    """Starts exporters; at the end checks each stops on SIGTERM with status 0."""
    started = []

    def start(*arguments: str, **keywords) -> Exporter:
        started.append(Exporter(*arguments, **keywords))
        return started[-1]

    yield start
    assert [exporter.stop() for exporter in started] == [0] * len(started)
