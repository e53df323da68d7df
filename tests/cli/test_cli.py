"""korvatep, the command-line tool, against the simulator: every
subcommand's output and exit status, refused values, logging, Ctrl-C, and
the failures a user meets first."""
from __future__ import annotations

import json
import os
import pty
import re
import select
import signal
import subprocess
import time

import pytest

SUCCESS, OTHER_FAILURE, USAGE, DRIVER_FAILURE, UNIT_ERROR = 0, 1, 2, 3, 4

CSV_HEADER = "time,unit,voltage_V,current_A,voltage_set_V,current_set_A,mode,protection,link"
TIME_STAMP = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$")
NUMBER = re.compile(r"^-?\d+(\.\d+)?(e[+-]?\d+)?$")


def wait_for(condition, seconds=5.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def check_row(line: str, unit: int = 1, link: str = "ok") -> list[str]:
    fields = line.split(",")
    assert len(fields) == 9, line
    assert TIME_STAMP.match(fields[0]), line
    assert fields[1] == str(unit)
    assert fields[8] == link
    if link == "ok":
        assert all(NUMBER.match(value) for value in fields[2:6]), line
        assert fields[6] in ("CV", "CC", "OFF"), line
    return fields


# identify, measure, status, errors


def test_identify_prints_identity_and_revisions(korvatep):
    result = korvatep("identify")
    assert result.status == SUCCESS, result.err
    assert result.out.splitlines() == [
        "identity Balmique, VQX33-33, SN123456, 2.50, 1.2",
        "revision 2.50, 1.2",
        "driver_revision V1.05, 04/01/2008, CVI 8.5.0",
    ]
    as_json = json.loads(korvatep("--json", "identify").out)
    assert as_json["identity"] == "Balmique, VQX33-33, SN123456, 2.50, 1.2"
    assert as_json["revision"] == "2.50, 1.2"


def test_identify_addresses_the_chosen_unit_over_the_pseudo_terminal(pty_sim, korvatep):
    result = korvatep("-r", pty_sim.pty_resource, "-u", "2", "identify")
    assert result.status == SUCCESS, result.err
    assert result.out.splitlines()[0] == "identity Balmique, VQX8-125, SN987654, 2.50, 1.2"


@pytest.mark.parametrize("quantity, expected", [
    ("volt", ["12.345"]),
    ("curr", ["6.173"]),  # 12.345 V on the 2 ohm load, as the unit reads it
    ("all", ["voltage_V 12.345", "current_A 6.173"]),
])
def test_measure_prints_full_precision(sim, korvatep, quantity, expected):
    sim.command("SOURCE1:VOLTAGE 12.345;:OUTPUT1:STATE 1")
    result = korvatep("measure", quantity)
    assert result.status == SUCCESS, result.err
    assert result.out.splitlines() == expected


def test_measure_defaults_to_both_and_json_gives_numbers(sim, korvatep):
    sim.command("SOURCE1:VOLTAGE 0.1;:OUTPUT1:STATE 1")
    assert korvatep("measure").out.splitlines() == ["voltage_V 0.1", "current_A 0.05"]
    assert json.loads(korvatep("measure", "--json").out) == {"voltage_V": 0.1, "current_A": 0.05}


def test_status_decodes_the_registers_into_words(sim, korvatep):
    sim.command("SOURCE1:VOLTAGE 5;:OUTPUT1:STATE 1")
    lines = korvatep("status").out.splitlines()
    assert "protection_condition 1 CV" in lines
    assert "output on" in lines and "mode CV" in lines
    assert "standard_event 128 PON" in lines  # power on, read and so emptied
    assert "standard_event 0" in korvatep("status").out.splitlines()

    sim.command("SOURCE1:CURRENT 1")  # 5 V would need 2.5 A: current regulation
    assert "mode CC" in korvatep("status").out.splitlines()


def test_status_names_a_tripped_over_voltage_protection(sim, korvatep):
    sim.command("SOURCE1:VOLTAGE:PROTECTION 4;:SOURCE1:VOLTAGE 5;:OUTPUT1:STATE 1")
    result = korvatep("--json", "status")
    assert result.status == SUCCESS, result.err
    status = json.loads(result.out)
    assert "OVP" in status["protection_condition"]["words"]
    assert status["protection_event"]["words"] == ["OVP"]
    assert status["output"] == "off" and status["mode"] == "OFF"
    assert status["protection"] == ["OVP"]


def test_errors_drains_the_queue_with_clean_texts(sim, korvatep):
    sim.command("NOT:A:COMMAND")
    sim.command("SOURCE1:VOLTAGE 99")
    result = korvatep("errors")
    assert result.status == SUCCESS, result.err
    assert result.out.splitlines() == ["-113 Undefined header", "-222 Data out of range"]
    assert korvatep("errors").out == ""
    sim.command("SOURCE1:VOLTAGE 99")
    assert json.loads(korvatep("--json", "errors").out) == {"errors": [{"code": -222, "message": "Data out of range"}]}


# settings, each followed by the error-queue check


@pytest.mark.parametrize("arguments, query, expected", [
    (["set", "volt", "12.5"], "SOURCE1:VOLTAGE?", "12.500"),
    (["set", "curr", "3.25"], "SOURCE1:CURRENT?", "3.250"),
    (["set", "ovp", "20"], "SOURCE1:VOLTAGE:PROTECTION?", "20.000"),
    (["output", "on"], "OUTPUT1:STATE?", "1"),
    (["relay", "isolation", "off"], "OUTPUT1:ISOLATION?", "0"),
    (["relay", "sense", "on"], "OUTPUT1:SENSE?", "1"),
    (["-u", "2", "set", "volt", "4"], "SOURCE2:VOLTAGE?", "4.000"),
])
def test_settings_reach_the_unit_and_print_nothing(sim, korvatep, arguments, query, expected):
    result = korvatep(*arguments)
    assert (result.status, result.out, result.err) == (SUCCESS, "", "")
    assert sim.command(query) == expected


def test_switching_back_off(sim, korvatep):
    sim.command("OUTPUT1:STATE 1;:OUTPUT1:SENSE 1")
    assert korvatep("output", "off").status == SUCCESS
    assert korvatep("relay", "sense", "off").status == SUCCESS
    assert (sim.command("OUTPUT1:STATE?"), sim.command("OUTPUT1:SENSE?")) == ("0", "0")


@pytest.mark.parametrize("arguments", [
    ["set", "volt", "99"],
    ["set", "volt", "-1"],
    ["set", "curr", "34"],
    ["set", "ovp", "40"],
    ["ramp", "volt", "50", "1"],
])
def test_a_refused_value_exits_with_the_units_error(sim, korvatep, arguments):
    result = korvatep(*arguments)
    assert result.status == UNIT_ERROR
    assert "-222 Data out of range" in result.err
    assert '"' not in result.err
    assert korvatep("errors").out == ""  # the tool has read it


def test_a_refused_value_in_json(korvatep):
    result = korvatep("--json", "set", "volt", "99")
    assert result.status == UNIT_ERROR
    assert json.loads(result.out) == {"errors": [{"code": -222, "message": "Data out of range"}]}


@pytest.mark.parametrize("command", [["measure", "volt"], ["identify"], ["set", "volt", "1"], ["log", "--count", "1"]])
def test_a_missing_unit_fails_at_once(sim, korvatep, command):
    result = korvatep("-u", "7", *command)
    assert result.status == UNIT_ERROR
    assert result.out == ""  # no made-up reading
    assert result.err == "korvatep: unit 7 is not in the chain\n"
    assert sim.command("SYSTEM:ERROR?") == '0,"No error"'  # its -241 taken out of the queue


def test_earlier_errors_are_warnings_not_the_commands_failure(sim, korvatep):
    sim.command("NOT:A:COMMAND")
    result = korvatep("set", "volt", "1")
    assert result.status == SUCCESS
    assert "warning: the chain's error queue already held -113 Undefined header\n" in result.err


def test_opening_never_resets_unless_asked(sim, korvatep):
    sim.command("SOURCE1:VOLTAGE 5;:OUTPUT1:STATE 1")
    assert korvatep("identify").status == SUCCESS
    assert (sim.command("SOURCE1:VOLTAGE?"), sim.command("OUTPUT1:STATE?")) == ("5.000", "1")
    assert korvatep("--reset", "identify").status == SUCCESS
    assert (sim.command("SOURCE1:VOLTAGE?"), sim.command("OUTPUT1:STATE?")) == ("0.000", "0")


# ramps and triggers


def test_ramp_moves_the_setpoint_to_its_target(sim, korvatep):
    assert korvatep("ramp", "volt", "10", "0.3").status == SUCCESS
    assert wait_for(lambda: sim.command("SOURCE1:VOLTAGE?") == "10.000")
    assert korvatep("ramp", "curr", "2", "0.2").status == SUCCESS
    assert wait_for(lambda: sim.command("SOURCE1:CURRENT?") == "2.000")


@pytest.mark.parametrize("arm, kind, query, expected", [
    (["set", "volt", "7", "--on-trigger"], "volt", "SOURCE1:VOLTAGE?", "7.000"),
    (["set", "curr", "2", "--on-trigger"], "curr", "SOURCE1:CURRENT?", "2.000"),
    (["set", "volt", "6", "--on-trigger"], "both", "SOURCE1:VOLTAGE?", "6.000"),
    (["ramp", "volt", "3", "0.2", "--on-trigger"], "ramp", "SOURCE1:VOLTAGE?", "3.000"),
])
def test_armed_values_wait_for_their_trigger(sim, korvatep, arm, kind, query, expected):
    before = sim.command(query)
    assert korvatep(*arm).status == SUCCESS
    assert sim.command(query) == before
    assert korvatep("trigger", kind).status == SUCCESS
    assert wait_for(lambda: sim.command(query) == expected)


def test_trigger_all_reaches_every_unit_and_abort_disarms(sim, korvatep):
    assert korvatep("set", "volt", "5", "--on-trigger").status == SUCCESS
    assert korvatep("-u", "2", "set", "volt", "3", "--on-trigger").status == SUCCESS
    assert korvatep("trigger", "volt", "--all").status == SUCCESS
    assert (sim.command("SOURCE1:VOLTAGE?"), sim.command("SOURCE2:VOLTAGE?")) == ("5.000", "3.000")

    assert korvatep("set", "volt", "9", "--on-trigger").status == SUCCESS
    assert korvatep("abort").status == SUCCESS
    assert korvatep("trigger", "volt").status == SUCCESS
    assert sim.command("SOURCE1:VOLTAGE?") == "5.000"


def test_ovp_cannot_be_armed(korvatep):
    result = korvatep("set", "ovp", "5", "--on-trigger")
    assert result.status == USAGE
    assert "--on-trigger applies to volt and curr only" in result.err


# scpi


def test_scpi_query_prints_the_raw_reply(sim, korvatep):
    sim.command("SOURCE2:VOLTAGE 2.5")
    result = korvatep("scpi", "SOURCE2:VOLTAGE?")
    assert (result.status, result.out) == (SUCCESS, "2.500\n")
    assert korvatep("--json", "scpi", "*IDN1?").out == '{"reply": "Balmique, VQX33-33, SN123456, 2.50, 1.2"}\n'


def test_scpi_over_the_pseudo_terminal(pty_sim, korvatep):
    serial = pty_sim.pty_resource
    assert korvatep("-r", serial, "scpi", "SOURCE2:VOLTAGE 1.25").status == SUCCESS
    assert korvatep("-r", serial, "scpi", "SOURCE2:VOLTAGE?").out == "1.250\n"


def test_scpi_command_is_sent_and_checked(sim, korvatep):
    assert korvatep("scpi", "SOURCE1:VOLTAGE 1.5").status == SUCCESS
    assert sim.command("SOURCE1:VOLTAGE?") == "1.500"
    result = korvatep("scpi", "NOT:A:COMMAND")
    assert result.status == UNIT_ERROR
    assert "-113 Undefined header" in result.err


# log


def test_log_writes_the_header_and_count_rows(sim, korvatep):
    sim.command("SOURCE1:VOLTAGE 5;:OUTPUT1:STATE 1")
    result = korvatep("log", "--count", "5", "--interval", "0.1")
    assert result.status == SUCCESS, result.err
    lines = result.out.splitlines()
    assert lines[0] == CSV_HEADER
    assert len(lines) == 6
    for line in lines[1:]:
        assert check_row(line)[2:9] == ["5", "2.5", "5", "33", "CV", "", "ok"]
    assert result.err == ""  # standard error is no terminal: no live status


def test_log_duration_and_csv_file_appends_under_one_header(korvatep, tmp_path):
    path = tmp_path / "run.csv"
    # Rows at 0, 0.4 and 0.8 s: a row read late skips the slots that passed
    # meanwhile, so the slots leave a loaded machine's stalls room.
    assert korvatep("log", "--duration", "1", "--interval", "0.4", "--csv", str(path)).status == SUCCESS
    first = path.read_text().splitlines()
    assert first[0] == CSV_HEADER and len(first) == 4, first
    assert korvatep("log", "--count", "2", "--interval", "0.1", "--csv", str(path)).status == SUCCESS
    lines = path.read_text().splitlines()
    assert lines[:4] == first and len(lines) == 6
    assert lines.count(CSV_HEADER) == 1
    for line in lines[1:]:
        check_row(line)


def test_log_shows_protection_trips(sim, korvatep):
    sim.command("SOURCE1:VOLTAGE:PROTECTION 4;:SOURCE1:VOLTAGE 5;:OUTPUT1:STATE 1")
    row = korvatep("log", "--count", "1").out.splitlines()[1]
    assert check_row(row)[6:9] == ["OFF", "OVP", "ok"]


def test_log_shows_a_live_status_line_when_standard_error_is_a_terminal(korvatep):
    controller, terminal = pty.openpty()
    try:
        done = subprocess.run([korvatep.path, "log", "--count", "3", "--interval", "0.05"], stdout=subprocess.PIPE,
                              stderr=terminal, stdin=subprocess.DEVNULL, env=korvatep.environment, timeout=30)
        os.close(terminal)
        terminal = -1
        shown = b""
        while select.select([controller], [], [], 0)[0]:
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the terminal's other side is closed and drained
                break
            if not chunk:
                break
            shown += chunk
    finally:
        if terminal >= 0:
            os.close(terminal)
        os.close(controller)
    assert done.returncode == SUCCESS
    assert len(done.stdout.decode().splitlines()) == 4  # the rows themselves go to standard output only
    text = shown.decode()
    assert text.count("\r\x1b[K") == 3  # the line rewritten in place for each row
    assert "unit 1" in text and "link ok" in text and "rows 3" in text
    assert text.endswith("\n")  # and left on a line of its own


def read_rows(process, count, seconds=10.0):
    """The first `count` lines of the log's output, read as they come."""
    lines = []
    deadline = time.monotonic() + seconds
    while len(lines) < count and time.monotonic() < deadline:
        line = process.stdout.readline()
        if not line:
            break
        lines.append(line.decode())
    return lines


def test_ctrl_c_ends_the_log_cleanly_after_a_whole_row(korvatep):
    process = korvatep.start("log", "--interval", "0.05")
    try:
        assert len(read_rows(process, 4)) == 4  # the header and three rows
        process.send_signal(signal.SIGINT)
        rest, err = process.communicate(timeout=15)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait(timeout=5)
    assert process.returncode == SUCCESS, err
    assert rest == b"" or rest.endswith(b"\n")
    for line in rest.decode().splitlines():
        check_row(line)


def test_log_goes_on_across_a_lost_link(sim, korvatep):
    process = korvatep.start("log", "--interval", "0.05")
    try:
        assert len(read_rows(process, 3)) == 3
        sim.stop()
        lines = read_rows(process, 40)
        process.send_signal(signal.SIGINT)
        rest, _ = process.communicate(timeout=15)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait(timeout=5)
    assert process.returncode == SUCCESS
    links = [line.rstrip("\n").split(",")[8] for line in lines + rest.decode().splitlines(keepends=True)]
    assert "lost" in links
    assert links[-1] == "lost"


def test_log_marks_a_unit_that_stops_answering(korvatep, simulator_with):
    silent = simulator_with("--never-answer", "MEAS:CURR?")
    result = korvatep("-r", silent.tcp_resource, "log", "--count", "1")  # waits out the driver's 8 s time-out
    assert result.status == SUCCESS
    fields = check_row(result.out.splitlines()[1], link="timeout")
    assert NUMBER.match(fields[2]) and fields[3:8] == [""] * 5  # the voltage read before the silence stays


def test_log_json_is_a_usage_error(korvatep):
    assert korvatep("--json", "log", "--count", "1").status == USAGE


# failures a user meets first


def test_a_supply_that_is_not_running(korvatep, closed_port):
    result = korvatep("-r", closed_port.tcp_resource, "identify")
    assert result.status == DRIVER_FAILURE
    assert result.out == ""
    assert result.err == (f"korvatep: cannot open {closed_port.tcp_resource}: VI_ERROR_RSRC_NFOUND: The resource "
                          "is not present: no such device, host or port, or the connection was refused.\n")


@pytest.mark.parametrize("resource", ["TCPIP::127.0.0.1::SOCKET", "NOSUCH::1::INSTR"])
def test_a_wrong_resource_name(korvatep, resource):
    result = korvatep("-r", resource, "measure")
    assert result.status == DRIVER_FAILURE
    assert f"korvatep: cannot open {resource}: VI_ERROR_INV_RSRC_NAME: The resource name is not valid" in result.err


def test_a_not_running_supply_in_json(korvatep, closed_port):
    result = korvatep("--json", "-r", closed_port.tcp_resource, "identify")
    error = json.loads(result.out)["driver_error"]
    assert error["status"] == -1073807343  # VI_ERROR_RSRC_NFOUND
    assert "VI_ERROR_RSRC_NFOUND" in error["message"]


@pytest.mark.parametrize("arguments, message, command", [
    ([], "a subcommand is required", ""),
    (["set", "volt"], "value is required", "set "),
    (["set", "watts", "5"], "watts not in {volt,curr,ovp}", "set "),
    (["set", "volt", "five"], "not a decimal number: five", "set "),
    (["set", "volt", "nan"], "not a decimal number: nan", "set "),
    (["set", "volt", "0x10"], "not a decimal number: 0x10", "set "),
    (["set", "volt", "inf"], "not a decimal number: inf", "set "),
    (["ramp", "volt", "5", "0x2"], "not a decimal number: 0x2", "ramp "),
    (["output", "maybe"], "maybe not in {on,off}", "output "),
    (["-u", "32", "identify"], "unit must be 1 to 31, a list like 1,2,5, or all: 32", "identify "),
    (["-u", "1,2", "identify"], "-u takes one unit here; a list or all is for log", "identify "),
    (["log", "--interval", "0"], "--interval: not a decimal number above 0: 0", "log "),
    (["log", "--count", "0"], "--count: not a whole number from 1 up: 0", "log "),
    (["--timeout", "0x5", "identify"], "not a decimal number above 0: 0x5", "identify "),
    (["-u", "2", "scpi", "*IDN?"], "scpi takes the unit in its text (SOURCE2:VOLTAGE?, *IDN2?); -u does not apply",
     "scpi "),
    (["frobnicate"], "not expected: frobnicate", ""),
])
def test_usage_errors_are_one_line_and_where_the_help_is(korvatep, arguments, message, command):
    result = korvatep(*arguments)
    assert result.status == USAGE
    assert result.out == ""
    lines = result.err.splitlines()
    assert len(lines) == 2, result.err
    assert message in lines[0]
    assert lines[1] == f"see korvatep {command}--help"
    assert not re.search(r"\d{20}", result.err)  # ranges in plain numbers


def test_no_resource_is_a_usage_error(korvatep):
    environment = dict(korvatep.environment)
    del environment["KORVATEP_RESOURCE"]
    result = korvatep("identify", environment=environment)
    assert result.status == USAGE
    assert "no resource: give -r/--resource or set KORVATEP_RESOURCE" in result.err


@pytest.mark.parametrize("subcommand", [
    "identify", "set", "output", "relay", "measure", "status", "errors", "ramp", "trigger", "abort", "scpi", "log",
    "list", "sweep", "run",
])
def test_every_subcommand_has_help(korvatep, subcommand):
    result = korvatep(subcommand, "--help")
    assert result.status == SUCCESS
    assert f"Usage: korvatep {subcommand}" in result.out
    assert "-r/--resource" in result.out  # where the shared options are told


def test_tool_help_and_version(korvatep):
    result = korvatep("--help")
    assert result.status == SUCCESS
    for word in ("--resource", "--unit", "--json", "--reset", "Exit status", "log", "scpi"):
        assert word in result.out
    assert re.fullmatch(r"korvatep \d+\.\d+\n", korvatep("--version").out)


def test_options_may_follow_the_subcommand(sim, korvatep):
    result = korvatep("identify", "-u", "2", "--json")
    assert json.loads(result.out)["identity"].startswith("Balmique, VQX8-125")
