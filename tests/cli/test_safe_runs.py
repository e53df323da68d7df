"""Runs left unattended: waits that a slow link does not stretch, a stop
acted on within its bound from the first instant, the safe stop read back
and told, sequences across units, all outputs off, and --timeout from the
opening on."""
from __future__ import annotations

import signal
import subprocess
import time
from datetime import datetime
from pathlib import Path

import pytest

from korvatep_sim import start_process, trace_once
from test_scripts import DRIVER_FAILURE, OTHER_FAILURE, STOPPED, SUCCESS, UNIT_ERROR, rows_of, write

OUTPUT_STILL_ON = 7
REPLY_DELAY = 0.2  # the slow link's reply time (--delay-ms 200)


def start(korvatep, resource: str, *arguments: str) -> subprocess.Popen:
    environment = dict(korvatep.environment, KORVATEP_RESOURCE=resource)
    return start_process([korvatep.path, *arguments], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, env=environment, text=True)


def wait_for_handler(process: subprocess.Popen, sent: signal.Signals, seconds: float = 10) -> None:
    """Waits until the tool catches the signal (its SigCgt mask in /proc): a
    signal sent earlier would find the process still starting up, before any
    code of ours ran, which no program can act on."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and process.poll() is None:
        for line in Path(f"/proc/{process.pid}/status").read_text().splitlines():
            if line.startswith("SigCgt:") and int(line.split()[1], 16) >> (sent - 1) & 1:
                return
        time.sleep(0.001)
    raise AssertionError(f"the tool never caught signal {sent}")


def finish(process: subprocess.Popen, seconds: float = 20) -> tuple[str, str]:
    try:
        return process.communicate(timeout=seconds)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait(timeout=5)


def row_time(row: list[str]) -> datetime:
    return datetime.fromisoformat(row[0])


# time is time


@pytest.mark.parametrize("link", ["tcp", "pty"])
def test_a_dwell_on_a_slow_link_takes_its_time_and_one_reply(korvatep, simulator_with, tmp_path, link):
    slow = simulator_with("--delay-ms", "200", *(["--pty"] if link == "pty" else []))
    target = slow.tcp_resource if link == "tcp" else f"ASRL{slow.pty_path}::INSTR"
    profile = write(tmp_path, "p", "set curr 1\nset volt 1\noutput on\ndwell 3\nlog\n")
    result = korvatep("-r", target, "run", profile, "--interval", "0.2")
    assert result.status == SUCCESS, result.err
    rows = rows_of(result.out)
    # The dwell's first row is stamped as it starts, the log step's row as it ends.
    dwell = (row_time(rows[-1]) - row_time(rows[0])).total_seconds()
    assert 3 - REPLY_DELAY <= dwell <= 3 + 2 * REPLY_DELAY, dwell


# a stop that always stops


@pytest.mark.parametrize("link, moment, sent", [
    ("tcp", 0.03, signal.SIGINT),  # during the slow opening (the handlers come first)
    ("pty", 0.03, signal.SIGTERM),
    ("tcp", 2.1, signal.SIGHUP),   # in the middle of a row
    ("pty", 3.3, signal.SIGINT),
])
def test_a_stop_on_a_slow_link_is_acted_on_within_its_bound(korvatep, simulator_with, tmp_path, link, moment, sent):
    slow = simulator_with("--delay-ms", "200", *(["--pty"] if link == "pty" else []))
    target = slow.tcp_resource if link == "tcp" else f"ASRL{slow.pty_path}::INSTR"
    profile = write(tmp_path, "p", "set curr 1\nset volt 1\noutput on\ndwell 60\n")
    process = start(korvatep, target, "--timeout", "1", "run", profile, "--interval", "1")
    wait_for_handler(process, sent)
    time.sleep(moment)
    process.send_signal(sent)
    signalled = time.monotonic()
    _, err = finish(process)
    # Within max(1 s, one reply's time-out) the safe stop begins; it takes
    # three replies of its own (switch off, error queue, read back).
    assert time.monotonic() - signalled < 1 + 4 * REPLY_DELAY + 0.5, err
    assert process.returncode == STOPPED, err
    assert err.rstrip().endswith("stop requested (Ctrl-C, SIGTERM or SIGHUP); output switched off"), err
    assert slow.command("OUTPUT1:STATE?") == "0"


def test_a_closed_standard_output_stops_the_run_safely(sim, korvatep, tmp_path):
    profile = write(tmp_path, "p", "set curr 1\nset volt 1\noutput on\ndwell 60\n")
    process = start(korvatep, sim.tcp_resource, "run", profile, "--interval", "0.05")
    for _ in range(3):
        process.stdout.readline()
    process.stdout.close()  # as `| head -3` does
    _, err = finish(process)
    assert process.returncode == STOPPED, err
    assert "stopped at step 4 (line 4: dwell 60): standard output was closed; output switched off" in err
    assert sim.command("OUTPUT1:STATE?") == "0"


# a safe stop that is true


@pytest.mark.parametrize("command", [
    ["run", "PROFILE"],
    ["sweep", "volt", "1", "2", "--step", "1", "--dwell", "0"],
])
def test_an_output_that_refuses_to_switch_off_fails_the_run_loudly(korvatep, simulator_with, tmp_path, command):
    stuck = simulator_with("--refuse", "1:OUTP:STAT 0")
    profile = write(tmp_path, "p", "set volt 1\noutput on\nlog\n")
    result = korvatep("-r", stuck.tcp_resource, *[profile if word == "PROFILE" else word for word in command])
    assert result.status == OUTPUT_STILL_ON, result.err
    assert result.err.endswith("; OUTPUT STILL ON at unit 1: -221 Settings conflict\n"), result.err
    assert stuck.command("OUTPUT1:STATE?") == "1"


def test_a_trip_on_the_second_rail_takes_both_down_second_first(korvatep, simulator_with, tmp_path):
    trace = (tmp_path / "trace").open("w")
    rails = simulator_with("--units", "1:33-33,2:33-33", "--load", "1:100,2:100", "--trace", stderr=trace)
    profile = write(tmp_path, "rails.profile", (
        "unit 1\nset curr 1\nset volt 5\noutput on\nwait volt > 4.9 limit 5\n"
        "unit 2\nset ovp 3\nset curr 1\nset volt 2\noutput on\ndwell 0.2\nset volt 3.5\ndwell 60\n"))
    result = korvatep("-r", rails.tcp_resource, "run", profile, "--interval", "0.05")
    assert result.status == UNIT_ERROR, result.err
    assert result.err == ("korvatep: stopped at step 10 (line 12: set volt 3.5): unit 2: OVP tripped after the "
                          "setting; outputs switched off, unit 2 then 1\n")
    assert rails.command("OUTPUT1:STATE?") == "0" and rails.command("OUTPUT2:STATE?") == "0"
    trace.close()
    last_two = ["OUTPUT2:STATE 0", "OUTPUT1:STATE 0"]
    traced = trace_once(tmp_path / "trace", lambda text: outputs_switched(text)[-2:] == last_two)
    assert outputs_switched(traced)[-2:] == last_two


def outputs_switched(trace: str) -> list[str]:
    """The output commands in a simulator's trace, in their order."""
    return [line.split("> ")[1] for line in trace.splitlines() if "> OUTPUT" in line and ":STATE " in line]


