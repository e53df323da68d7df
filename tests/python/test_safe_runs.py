"""Runs from Python left unattended: the profile table shared with the
command-line tool, waits that a slow link does not stretch, a
KeyboardInterrupt acted on within its bound, the safe stop read back,
sequences across units, all outputs off, the time-out from the opening on,
and the run's lock."""
from __future__ import annotations

import os
import signal
import threading
import time
from pathlib import Path

import pytest

import korvatep
from korvatep import KorvatepError, ProfileError, ProfileRunner, ProfileStopped, SafeStopError, Supply

CASES = Path(__file__).resolve().parents[1] / "profiles" / "cases.txt"
REPLY_DELAY = 0.2  # the slow link's reply time (--delay-ms 200)
VI_ERROR_TMO = -1073807339  # 0xBFFF0015


def table_cases() -> list[tuple[str, str, list[str], str]]:
    """(name, profile, steps, error) of each case of the shared table."""
    cases = []
    part = None
    for line in CASES.read_text().splitlines():
        if line.startswith("=== "):
            cases.append([line[4:], "", [], ""])
            part = "profile"
        elif line in ("--- steps", "--- error"):
            part = line[4:]
        elif part == "profile":
            cases[-1][1] += line + "\n"
        elif part == "steps":
            cases[-1][2].append(line)
        elif part == "error":
            cases[-1][3] = line
    return [tuple(case) for case in cases]


def described(step: korvatep.Step) -> str:
    """A step as the table writes it."""
    def number(value: float) -> str:
        return f"{value:.12g}"
    line = step.text[5:step.text.index(":")]
    head = f"{line}: {step.unit or '-'} {step.kind}"
    if step.kind == "set":
        return f"{head} {step.quantity} {number(step.value)}"
    if step.kind == "output":
        return f"{head} {'on' if step.on else 'off'}"
    if step.kind == "ramp":
        return f"{head} {step.quantity} {number(step.value)} {number(step.seconds)}"
    if step.kind == "dwell":
        return f"{head} {number(step.seconds)}"
    if step.kind == "wait":
        limit = "" if step.limit is None else f" limit {number(step.limit)}"
        return f"{head} {step.quantity} {'<' if step.below else '>'} {number(step.value)}{limit}"
    return head


@pytest.mark.parametrize("name, text, steps, error", table_cases(), ids=[case[0] for case in table_cases()])
def test_the_parser_gives_the_shared_tables_steps_and_errors(name, text, steps, error):
    if error:
        with pytest.raises(ProfileError) as refused:
            korvatep.parse_profile(text, "p")
        assert str(refused.value) == error
    else:
        parsed = korvatep.parse_profile(text, "p")
        assert [described(step) for step in parsed] == steps
        assert [step.number for step in parsed] == list(range(1, len(parsed) + 1))


# time is time


def test_a_dwell_on_a_slow_link_takes_its_time_and_one_reply(simulators):
    slow = simulators("--delay-ms", "200")
    with Supply(slow.tcp_resource) as supply:
        runner = ProfileRunner(supply, korvatep.parse_profile("set curr 1\nset volt 1\noutput on\ndwell 3\n"),
                               interval=0.2)
        for _ in range(3):
            runner.step()
        started = time.monotonic()
        runner.step()
        assert 3 <= time.monotonic() - started <= 3 + 2 * REPLY_DELAY
        assert runner.rows and not runner.step() and supply.output is False


@pytest.mark.parametrize("link", ["tcp", "pty"])
def test_a_keyboard_interrupt_on_a_slow_link_is_acted_on_within_its_bound(simulators, link):
    slow = simulators("--delay-ms", "200")
    with Supply(slow.tcp_resource if link == "tcp" else slow.pty_resource, timeout=1) as supply:
        runner = ProfileRunner(supply, korvatep.parse_profile("set curr 1\nset volt 1\noutput on\ndwell 60\n"),
                               interval=1)
        sent = []

        def interrupt() -> None:
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)

        timer = threading.Timer(3.1, interrupt)
        timer.start()
        try:
            with pytest.raises(ProfileStopped, match=r"stopped at step 4 \(line 4: dwell 60\): interrupted; "
                                                     r"output switched off$") as stopped:
                runner.run()
        finally:
            timer.cancel()
        # Within max(1 s, one reply's time-out), then the safe stop's own replies.
        assert time.monotonic() - sent[0] < 1 + 4 * REPLY_DELAY + 0.5
        assert stopped.value.step == 4
        assert supply.output is False


