"""The chain has one error queue, shared by every program on it. The exporter
polling every address (`--units all`) beside a loop of setting commands of
the command-line tool on the same chain, directly and through the gateway:
no command fails with an entry the exporter's probes left, and after its
scan the exporter sends nothing to an absent unit."""
from __future__ import annotations

import re
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

CHECKOUT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(CHECKOUT / "tests" / "support"))
sys.path.insert(0, str(CHECKOUT / "tests" / "gateway"))
sys.path.insert(0, str(CHECKOUT / "tests" / "exporter"))
from exporter_process import Exporter, trace_commands  # noqa: E402
from gateway_process import Gateway  # noqa: E402
from korvatep_sim import Simulator, program  # noqa: E402

UNITS = "1:33-33,2:8-125"
PRESENT = {1, 2}
COMMANDS = 200
# The unit number after a line's root keyword ("MEAS5:VOLT?", "*IDN5?"), 1 without one.
ADDRESSED = re.compile(r"^\*?[A-Za-z]+(\d*)")


def addressed_unit(line: str) -> int:
    match = ADDRESSED.match(line)
    return int(match.group(1)) if match and match.group(1) else 1


def setting_loop(resource: str) -> list[str]:
    """COMMANDS voltage settings of unit 1, each a run of the tool (which
    reads the queue after its command); what the failed ones said."""
    failures = []
    for step in range(COMMANDS):
        done = subprocess.run([program("KORVATEP_CLI"), "-r", resource, "-u", "1", "set", "volt",
                               f"{1 + step % 50 / 10:.1f}"], capture_output=True, text=True, timeout=30,
                              stdin=subprocess.DEVNULL)
        if done.returncode != 0:
            failures.append(f"exit {done.returncode}: {done.stderr.strip()}")
    return failures


@pytest.mark.parametrize("through_gateway", [False, True], ids=["direct", "gateway"])
def test_the_exporters_probes_fail_no_command_of_another_program(through_gateway):
    trace = tempfile.TemporaryFile()
    simulator = Simulator("--units", UNITS, "--trace", stderr=trace)
    gateway = Gateway(simulator.tcp_resource, background=True) if through_gateway else None
    exporter = None
    try:
        exporter_resource = (f"TCPIP::127.0.0.1::{gateway.background_port}::SOCKET" if gateway
                             else simulator.tcp_resource)
        exporter = Exporter("-r", exporter_resource, "--units", "all", "--interval", "0.1")
        exporter.wait_for(lambda m: m.value("korvatep_unit_up", unit="1") == 1 and
                          m.value("korvatep_unit_up", unit="2") == 1)
        trace.seek(0, 2)
        scanned = trace.tell()

        failures = setting_loop(gateway.resource if gateway else simulator.tcp_resource)

        metrics = exporter.scrape()
        assert failures == [], f"{len(failures)} of {COMMANDS} commands failed: {failures[:5]}"
        assert metrics.value("korvatep_unit_up", unit="5") == 0
        assert metrics.names_with(unit="5") == {"korvatep_unit_up"}
        trace.seek(scanned)
        sent = trace_commands(trace.read().decode(errors="replace"))
        if not any(line.startswith("MEASURE1:VOLTAGE?") for line in sent):
            exporter.stop()
            pytest.fail("the exporter did not poll beside the commands; its log:\n" + exporter.log +
                        (f"the gateway's:\n{gateway.log()}" if gateway else ""))
        absent = [line for line in sent if addressed_unit(line) not in PRESENT]
        assert absent == [], f"sent to absent units after the scan: {absent[:5]}"
    finally:
        if exporter:
            exporter.stop()
        if gateway:
            gateway.stop()
        simulator.stop()
