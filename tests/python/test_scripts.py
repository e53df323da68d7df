"""The package for scripts left running: arguments checked before anything
is sent, one status check on the ctypes table, forgotten sessions closed,
absent units and trips at once, time-outs, finding units, the values the C
headers hold, and sweeps and profiles with their safe stop."""
from __future__ import annotations

import ctypes
import gc
import math
import re
import time
from pathlib import Path

import pytest

import korvatep
from korvatep import (Foldback, KorvatepError, ProfileError, ProfileRunner, ProfileStopped, Protection, Supply,
                      TripError, Trigger, UnitError)

CHECKOUT = Path(__file__).resolve().parents[2]


# arguments


@pytest.mark.parametrize("call, error, named", [
    (lambda s: s.set_voltage("5"), TypeError, "volts"),
    (lambda s: s.set_voltage(math.nan), ValueError, "volts"),
    (lambda s: s.set_current(True), TypeError, "amps"),
    (lambda s: s.ramp("watts", 5, 1), ValueError, "quantity"),
    (lambda s: s.ramp("voltage", 5, -1), ValueError, "seconds"),
    (lambda s: s.ramp("voltage", "5", 1), TypeError, "target"),
    (lambda s: s.trigger(9), ValueError, "kind"),
    (lambda s: s.unit(True), TypeError, "unit"),
    (lambda s: s.unit(32), ValueError, "unit"),
    (lambda s: setattr(s, "output", 1), TypeError, "output"),
    (lambda s: setattr(s, "voltage", None), TypeError, "volts"),
    (lambda s: setattr(s, "soft_limits", 5), TypeError, "soft_limits"),
    (lambda s: s.set_voltage(1, check="yes"), TypeError, "check"),
    (lambda s: setattr(s, "timeout", -1), ValueError, "timeout"),
])
def test_wrong_arguments_raise_before_anything_is_sent(sim, call, error, named):
    with Supply(sim.tcp_resource) as supply:
        supply.voltage = 1.5
        with pytest.raises(error, match=rf"\b{named}\b"):
            call(supply)
        assert supply.voltage == 1.5 and supply.errors() == []


@pytest.mark.parametrize("arguments, error", [
    (dict(resource=b"TCPIP::127.0.0.1::1::SOCKET"), TypeError),
    (dict(unit=True), TypeError),
    (dict(timeout=0), ValueError),
    (dict(reset=1), TypeError),
])
def test_wrong_arguments_to_open_raise_before_opening(arguments, error):
    arguments = {"resource": "TCPIP::127.0.0.1::1::SOCKET", **arguments}
    with pytest.raises(error):
        Supply(**arguments)


def test_one_status_check_is_installed_on_the_table():
    library = korvatep.driver()
    checks = {getattr(library, name).errcheck for name, (result, _) in korvatep.DECLARATIONS.items()
              if result is ctypes.c_int32 and name != "KORVATEP_errorMessage"}
    assert len(checks) == 1 and None not in checks


def test_a_forgotten_supply_is_closed(sim):
    # A serial port is opened exclusively: a second session gets it only once the first is closed.
    forgotten = Supply(sim.pty_resource)
    forgotten.voltage = 2.0
    del forgotten
    gc.collect()
    with Supply(sim.pty_resource, timeout=2) as supply:
        assert supply.voltage == 2.0


# the chain, trips and time-outs


@pytest.mark.parametrize("link", ["tcp", "pty"])
def test_an_absent_unit_fails_at_once_and_leaves_the_queue_empty(sim, link):
    resource = sim.tcp_resource if link == "tcp" else sim.pty_resource
    with pytest.raises(UnitError, match="^unit 5 is not in the chain$") as absent:
        Supply(resource, unit=5)
    assert absent.value.code == -241
    with Supply(resource) as supply:
        assert supply.errors() == []