def test_all_outputs_off_names_the_unit_that_stays_on(korvatep, simulator_with):
    chain = simulator_with("--units", "1:33-33,2:33-33,5:33-33", "--refuse", "2:OUTP:STAT 0")
    for unit in (1, 2, 5):
        chain.command(f"OUTPUT{unit}:STATE 1")
    result = korvatep("-r", chain.tcp_resource, "output", "off", "--all")
    assert (result.status, result.err) == (UNIT_ERROR, "korvatep: OUTPUT STILL ON at unit 2: -221 Settings conflict\n")
    assert [chain.command(f"OUTPUT{unit}:STATE?") for unit in (1, 2, 5)] == ["0", "1", "0"]
    assert korvatep("-r", chain.tcp_resource, "output", "on", "--all").status == 2


def test_a_setting_that_trips_the_output_is_told(sim, korvatep):
    sim.command("SOURCE1:CURRENT 1;:SOURCE1:VOLTAGE 3;:OUTPUT1:STATE 1")
    result = korvatep("set", "ovp", "1")
    assert (result.status, result.err) == (UNIT_ERROR, "korvatep: OVP tripped after the setting\n")


# --timeout from the start


def test_the_time_out_bounds_the_opening(korvatep, simulator_with):
    silent = simulator_with("--never-answer", "*IDN?")
    started = time.monotonic()
    result = korvatep("-r", silent.tcp_resource, "--timeout", "1", "identify")
    assert time.monotonic() - started < 2
    assert (result.status, result.err) == (
        DRIVER_FAILURE, f"korvatep: opening {silent.tcp_resource}: no reply to *IDN? within 1 s\n")


def test_log_of_a_chain_silent_from_the_start_writes_timeout_rows(korvatep, simulator_with):
    silent = simulator_with("--never-answer", "*IDN?")
    result = korvatep("-r", silent.tcp_resource, "--timeout", "0.2", "-u", "1,2", "log", "--count", "2",
                      "--interval", "0.05")
    assert result.status == SUCCESS, result.err
    assert [(row[1], row[8]) for row in rows_of(result.out)] == [("1", "timeout"), ("2", "timeout")] * 2


def test_a_profile_that_cannot_be_read_says_why(korvatep, tmp_path):
    result = korvatep("run", str(tmp_path / "nofile.profile"))
    assert (result.status, result.err) == (
        OTHER_FAILURE, f"korvatep: cannot read {tmp_path / 'nofile.profile'}: No such file or directory\n")


def test_the_documented_two_rails_come_up_in_order(korvatep, simulator_with, tmp_path):
    from test_scripts import documented_profile
    rails = simulator_with("--units", "1:33-33,2:33-33", "--load", "1:100,2:100")
    # The rails' hour of work shortened to half a second; the wait's limit of
    # 10 s kept as it is, so that a slow build still sees rail 1 come up.
    text = documented_profile("two-rails.profile").replace("dwell 3600", "dwell 0.5")
    profile = write(tmp_path, "two-rails.profile", text)
    result = korvatep("-r", rails.tcp_resource, "run", profile, "--interval", "0.05")
    assert result.status == SUCCESS, result.err
    rows = rows_of(result.out)
    assert {row[1] for row in rows} == {"1", "2"}
    assert float(rows[0][2]) > 4.9 and rows[0][6] == "CV"  # rail 2 waits for rail 1
    assert result.err == "korvatep: profile ended after step 12; outputs switched off, unit 1 then 2\n"
