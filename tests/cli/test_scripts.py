"""korvatep for scripts left running: the session's interface decides the
terminator, errors told once as the chain's, an absent unit and a trip at
once, time-outs, finding instruments, logging a chain, sweeps and profiles
with every stop reason, and CSV files that stay whole on a full disk."""
from __future__ import annotations

import json
import re
import resource
import signal
import subprocess
import time
from pathlib import Path

import pytest

from korvatep_sim import start_process

SUCCESS, OTHER_FAILURE, USAGE, DRIVER_FAILURE, UNIT_ERROR, STOPPED, TIME_LIMIT, OUTPUT_STILL_ON = range(8)
CSV_HEADER = "time,unit,voltage_V,current_A,voltage_set_V,current_set_A,mode,protection,link"
DOCS = Path(__file__).resolve().parents[2] / "docs"


def rows_of(text: str) -> list[list[str]]:
    """The rows of a readings CSV after its one header; every line whole."""
    lines = text.split("\n")
    assert lines[-1] == "", "the last row has no newline"
    assert lines[0] == CSV_HEADER
    rows = [line.split(",") for line in lines[1:-1]]
    assert all(len(row) == 9 for row in rows), text
    return rows


def documented_profile(name: str) -> str:
    """A profile as docs/cli.md shows it: the code block whose first line is `# NAME`."""
    for block in re.findall(r"```\n(.*?)```", (DOCS / "cli.md").read_text(), re.S):
        if block.startswith(f"# {name}"):
            return block
    raise AssertionError(f"docs/cli.md shows no profile {name}")


def documented_command(start: str) -> list[str]:
    """A command line of docs/cli.md that begins `korvatep START`, as words."""
    for line in (DOCS / "cli.md").read_text().splitlines():
        if line.strip().startswith(f"korvatep {start}"):
            return line.split()[1:]
    raise AssertionError(f"docs/cli.md shows no korvatep {start}")


# defects seen by scripts


def test_scpi_takes_the_terminator_from_the_session_not_the_name(sim, korvatep):
    lower_case = sim.tcp_resource.replace("TCPIP", "tcpip")
    sim.command("SOURCE1:VOLTAGE 2.5")
    started = time.monotonic()
    result = korvatep("-r", lower_case, "--timeout", "3", "scpi", "SOURCE1:VOLTAGE?")
    assert (result.status, result.out) == (SUCCESS, "2.500\n"), result.err
    assert time.monotonic() - started < 2


def test_a_question_mark_in_a_quoted_string_is_not_a_query(sim, korvatep):
    result = korvatep("--timeout", "3", "scpi", 'SYST1:NET:DESC "why?"')
    assert (result.status, result.out) == (SUCCESS, ""), result.err
    assert "why?" in sim.command("SYST1:NET:DESC?")


def test_queue_entries_are_the_chains_and_told_once(korvatep):
    result = korvatep("scpi", "*IDN5?;*IDN6?;*IDN5?")
    assert result.status == UNIT_ERROR
    assert result.err == "korvatep: the chain reported -241 Hardware missing\n"


def test_switching_on_into_a_trip_fails_with_the_trip_named(sim, korvatep):
    for command in (["set", "ovp", "5"], ["set", "volt", "6"]):
        assert korvatep(*command).status == SUCCESS
    result = korvatep("output", "on")
    assert result.status == UNIT_ERROR
    assert result.err == "korvatep: OVP tripped when the output was switched on\n"
    assert json.loads(korvatep("--json", "output", "on").out) == {
        "unit_error": {"message": "OVP tripped when the output was switched on"}}


def test_plain_output_has_no_trailing_blanks(korvatep):
    for command in (["status"], ["identify"], ["measure"]):
        result = korvatep(*command)
        assert result.status == SUCCESS
        assert all(line == line.rstrip() for line in result.out.splitlines()), result.out


# time-outs


@pytest.mark.parametrize("how", ["option", "environment"])
def test_the_time_out_is_the_users_and_named_when_it_passes(korvatep, simulator_with, how):
    silent = simulator_with("--never-answer", "MEAS:VOLT?")
    environment = dict(korvatep.environment, KORVATEP_RESOURCE=silent.tcp_resource)
    arguments = ["--timeout", "0.4"] if how == "option" else []
    if how == "environment":
        environment["KORVATEP_TIMEOUT"] = "0.4"
    started = time.monotonic()
    result = korvatep(*arguments, "measure", "volt", environment=environment)
    assert time.monotonic() - started < 3
    assert result.status == DRIVER_FAILURE
    assert "measuring the voltage: no reply within 0.4 s" in result.err


