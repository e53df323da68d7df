"""A reading is a number: the same table of replies through the command-line
tool, the Python package and the exporter. A reply with no decimal number at
its start fails, naming the reply, and nothing of it is published; a leading
decimal number with other text after it is that number."""
from __future__ import annotations

import subprocess

import pytest

import korvatep
from exporter_process import Exporter
from korvatep_sim import program

MALFORMED = [
    (b"", '""'),
    (b"OFF", '"OFF"'),
    (b"\x01\x7f", r'"\x01\x7F"'),
    (b"0x10", '"0x10"'),
    (b"inf", '"inf"'),
    (b"nan", '"nan"'),
    (b"1e999", '"1e999"'),
]
LEADING_NUMBERS = [(b"12.5", 12.5), (b"  -3.25V", -3.25), (b"1.5E+01 volts", 15.0)]
NOT_A_NUMBER = "The instrument's reply is not a number"


def cli(*arguments: str) -> subprocess.CompletedProcess:
    return subprocess.run([program("KORVATEP_CLI"), *arguments], capture_output=True, text=True, timeout=30,
                          stdin=subprocess.DEVNULL)


@pytest.mark.parametrize("reply, named", MALFORMED)
def test_the_tool_exits_3_naming_the_reply(unit_replying, reply, named):
    unit = unit_replying(reply)
    done = cli("-r", unit.resource, "measure", "volt")
    assert done.returncode == 3, done
    assert NOT_A_NUMBER in done.stderr and named in done.stderr, done.stderr
    assert done.stdout == ""


@pytest.mark.parametrize("reply, value", LEADING_NUMBERS)
def test_the_tool_prints_a_leading_number(unit_replying, reply, value):
    unit = unit_replying(reply)
    done = cli("-r", unit.resource, "measure", "volt")
    assert done.returncode == 0, done
    assert float(done.stdout.split()[0]) == value


@pytest.mark.parametrize("reply, named", MALFORMED)
def test_python_raises_naming_the_reply(unit_replying, reply, named):
    unit = unit_replying(reply)
    with korvatep.Supply(unit.resource, timeout=2.0) as supply:
        with pytest.raises(korvatep.KorvatepError) as raised:
            supply.measured_voltage
    assert NOT_A_NUMBER in str(raised.value) and named in str(raised.value)


@pytest.mark.parametrize("reply, value", LEADING_NUMBERS)
def test_python_reads_a_leading_number(unit_replying, reply, value):
    unit = unit_replying(reply)
    with korvatep.Supply(unit.resource, timeout=2.0) as supply:
        assert supply.measured_voltage == value


@pytest.mark.parametrize("reply", [reply for reply, _ in MALFORMED] + [reply for reply, _ in LEADING_NUMBERS])
def test_the_exporter_publishes_only_numbers_and_counts_the_rest(unit_replying, reply):
    unit = unit_replying(reply)
    exporter = Exporter("-r", unit.resource, "--units", "1", "--interval", "0.2")
    try:
        leading = dict(LEADING_NUMBERS).get(reply)
        if leading is None:
            metrics = exporter.wait_for(lambda m: (m.value("korvatep_malformed_replies_total") or 0) >= 2)
            assert metrics.values("korvatep_measured_voltage_volts") == []
            assert metrics.value("korvatep_unit_up", unit="1") == 0
            assert metrics.value("korvatep_link_up") == 1
        else:
            metrics = exporter.wait_for(lambda m: m.value("korvatep_unit_up", unit="1") == 1)
            assert metrics.value("korvatep_measured_voltage_volts", unit="1") == leading
            assert metrics.value("korvatep_malformed_replies_total") == 0
    finally:
        assert exporter.stop() == 0
    if leading is None:
        malformed = [line for line in exporter.log.splitlines() if "malformed reply from unit 1" in line]
        assert len(malformed) == 1, exporter.log
