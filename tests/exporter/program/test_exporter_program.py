"""korvatep-exporter as a program against the simulator: its options, its
metrics, a silent supply, a lost link and its return, and that it only ever
queries."""
from __future__ import annotations

import re
import signal
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

from exporter_process import Exporter, SilentSupply, resource_of, trace_commands
from korvatep_sim import program
from line_peer import LinePeer

RUN_SECONDS = 10
READINGS = ["korvatep_measured_voltage_volts", "korvatep_measured_current_amperes",
            "korvatep_voltage_setpoint_volts", "korvatep_current_setpoint_amperes",
            "korvatep_ovp_setpoint_volts", "korvatep_output_on", "korvatep_regulation_mode",
            "korvatep_protection_tripped"]


def run_exporter(*arguments: str) -> subprocess.CompletedProcess:
    return subprocess.run([program("KORVATEP_EXPORTER"), *arguments], capture_output=True, text=True,
                          timeout=RUN_SECONDS, stdin=subprocess.DEVNULL)


@pytest.mark.parametrize("arguments, named", [
    ([], "--resource"),
    (["-r", "TCPIP::127.0.0.1::5025::SOCKET", "--interval", "0"], "--interval"),
    (["-r", "TCPIP::127.0.0.1::5025::SOCKET", "--interval", "fast"], "--interval"),
    (["-r", "TCPIP::127.0.0.1::5025::SOCKET", "--timeout", "-1"], "--timeout"),
    (["-r", "TCPIP::127.0.0.1::5025::SOCKET", "--units", "0"], "--units"),
    (["-r", "TCPIP::127.0.0.1::5025::SOCKET", "--units", "3-1"], "--units"),
    (["-r", "TCPIP::127.0.0.1::5025::SOCKET", "--units", "1,32"], "--units"),
    (["-r", "TCPIP::127.0.0.1::5025::SOCKET", "--listen", "9588"], "--listen"),
    (["-r", "TCPIP::127.0.0.1::5025::SOCKET", "--listen", "localhost:9588"], "--listen"),
    (["-r", "TCPIP::127.0.0.1::5025::SOCKET", "--listen", "127.0.0.1:65536"], "--listen"),
    (["-r", "TCPIP::127.0.0.1::5025::SOCKET", "-r", "TCPIP::127.0.0.1::5025::SOCKET"], "--resource"),
    (["-r", "TCPIP::127.0.0.1::5025::SOCKET", "--colour"], "--colour"),
])
def test_option_errors_give_one_line_and_status_2(arguments, named):
    done = run_exporter(*arguments)
    assert done.returncode == 2
    assert done.stdout == ""
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("korvatep-exporter: ") and named in lines[0], done.stderr


def test_help_and_version_for_help2man():
    help_text = run_exporter("--help")
    assert help_text.returncode == 0 and help_text.stdout.startswith("Serve the readings")
    for option in ("--resource", "--units", "--interval", "--listen", "--timeout", "--version"):
        assert option in help_text.stdout
    version = run_exporter("--version")
    assert version.returncode == 0 and version.stdout.strip() == "korvatep-exporter 1.0"


def test_a_port_in_use_is_reported_and_ends_the_exporter():
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        port = taken.getsockname()[1]
        done = run_exporter("-r", resource_of(1), "--listen", f"127.0.0.1:{port}")
    assert done.returncode == 1
    assert f"cannot serve on 127.0.0.1:{port}" in done.stderr


def test_a_chain_is_served_by_the_conventions_and_promtool_accepts_it(simulator_with, exporter_with, tmp_path):
    trace = open(tmp_path / "trace", "w+")
    # A serial number with a quote, a backslash and a character beyond ASCII.
    sim = simulator_with("--trace", "--units", '1:33-33,2:8-125,3:60-14:S"N\\7\u00e9', stderr=trace)
    sim.command("SOURCE2:VOLTAGE 4.25")
    sim.command("OUTPUT2:STATE 1")
    exporter = exporter_with("-r", sim.tcp_resource, "--interval", "0.2")
    resource = sim.tcp_resource
    metrics = exporter.wait_for(lambda m: m.values("korvatep_unit_up") == [1.0, 1.0, 1.0])

    assert metrics.value("korvatep_link_up", resource=resource) == 1
    assert metrics.value("korvatep_voltage_setpoint_volts", unit="2", model="VQX8-125", serial="SN987654") == 4.25
    assert metrics.value("korvatep_measured_voltage_volts", unit="2") == 4.25
    assert metrics.value("korvatep_output_on", unit="2") == 1
    assert metrics.value("korvatep_regulation_mode", unit="2", mode="cv") == 1
    assert metrics.value("korvatep_regulation_mode", unit="2", mode="cc") == 0
    assert metrics.values("korvatep_protection_tripped", unit="1") == [0.0] * 5
    assert metrics.value("korvatep_ovp_setpoint_volts", unit="3", serial='S"N\\7\u00e9') is not None
    assert 'serial="S\\"N\\\\7\u00e9"' in metrics.text
    assert metrics.value("korvatep_queries_total", resource=resource) > 0
    assert metrics.value("korvatep_timeouts_total", resource=resource) == 0
    assert metrics.value("korvatep_last_poll_timestamp_seconds", resource=resource) > time.time() - 60

    checked = subprocess.run(["promtool", "check", "metrics"], input=exporter.scrape_text(), capture_output=True,
                             text=True, timeout=RUN_SECONDS)
    assert checked.returncode == 0, checked.stdout + checked.stderr

    # Read-only: every line it sent was a query.
    trace.seek(0)
    sent = trace_commands(trace.read())
    assert sent and all(line.endswith("?") for line in sent), [line for line in sent if not line.endswith("?")]