# finding instruments


def test_list_prints_the_resource_given(sim, korvatep):
    result = korvatep("list")
    assert result.status == SUCCESS
    assert sim.tcp_resource in result.out.splitlines()
    assert sim.tcp_resource in json.loads(korvatep("--json", "list").out)["resources"]


@pytest.mark.parametrize("link", ["tcp", "pty"])
def test_list_scan_prints_a_line_per_unit_and_leaves_the_queue_empty(korvatep, simulator_with, link):
    chain = simulator_with("--units", "1:33-33,2:8-125,5:60-14:SN600014", *(["--pty"] if link == "pty" else []))
    target = chain.tcp_resource if link == "tcp" else f"ASRL{chain_pty(chain)}::INSTR"
    chain.command("NOT:A:COMMAND")
    result = korvatep("-r", target, "list", "--scan")
    assert result.status == SUCCESS, result.err
    assert result.out.splitlines() == [
        f"{target} unit 1 VQX33-33 SN123456", f"{target} unit 2 VQX8-125 SN987654",
        f"{target} unit 5 VQX60-14 SN600014"]
    assert "already held -113 Undefined header" in result.err
    assert chain.command("SYSTEM:ERROR?") == '0,"No error"'
    units = json.loads(korvatep("-r", target, "--json", "list", "--scan").out)["units"]
    assert [(u["unit"], u["model"], u["serial"]) for u in units] == [
        (1, "VQX33-33", "SN123456"), (2, "VQX8-125", "SN987654"), (5, "VQX60-14", "SN600014")]


def chain_pty(simulator) -> str:
    assert simulator.pty_path, "the simulator was started without --pty"
    return simulator.pty_path


def test_list_scan_of_a_chain_that_is_not_running_is_the_drivers_failure(korvatep, closed_port):
    result = korvatep("-r", closed_port.tcp_resource, "list", "--scan")
    assert (result.status, result.out) == (DRIVER_FAILURE, "")
    assert f"cannot open {closed_port.tcp_resource}" in result.err


def test_list_scan_of_a_full_chain(korvatep, simulator_with):
    full = simulator_with("--units", ",".join(f"{n}:33-33:SN7{n:05d}" for n in range(1, 32)))
    result = korvatep("-r", full.tcp_resource, "list", "--scan")
    assert result.status == SUCCESS, result.err
    assert [line.split()[2] for line in result.out.splitlines()] == [str(n) for n in range(1, 32)]


# logging a chain


@pytest.mark.parametrize("units", ["1,2,5", "all"])
@pytest.mark.parametrize("link", ["tcp", "pty"])
def test_log_of_a_chain_writes_a_row_per_unit_per_round(korvatep, simulator_with, units, link):
    chain = simulator_with("--units", "1:33-33,2:8-125,5:60-14", *(["--pty"] if link == "pty" else []))
    target = chain.tcp_resource if link == "tcp" else f"ASRL{chain_pty(chain)}::INSTR"
    result = korvatep("-r", target, "-u", units, "log", "--count", "3", "--interval", "0.05")
    assert result.status == SUCCESS, result.err
    rows = rows_of(result.out)
    assert [row[1] for row in rows] == ["1", "2", "5"] * 3
    assert all(row[8] == "ok" for row in rows)


def test_log_of_a_chain_names_an_absent_unit(korvatep):
    result = korvatep("-u", "1,9", "log", "--count", "1")
    assert (result.status, result.out) == (UNIT_ERROR, "")
    assert result.err == "korvatep: unit 9 is not in the chain\n"


def limited_file_size(size: int):
    def limit() -> None:
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a short write instead of the signal
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


@pytest.mark.parametrize("command", [["log", "--interval", "0.01"], ["-u", "all", "log", "--interval", "0.01"]])
def test_a_full_disk_leaves_whole_rows_and_the_next_run_appends_cleanly(korvatep, tmp_path, command):
    csv = tmp_path / "log.csv"
    done = subprocess.run([korvatep.path, *command, "--csv", str(csv)], capture_output=True, text=True, timeout=30,
                          env=korvatep.environment, stdin=subprocess.DEVNULL, preexec_fn=limited_file_size(1500))
    assert done.returncode == OTHER_FAILURE
    assert f"cannot write {csv}" in done.stderr
    before = rows_of(csv.read_text())
    assert len(before) >= 3
    assert korvatep(*command[:-2], "--count", "1", "--csv", str(csv)).status == SUCCESS
    assert len(rows_of(csv.read_text())) > len(before)


