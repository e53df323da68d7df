"""A profile run of the command-line tool through the gateway over VXI-11,
found as an instrument through the port mapper: it holds the chain's lock,
so another program's setting waits and then fails with a clear message
while the run goes on; after its safe stop the lock is free again."""
from __future__ import annotations

import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

CHECKOUT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(CHECKOUT / "tests" / "cli"))
from gateway_process import RawClient  # noqa: E402
from korvatep_sim import _lines, start_process, stop_process  # noqa: E402
from test_scripts import CSV_HEADER, DRIVER_FAILURE, STOPPED, SUCCESS, documented_profile  # noqa: E402

RESOURCE = "TCPIP::127.0.0.1::inst0::INSTR"
# The burn-in's 8 hours become 2.4 minutes: far longer than the test, which
# stops the run itself.
TIME_SCALE = "0.005"
TOOL_SECONDS = 60

pytestmark = pytest.mark.skipif(not os.environ.get("KORVATEP_CLI"), reason="the command-line tool is not built")


def korvatep(*arguments: str) -> subprocess.CompletedProcess:
    return subprocess.run([os.environ["KORVATEP_CLI"], "-r", RESOURCE, *arguments], capture_output=True, text=True,
                          timeout=TOOL_SECONDS, stdin=subprocess.DEVNULL)


def test_the_documented_burn_in_holds_the_chain_until_its_safe_stop(gateway, tmp_path):
    profile = tmp_path / "burn-in.profile"
    profile.write_text(documented_profile("burn-in.profile"))
    run = start_process([os.environ["KORVATEP_CLI"], "-r", RESOURCE, "run", str(profile), "--time-scale", TIME_SCALE,
                         "--interval", "0.2"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE)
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

    chain = RawClient(gateway.port)
    try:
        assert chain.query("SOUR1:VOLT:PROT?") == "14.000", "the refused setting reached the chain"
        assert korvatep("set", "ovp", "3").returncode == SUCCESS
        assert chain.query("SOUR1:VOLT:PROT?") == "3.000"
    finally:
        chain.close()