def test_on_a_paced_chain_the_reported_interval_is_the_time_a_poll_took(simulator_with, exporter_with, tmp_path):
    # 31 units at 19200 baud: a poll's characters take longer on the line than the 0.5 s interval.
    units = ",".join(f"{address}:33-33" for address in range(1, 32))
    trace = open(tmp_path / "trace", "w+")
    sim = simulator_with("--trace", "--units", units, "--baud", "19200", pty=True, stderr=trace)
    exporter = exporter_with("-r", sim.pty_resource, "--interval", "0.5")
    resource = sim.pty_resource
    polls = []
    deadline = time.monotonic() + 60
    while len(polls) < 4 and time.monotonic() < deadline:
        metrics = exporter.scrape()
        ended = metrics.value("korvatep_last_poll_timestamp_seconds", resource=resource)
        if ended is not None and (not polls or ended != polls[-1][0]):
            polls.append((ended, metrics.value("korvatep_poll_interval_seconds", resource=resource)))
        time.sleep(0.05)
    assert len(polls) == 4, polls
    # A poll begins with unit 1's measured voltage: the time between two such
    # lines on the line is the time a poll really took.
    trace.seek(0)
    starts = trace_seconds([line for line in trace.read().splitlines() if line.endswith(" > MEASURE1:VOLTAGE?")])
    took = [later - earlier for earlier, later in zip(starts, starts[1:])]
    assert len(took) >= 3, starts
    for (before, _), (ended, interval) in zip(polls[1:], polls[2:]):
        assert interval == pytest.approx(ended - before, abs=0.02)
        assert interval > 0.55  # not the interval asked for: the time the poll took
        assert min(took) - 0.05 <= interval <= max(took) + 0.05, (interval, took)


DAY = 24 * 3600


def trace_seconds(trace_lines: list[str]) -> list[float]:
    """The times of day that stamp a simulator's trace lines, in seconds, in
    their order: a trace that runs past midnight goes on counting from 24:00."""
    seconds: list[float] = []
    for line in trace_lines:
        hours, minutes, second = line.split(" ", 1)[0].split(":")
        stamp = int(hours) * 3600 + int(minutes) * 60 + float(second)
        if seconds:  # the day that puts it nearest the line before
            stamp += DAY * round((seconds[-1] - stamp) / DAY)
        seconds.append(stamp)
    return seconds


def test_listed_units_are_polled_and_an_absent_one_has_no_readings(simulator_with, exporter_with):
    sim = simulator_with("--units", "1:33-33,2:8-125,3:60-14")
    exporter = exporter_with("-r", sim.tcp_resource, "--units", "1,3,5", "--interval", "0.2")
    metrics = exporter.wait_for(lambda m: m.value("korvatep_unit_up", unit="3") == 1)
    assert metrics.value("korvatep_unit_up", unit="1") == 1
    assert metrics.value("korvatep_unit_up", unit="5") == 0
    assert metrics.names_with(unit="5") == {"korvatep_unit_up"}
    assert metrics.names_with(unit="2") == set()
    # The absent unit's "hardware missing" entries are not left in the queue.
    assert sim.command("SYSTEM:ERROR?") == '0,"No error"'