# a safe stop that is true


@pytest.mark.parametrize("text, message", [
    ("set volt 1\noutput on\nlog\n", "OUTPUT STILL ON at unit 1: -221 Settings conflict"),
    ("set volt 1\noutput on\nset volt 99\n", "stopped at step 3 (line 3: set volt 99): the chain reported -222 Data "
                                             "out of range; OUTPUT STILL ON at unit 1: -221 Settings conflict"),
])
def test_an_output_that_refuses_to_switch_off_raises(simulators, text, message):
    stuck = simulators("--refuse", "1:OUTP:STAT 0")
    with Supply(stuck.tcp_resource) as supply:
        with pytest.raises(SafeStopError) as refused:
            ProfileRunner(supply, korvatep.parse_profile(text)).run()
        assert str(refused.value) == message
        assert (refused.value.unit, refused.value.reason) == (1, "-221 Settings conflict")
        assert supply.output is True


def test_a_trip_on_the_second_rail_takes_both_down_second_first(simulators):
    rails = simulators("--units", "1:33-33,2:33-33", "--load", "1:100,2:100")
    steps = korvatep.parse_profile(
        "unit 1\nset curr 1\nset volt 5\noutput on\nwait volt > 4.9 limit 5\n"
        "unit 2\nset ovp 3\nset curr 1\nset volt 2\noutput on\ndwell 0.2\nset volt 3.5\ndwell 60\n")
    with Supply(rails.tcp_resource) as supply:
        with pytest.raises(ProfileStopped) as stopped:
            ProfileRunner(supply, steps, interval=0.05).run()
        assert str(stopped.value) == ("stopped at step 10 (line 12: set volt 3.5): unit 2: OVP tripped after the "
                                      "setting; outputs switched off, unit 2 then 1")
        assert (stopped.value.reason, stopped.value.step) == ("trip", 10)
        assert {row.unit for row in stopped.value.rows} == {1, 2}
        assert supply.output is False and supply.unit(2).output is False


def test_all_outputs_off_names_the_unit_that_stays_on(simulators):
    chain = simulators("--units", "1:33-33,2:33-33,5:33-33", "--refuse", "2:OUTP:STAT 0")
    for unit in (1, 2, 5):
        chain.command(f"OUTPUT{unit}:STATE 1")
    with Supply(chain.pty_resource) as supply:
        with pytest.raises(SafeStopError, match="^OUTPUT STILL ON at unit 2: -221 Settings conflict$") as refused:
            supply.all_outputs_off()
        assert refused.value.still_on == [(2, "-221 Settings conflict")]
        assert [supply.unit(unit).output for unit in (1, 2, 5)] == [False, True, False]


# the time-out from the opening on, and the lock


def test_the_time_out_bounds_the_opening(simulators):
    silent = simulators("--never-answer", "*IDN?")
    started = time.monotonic()
    with pytest.raises(KorvatepError, match=rf"opening {silent.tcp_resource}: no reply to \*IDN\? within 0\.4 s"):
        Supply(silent.tcp_resource, timeout=0.4)
    assert time.monotonic() - started < 2


@pytest.mark.parametrize("lock", [True, False])
def test_a_run_holds_the_sessions_lock_unless_told_not_to(sim, lock):
    with Supply(sim.tcp_resource) as supply, Supply(sim.tcp_resource, timeout=0.3) as other:
        outcomes = []

        def change_during_the_run(row) -> None:
            try:
                other.set_voltage(2.0)
                outcomes.append("set")
            except KorvatepError as error:
                outcomes.append(error.status)

        steps = korvatep.parse_profile("set volt 1\nlog\n")
        ProfileRunner(supply, steps, on_row=change_during_the_run, lock=lock).run()
        # Locked out, the other session's driver call gives up waiting for the lock.
        assert outcomes == ([VI_ERROR_TMO] if lock else ["set"])
        assert supply.voltage == (1.0 if lock else 2.0)
        other.set_voltage(3.0)  # released at the end
        assert supply.voltage == 3.0