# sweeps


@pytest.mark.parametrize("link", ["tcp", "pty"])
def test_the_documented_iv_curve(korvatep, pty_sim, link, tmp_path):
    target = pty_sim.tcp_resource if link == "tcp" else pty_sim.pty_resource
    assert korvatep("-r", target, *documented_command("set curr")).status == SUCCESS
    command = documented_command("sweep volt 0")
    command[command.index("--csv") + 1] = str(tmp_path / "iv.csv")
    result = korvatep("-r", target, *command, "--time-scale", "0.01")
    assert result.status == SUCCESS, result.err
    rows = rows_of((tmp_path / "iv.csv").read_text())
    set_points = [float(row[4]) for row in rows]
    assert set_points[0] == 0 and set_points[-1] == 12 and len(rows) == 25
    assert [row[6] for row in rows][:3] == ["CV"] * 3 and rows[-1][6] == "CC"  # 2 Ω: current limited past 4 V
    assert pty_sim.command("OUTPUT1:STATE?") == "0"
    assert "sweep ended" in result.err and "output switched off" in result.err


def test_a_sweep_down_ends_on_its_stop_value_and_can_leave_the_output_on(sim, korvatep, tmp_path):
    csv = tmp_path / "down.csv"
    result = korvatep("sweep", "volt", "3", "0", "--step", "0.7", "--dwell", "0", "--csv", str(csv), "--leave-on")
    assert result.status == SUCCESS, result.err
    assert [float(row[4]) for row in rows_of(csv.read_text())] == [3, 2.3, 1.6, 0.9, 0.2, 0]
    assert sim.command("OUTPUT1:STATE?") == "1"


def test_a_sweep_into_a_trip_stops_there_with_the_output_off(sim, korvatep):
    sim.command("SOURCE1:CURRENT 2;:SOURCE1:VOLTAGE:PROTECTION 3.5")
    result = korvatep("sweep", "volt", "1", "5", "--step", "1", "--dwell", "0")
    assert result.status == UNIT_ERROR
    assert "korvatep: stopped at point 4 (set volt 4): OVP tripped after the setting" in result.err
    assert "output switched off" in result.err
    assert [float(row[4]) for row in rows_of(result.out)] == [1, 2, 3]
    assert sim.command("OUTPUT1:STATE?") == "0"


# profiles


def write(tmp_path: Path, name: str, text: str) -> str:
    path = tmp_path / name
    path.write_text(text)
    return str(path)


def test_the_documented_burn_in(sim, korvatep, tmp_path):
    profile = write(tmp_path, "burn-in.profile", documented_profile("burn-in.profile"))
    result = korvatep("run", profile, "--time-scale", "0.00005", "--interval", "0.25")
    assert result.status == SUCCESS, result.err
    rows = rows_of(result.out)
    assert len(rows) >= 4
    assert all(row[4] == "12" and row[6] == "CC" for row in rows)
    assert sim.command("OUTPUT1:STATE?") == "0"


def test_the_documented_charge_ends_on_its_current_threshold(korvatep, simulator_with, tmp_path):
    battery = simulator_with("--load", "1:100")  # 4.2 V into 100 Ω: 42 mA, below the 50 mA the charge ends at
    profile = write(tmp_path, "charge.profile", documented_profile("charge.profile"))
    result = korvatep("-r", battery.tcp_resource, "run", profile, "--time-scale", "0.001", "--interval", "0.05")
    assert result.status == SUCCESS, result.err
    rows = rows_of(result.out)
    assert float(rows[-1][3]) < 0.05 and rows[-1][6] == "CV"
    assert battery.command("OUTPUT1:STATE?") == "0"


