"""A profile run of the command-line tool through the gateway over VXI-11
(TCPIP::127.0.0.1::inst0::INSTR): it holds the chain's lock, so another
program's setting waits and then fails with a clear message while the run
goes on; after its safe stop the lock is free again. The tool runs on the
test build of the VISA library, which asks the gateway's port mapper on its
free port instead of port 111."""
from __future__ import annotations

import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "cli"))
from korvatep_sim import _lines, start_process, stop_process  # noqa: E402
from test_scripts import CSV_HEADER, DRIVER_FAILURE, STOPPED, SUCCESS, documented_profile  # noqa: E402

RESOURCE = "TCPIP::127.0.0.1::inst0::INSTR"
# The burn-in's 8 hours become 2.4 minutes: far longer than the test, which
# stops the run itself.
TIME_SCALE = "0.005"
TOOL_SECONDS = 60

pytestmark = pytest.mark.skipif(not os.environ.get("KORVATEP_CLI"), reason="the command-line tool is not built")


class Tool:
    """korvatep on the test build of the VISA library, routed to a port mapper."""

    def __init__(self, port_mapper: str) -> None:
        self.command = [os.environ["KORVATEP_CLI"], "-r", RESOURCE]
        self.environment = dict(os.environ, LD_LIBRARY_PATH=os.environ["KORVATEP_VISA_SEAM_DIR"],
                                QARNEL_VISA_SEAM_PORTMAPPER=port_mapper)

    def __call__(self, *arguments: str) -> subprocess.CompletedProcess:
        return subprocess.run(self.command + list(arguments), capture_output=True, text=True, timeout=TOOL_SECONDS,
                              stdin=subprocess.DEVNULL, env=self.environment)

    def start(self, *arguments: str) -> subprocess.Popen:
        return start_process(self.command + list(arguments), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=self.environment)


def test_the_documented_burn_in_holds_the_chain_until_its_safe_stop(gateway_with, simulator, tmp_path):
    korvatep = Tool(gateway_with().announced["portmapper"][1])
    profile = tmp_path / "burn-in.profile"
    profile.write_text(documented_profile("burn-in.profile"))
    run = korvatep.start("run", str(profile), "--time-scale", TIME_SCALE, "--interval", "0.2")
    try:
        rows = _lines(run.stdout, time.monotonic() + TOOL_SECONDS)
        assert next(rows, None) == CSV_HEADER
        assert next(rows, "").split(",")[4] == "12", "the run never reached its dwell"

        refused = korvatep("set", "ovp", "3")
        assert refused.returncode == DRIVER_FAILURE, refused.stderr
        assert "VI_ERROR_RSRC_LOCKED" in refused.stderr
        assert run.poll() is None, "the run ended under the refused setting"

        run.send_signal(signal.SIGTERM)
        _, errors = run.communicate(timeout=TOOL_SECONDS)
        assert run.returncode == STOPPED, errors.decode()
        assert "output switched off" in errors.decode()
    finally:
        stop_process(run, 5)
        run.stdout.close()
        run.stderr.close()

    assert simulator.command("SOUR1:VOLT:PROT?") == "14.000", "the refused setting reached the chain"
    assert korvatep("set", "ovp", "3").returncode == SUCCESS
    assert simulator.command("SOUR1:VOLT:PROT?") == "3.000"