def test_a_supply_that_never_answers_holds_neither_the_others_nor_a_scrape(simulator_with, exporter_with):
    silent = SilentSupply()
    try:
        sim = simulator_with()
        exporter = exporter_with("-r", silent.tcp_resource, "-r", sim.tcp_resource, "--timeout", "3",
                                 "--interval", "0.2")
        metrics = exporter.wait_for(lambda m: m.values("korvatep_unit_up", resource=sim.tcp_resource) == [1.0, 1.0])
        assert metrics.value("korvatep_link_up", resource=silent.tcp_resource) == 0
        # While the silent supply's queries wait out their 3 s time-outs, every
        # scrape is answered from what is known.
        deadline = time.monotonic() + 4
        while time.monotonic() < deadline:
            started = time.monotonic()
            metrics = exporter.scrape()
            assert time.monotonic() - started < 1
            assert metrics.value("korvatep_link_up", resource=silent.tcp_resource) == 0
            assert metrics.names_with(resource=silent.tcp_resource) <= {
                "korvatep_link_up", "korvatep_last_poll_timestamp_seconds", "korvatep_queries_total",
                "korvatep_timeouts_total", "korvatep_reconnects_total", "korvatep_malformed_replies_total"}
        exporter.wait_for(lambda m: m.value("korvatep_timeouts_total", resource=silent.tcp_resource) >= 1)
    finally:
        silent.close()


def test_a_lost_link_withdraws_the_readings_and_returns_without_reset(simulator_with, exporter_with, tmp_path):
    sim = simulator_with("--units", "1:33-33,2:8-125")
    resource = sim.tcp_resource
    exporter = exporter_with("-r", resource, "--interval", "0.2")
    exporter.wait_for(lambda m: m.values("korvatep_unit_up") == [1.0, 1.0])

    sim.process.kill()
    sim.process.wait(timeout=RUN_SECONDS)
    metrics = exporter.wait_for(lambda m: m.value("korvatep_link_up", resource=resource) == 0)
    assert metrics.values("korvatep_unit_up") == [0.0, 0.0]
    assert not any(metrics.values(name) for name in READINGS), metrics.text
    assert metrics.values("korvatep_last_reading_timestamp_seconds") != []

    # Back, with a third unit: the chain is scanned again after the reconnect.
    trace = open(tmp_path / "trace", "w+")
    simulator_with("--trace", "--units", "1:33-33,2:8-125,3:60-14", listen=f"127.0.0.1:{sim.port}",
                   stderr=trace)
    metrics = exporter.wait_for(lambda m: m.values("korvatep_unit_up") == [1.0, 1.0, 1.0], seconds=30)
    assert metrics.value("korvatep_link_up", resource=resource) == 1
    assert metrics.value("korvatep_reconnects_total", resource=resource) >= 1
    assert metrics.value("korvatep_measured_voltage_volts", unit="3") == 0
    trace.seek(0)
    sent = trace_commands(trace.read())
    assert sent and all(line.endswith("?") for line in sent)
    assert not any(line.upper().startswith(("*RST", "*CLS")) for line in sent)

    # The journal tells it, each event once with a time stamp.
    assert exporter.stop() == 0
    events = [re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (link \w+): (.*)", line)
              for line in exporter.log.splitlines()]
    assert all(events), exporter.log
    assert [event.group(1) for event in events] == ["link up", "link lost", "link back"], exporter.log
    assert all(event.group(2).startswith(resource) for event in events)