def test_switching_on_into_a_trip_raises_with_the_trip_named(sim):
    with Supply(sim.tcp_resource) as supply:
        supply.ovp, supply.voltage = 4.0, 5.0
        with pytest.raises(TripError, match="^OVP tripped when the output was switched on$") as trip:
            supply.output = True
        assert trip.value.tripped == Protection.OVER_VOLTAGE
        assert supply.output is False


def test_queue_entries_are_told_once_as_the_chains(sim):
    with Supply(sim.tcp_resource) as supply:
        supply.set_voltage(99.0, check=False)
        supply.set_voltage(99.0, check=False)
        with pytest.raises(UnitError, match="^the chain reported -222 Data out of range$"):
            supply.check_errors()


def test_the_time_out_is_the_scripts_and_named_when_it_passes(simulators):
    silent = simulators("--never-answer", "MEAS:VOLT?")
    with Supply(silent.tcp_resource, timeout=0.4) as supply:
        assert supply.timeout == 0.4
        started = time.monotonic()
        with pytest.raises(KorvatepError, match=r"^KORVATEP_MeasureDCVolt: no reply within 0\.4 s"):
            supply.measured_voltage
        assert time.monotonic() - started < 3


@pytest.mark.parametrize("link", ["tcp", "pty"])
def test_units_finds_the_chain_and_leaves_the_queue_empty(simulators, link):
    chain = simulators("--units", "1:33-33,2:8-125,5:60-14:SN600014")
    with Supply(chain.tcp_resource if link == "tcp" else chain.pty_resource) as supply:
        supply.set_voltage(99.0, check=False)
        units = supply.units()
        assert [(u.unit, u.model, u.serial) for u in units] == [
            (1, "VQX33-33", "SN123456"), (2, "VQX8-125", "SN987654"), (5, "VQX60-14", "SN600014")]
        assert units.earlier_errors == [(-222, "Data out of range")]
        assert supply.errors() == []


def test_list_resources_gives_names():
    resources = korvatep.list_resources()
    assert all(isinstance(name, str) and name.endswith("::INSTR") for name in resources)


# values the C side holds


def test_trigger_values_are_the_headers():
    header = (CHECKOUT / "driver" / "KORVATEP.h").read_text()
    defined = {name: int(value) for name, value in re.findall(r"#define KORVATEP_TRIGGER_(\w+) (\d+)", header)}
    assert defined == {member.name: member.value for member in Trigger}


def test_foldback_values_are_the_drivers_modes(sim):
    library = korvatep.driver()
    with Supply(sim.tcp_resource) as supply:
        for mode, call in [(Foldback.VOLTAGE, lambda s: library.KORVATEP_VoltMode(s, b"1", False)),
                           (Foldback.CURRENT, lambda s: library.KORVATEP_CurrMode(s, b"1", False)),
                           (Foldback.OFF, lambda s: library.KORVATEP_NormalMode(s, b"1"))]:
            call(supply._handle())
            assert sim.command("OUTPUT1:PROTECTION:FOLD?") == str(int(mode)), mode


def test_protection_bits_and_words_are_those_of_register_words():
    header = (CHECKOUT / "platform" / "readings" / "register_words.h").read_text()
    table = (CHECKOUT / "platform" / "readings" / "register_words.cpp").read_text()
    bits = {re.sub(r"(?<!^)([A-Z])", r"_\1", name).upper(): int(value, 16)
            for name, value in re.findall(r"inline constexpr unsigned (\w+) = (0x[0-9A-Fa-f]+);", header)}
    assert bits == {member.name: member.value for member in Protection}
    words = dict(re.findall(r"\{protectionBit::(\w+), \"(\w+)\"\}", table))
    assert {re.sub(r"(?<!^)([A-Z])", r"_\1", name).upper(): word for name, word in words.items()} == {
        bit.name: word for bit, word in korvatep.PROTECTION_WORDS.items()}


# sweeps and profiles


