"""Fixtures of the command-line tool's tests: the simulator and a runner for
the tool, whose paths ctest passes in KORVATEP_SIM and KORVATEP_CLI."""
from __future__ import annotations

import os
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from korvatep_sim import LoopbackPort, Simulator, program, start_process  # noqa: E402

RUN_SECONDS = 30


@dataclass
class Result:
    status: int
    out: str
    err: str


class Tool:
    """Runs korvatep with the simulator's resource in KORVATEP_RESOURCE."""

    def __init__(self, resource: str) -> None:
        self.path = program("KORVATEP_CLI")
        self.environment = dict(os.environ, KORVATEP_RESOURCE=resource)
        self.environment.pop("TZ", None)

    def __call__(self, *arguments: str, environment: dict | None = None) -> Result:
        done = subprocess.run([self.path, *arguments], capture_output=True, text=True, timeout=RUN_SECONDS,
                              env=environment or self.environment, stdin=subprocess.DEVNULL)
        return Result(done.returncode, done.stdout, done.stderr)

    def start(self, *arguments: str) -> subprocess.Popen:
        return start_process([self.path, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, env=self.environment)


@pytest.fixture
def sim():
    simulator = Simulator()
    yield simulator
    simulator.stop()


@pytest.fixture
def simulator_with():
    """Starts simulators with extra options (faults); stops them at the end."""
    started = []

    def start(*extra: str, **options) -> Simulator:
        started.append(Simulator(*extra, **options))
        return started[-1]

    yield start
    for simulator in started:
        simulator.stop()


@pytest.fixture
def pty_sim():
    simulator = Simulator(pty=True)
    yield simulator
    simulator.stop()


@pytest.fixture
def korvatep(sim) -> Tool:
    return Tool(sim.tcp_resource)


@pytest.fixture
def closed_port():
    port = LoopbackPort()
    yield port
    port.close()