def test_the_installed_service_template_runs_the_installed_program_unprivileged(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run([program("KORVATEP_CMAKE"), f"-DCMAKE_INSTALL_PREFIX={prefix}", "-P",
                    program("KORVATEP_EXPORTER_INSTALL_SCRIPT")], check=True, capture_output=True,
                   timeout=RUN_SECONDS)
    template = (prefix / "lib/systemd/system/korvatep-exporter@.service").read_text()
    lines = template.splitlines()
    assert f"ExecStart={prefix}/bin/korvatep-exporter $KORVATEP_EXPORTER_OPTIONS" in lines
    for setting in ("EnvironmentFile=/etc/korvatep/exporter-%i.conf", "DynamicUser=yes", "Restart=on-failure",
                    "NoNewPrivileges=yes", "ProtectSystem=strict", "CapabilityBoundingSet="):
        assert setting in lines, setting
    assert (prefix / "bin/korvatep-exporter").is_file()

    # systemd's own checks of an instance, without a running systemd.
    instance = tmp_path / "korvatep-exporter@bench1.service"
    instance.write_text(template)
    verified = subprocess.run(["systemd-analyze", "verify", "--man=no", instance], capture_output=True, text=True,
                              timeout=RUN_SECONDS)
    assert verified.returncode == 0, verified.stdout + verified.stderr
    security = subprocess.run(["systemd-analyze", "security", "--offline=yes", instance], capture_output=True,
                              text=True, timeout=RUN_SECONDS)
    exposure = security.stdout.rsplit("Overall exposure level for", 1)[1].split(":", 1)[1].split()[0]
    assert float(exposure) <= 2.0, security.stdout


def test_the_documented_scrape_configuration_and_alerting_rules_are_valid(tmp_path):
    document = (Path(program("KORVATEP_SOURCE_DIR")) / "docs" / "exporter.md").read_text()
    scrape, rules = re.findall(r"```yaml\n(.*?)```", document, re.S)
    (tmp_path / "scrape.yml").write_text(scrape)
    (tmp_path / "rules.yml").write_text(rules)
    for check in (["promtool", "check", "config", tmp_path / "scrape.yml"],
                  ["promtool", "check", "rules", tmp_path / "rules.yml"]):
        done = subprocess.run(check, capture_output=True, text=True, timeout=RUN_SECONDS)
        assert done.returncode == 0, done.stdout + done.stderr


def test_sighup_rescans_come_at_most_once_per_ten_seconds(simulator_with, exporter_with, tmp_path):
    trace = open(tmp_path / "trace", "w+")
    sim = simulator_with("--trace", "--units", "1:33-33,2:8-125", stderr=trace)
    resource = sim.tcp_resource
    exporter = exporter_with("-r", resource, "--interval", "600")
    exporter.wait_for(lambda m: m.values("korvatep_unit_up") == [1.0, 1.0])
    # A reload every 0.2 s: the first waits out the ten seconds after the
    # scan at start, and the ones after it make no scan of their own.
    flood_ends = time.monotonic() + 13
    while time.monotonic() < flood_ends:
        exporter.process.send_signal(signal.SIGHUP)
        time.sleep(0.2)
    metrics = exporter.scrape()
    assert metrics.values("korvatep_unit_up") == [1.0, 1.0]
    assert metrics.value("korvatep_reconnects_total", resource=resource) == 0
    trace.seek(0)
    # Each scan asks the first absent address once, two queries after it
    # starts (a poll never does); the trace stamps when. A scan's queries
    # take their time on a loaded machine: half a second is left for that.
    scans = [line for line in trace.read().splitlines() if line.endswith("> *IDN3?")]
    seconds = trace_seconds(scans)
    assert len(seconds) == 2, scans
    assert seconds[1] - seconds[0] >= 9.5, scans


class ChainWithAUnitThatGoes(LinePeer):
    """Units 1 and 2 of a chain, unit 2 present while `present` is set. A
    query to an absent unit gets an empty reply and queues -241, as the
    chain does."""

    UNIT = re.compile(r"^\*?[A-Za-z]+(\d*)")

    def __init__(self) -> None:
        self.present = threading.Event()
        self.present.set()
        self.queue: list[bytes] = []
        super().__init__()

    def lines_to(self, unit: int) -> list[str]:
        return [line for line in list(self.lines) if int(self.UNIT.match(line).group(1) or 1) == unit]

    def answer(self, line: bytes) -> bytes:
        query = line.upper()
        if query.startswith(b"SYST"):
            return self.queue.pop(0) if self.queue else b'0,"No error"\n'
        if not query.endswith(b"?"):
            return b""
        if int(self.UNIT.match(query.decode()).group(1) or 1) == 2 and not self.present.is_set():
            self.queue.append(b'-241,"Hardware missing"\n')
            return b"\n"
        return b"Balmique, VQX33-33, SN123456, 2.50, 1.2\n" if query.startswith(b"*IDN") else b"0\n"


def test_a_unit_gone_while_polled_is_not_addressed_again_until_a_rescan_finds_it(exporter_with):
    chain = ChainWithAUnitThatGoes()
    try:
        exporter = exporter_with("-r", chain.resource, "--units", "1,2", "--interval", "0.1")
        exporter.wait_for(lambda m: m.values("korvatep_unit_up") == [1.0, 1.0])
        chain.present.clear()
        exporter.wait_for(lambda m: m.value("korvatep_unit_up", unit="2") == 0)
        assert chain.queue == [], "the gone unit's entries are read back at once"
        addressed = len(chain.lines_to(2))
        polled = len(chain.lines_to(1))
        exporter.wait_for(lambda m: len(chain.lines_to(1)) > polled + 20)
        assert len(chain.lines_to(2)) == addressed, chain.lines_to(2)[addressed:]

        # Back: a reload's scan (waiting out the ten seconds after the scan at start) finds it.
        chain.present.set()
        exporter.process.send_signal(signal.SIGHUP)
        exporter.wait_for(lambda m: m.value("korvatep_unit_up", unit="2") == 1, seconds=15)
    finally:
        chain.stop()