@pytest.mark.parametrize("link", ["tcp", "pty"])
def test_a_sweep_returns_a_reading_per_value_and_switches_off(sim, link):
    with Supply(sim.tcp_resource if link == "tcp" else sim.pty_resource) as supply:
        supply.current = 2.0
        rows = supply.sweep("voltage", 0, 6, 1.5, dwell=0.01)
        assert [row.voltage_set for row in rows] == [0, 1.5, 3, 4.5, 6]
        assert [row.mode for row in rows] == ["CV", "CV", "CV", "CC", "CC"]
        assert supply.output is False


def test_a_sweep_into_a_trip_stops_with_the_rows_taken(sim):
    with Supply(sim.tcp_resource) as supply:
        supply.current, supply.ovp = 2.0, 2.5
        with pytest.raises(korvatep.SweepStopped, match=r"stopped at point 3 \(set volt 2\.6\): OVP tripped "
                                                         r"after the setting; output switched off") as stopped:
            supply.sweep("voltage", 1, 2.6, 0.8, dwell=0)
        assert stopped.value.reason == "trip"
        assert [row.voltage_set for row in stopped.value.rows] == [1, 1.8]
        assert supply.output is False


def documented_profile(name: str) -> str:
    for block in re.findall(r"```\n(.*?)```", (CHECKOUT / "docs" / "cli.md").read_text(), re.S):
        if block.startswith(f"# {name}"):
            return block
    raise AssertionError(name)


def test_the_documented_charge_step_by_step(simulators):
    battery = simulators("--load", "1:100")
    steps = korvatep.parse_profile(documented_profile("charge.profile"), "charge.profile")
    assert [step.kind for step in steps] == ["set", "set", "set", "output", "wait", "log"]
    with Supply(battery.tcp_resource) as supply:
        runner = ProfileRunner(supply, steps, interval=0.05, time_scale=0.001)
        ran = 0
        while runner.step():
            ran += 1
        assert ran == len(steps) and runner.done
        assert runner.rows[-1].current < 0.05 and supply.output is False


@pytest.mark.parametrize("text, reason, why", [
    ("set curr 1\nset volt 4.2\noutput on\nwait curr < 0.05 limit 0.2\n", "time limit",
     "the current did not cross 0.05 within the limit of 0.2 s"),
    ("set curr 2\nset ovp 3\nset volt 1\noutput on\ndwell 0.1\nset volt 3.5\n", "trip",
     "OVP tripped after the setting"),
    ("output on\nset volt 99\n", "refused", "the chain reported -222 Data out of range"),
])
def test_every_stop_reason_leaves_the_output_off(sim, text, reason, why):
    with Supply(sim.tcp_resource) as supply:
        runner = ProfileRunner(supply, korvatep.parse_profile(text), interval=0.05)
        with pytest.raises(ProfileStopped) as stopped:
            runner.run()
        assert stopped.value.reason == reason
        assert why in str(stopped.value) and str(stopped.value).endswith("; output switched off")
        assert supply.output is False


def test_ctrl_c_in_the_script_mid_step_leaves_the_output_off(sim):
    def interrupt_on_third(row):
        if len(runner.rows) == 3:
            raise KeyboardInterrupt

    with Supply(sim.tcp_resource) as supply:
        steps = korvatep.parse_profile("set volt 1\noutput on\ndwell 60\n")
        runner = ProfileRunner(supply, steps, interval=0.02, on_row=interrupt_on_third)
        with pytest.raises(ProfileStopped, match=r"stopped at step 3 \(line 3: dwell 60\): interrupted") as stopped:
            runner.run()
        assert stopped.value.reason == "interrupted" and len(stopped.value.rows) == 3
        assert supply.output is False


@pytest.mark.parametrize("text, message", [
    ("set volt 1\nfrobnicate 3\n", "p:2: unknown step frobnicate"),
    ("set volt 0x10\n", "p:1: value is not a decimal number: 0x10"),
    ("wait curr = 1\n", "p:1: expected < or >, not ="),
    ("log now\n", "p:1: unexpected now"),
])
def test_a_parse_error_names_the_line(text, message):
    with pytest.raises(ProfileError, match=re.escape(message)):
        korvatep.parse_profile(text, "p")