def test_a_wait_that_passes_its_limit_stops_with_its_own_status(sim, korvatep, tmp_path):
    profile = write(tmp_path, "p", "set curr 1\nset volt 4.2\noutput on\nwait curr<0.05 limit 3\n")
    result = korvatep("run", profile, "--interval", "0.05", "--time-scale", "0.1")
    assert result.status == TIME_LIMIT
    assert ("stopped at step 4 (line 4: wait curr < 0.05 limit 3): the current did not cross 0.05 within the "
            "limit of 0.3 s; output switched off") in result.err  # 3 * 0.1 as given, not 0.30000000000000004
    assert sim.command("OUTPUT1:STATE?") == "0"


def test_a_refused_value_stops_the_profile(sim, korvatep, tmp_path):
    profile = write(tmp_path, "p", "output on\nset volt 99\nlog\n")
    result = korvatep("run", profile)
    assert result.status == UNIT_ERROR
    assert "stopped at step 2 (line 2: set volt 99): the chain reported -222 Data out of range" in result.err
    assert sim.command("OUTPUT1:STATE?") == "0"


@pytest.mark.parametrize("text, message", [
    ("set volt 1\nfrobnicate 3\n", "p:2: unknown step frobnicate"),
    ("set volt 0x10\n", "p:1: value is not a decimal number: 0x10"),
    ("# only a comment\n\n", "p: no steps"),
    ("output on\nwait curr = 1\n", "p:2: expected < or >, not ="),
    ("dwell -1\n", "p:1: seconds must not be negative"),
    ("ramp ovp 5 1\n", "p:1: expected volt or curr, not ovp"),
    ("log now\n", "p:1: unexpected now"),
])
def test_a_parse_error_names_the_line_and_sends_nothing(sim, korvatep, tmp_path, text, message):
    sim.command("SOURCE1:VOLTAGE 1.5")
    result = korvatep("run", write(tmp_path, "p", text))
    assert result.status == USAGE
    assert message in result.err.splitlines()[0]
    assert result.err.splitlines()[0].startswith("korvatep: ") and result.err.endswith("see korvatep run --help\n")
    assert sim.command("SOURCE1:VOLTAGE?") == "1.500"
    assert sim.command("SYSTEM:ERROR?") == '0,"No error"'


def read_until_rows(path: Path, count: int, process: subprocess.Popen, seconds: float = 10) -> None:
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and process.poll() is None:
        if path.exists() and path.read_text().count("\n") > count:
            return
        time.sleep(0.02)
    raise AssertionError(f"no {count} rows in {path}")


@pytest.mark.parametrize("link", ["tcp", "pty"])
def test_ctrl_c_mid_step_leaves_the_output_off_and_the_csv_whole(pty_sim, korvatep, tmp_path, link):
    target = pty_sim.tcp_resource if link == "tcp" else pty_sim.pty_resource
    csv = tmp_path / "run.csv"
    profile = write(tmp_path, "p", "set curr 1\nset volt 1\noutput on\ndwell 60\nlog\n")
    environment = dict(korvatep.environment, KORVATEP_RESOURCE=target)
    process = start_process([korvatep.path, "run", profile, "--interval", "0.05", "--csv", str(csv)],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=environment, text=True)
    try:
        read_until_rows(csv, 3, process)
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=15)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait(timeout=5)
    assert process.returncode == STOPPED, err
    assert ("stopped at step 4 (line 4: dwell 60): stop requested (Ctrl-C, SIGTERM or SIGHUP); output switched off"
            in err)
    assert len(rows_of(csv.read_text())) >= 3
    assert pty_sim.command("OUTPUT1:STATE?") == "0"


def test_a_lost_link_stops_the_profile_and_says_so(korvatep, simulator_with, tmp_path):
    chain = simulator_with()
    profile = write(tmp_path, "p", "output on\ndwell 60\n")
    csv = tmp_path / "run.csv"
    environment = dict(korvatep.environment, KORVATEP_RESOURCE=chain.tcp_resource)
    process = start_process([korvatep.path, "--timeout", "1", "run", profile, "--interval", "0.05", "--csv",
                             str(csv)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=environment, text=True)
    try:
        read_until_rows(csv, 2, process)
        chain.stop()
        _, err = process.communicate(timeout=20)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait(timeout=5)
    assert process.returncode == OUTPUT_STILL_ON, err
    assert "stopped at step 2 (line 2: dwell 60): the unit's link is lost" in err
    assert "; OUTPUT MAY BE ON at unit 1: cannot read it back: cannot open" in err
    rows = rows_of(csv.read_text())
    assert rows[-1][8] == "lost"
