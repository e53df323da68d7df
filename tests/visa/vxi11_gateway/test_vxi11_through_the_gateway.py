"""Our VISA library's VXI-11 client against korvatep-gateway: the same
replies as pyvisa-py (Debian's, an independent client) on the same script,
a device trigger included; a lock held by another program that makes a
write wait and then fail, a killed lock holder that frees the lock, and
viClear after a stuck query."""
from __future__ import annotations

import subprocess
import sys
import time
from pathlib import Path

import pytest
import pyvisa
from pyvisa import constants

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from korvatep_sim import _lines, program, start_process, stop_process  # noqa: E402
from conftest import STUCK_QUERY  # noqa: E402

RESOURCE = "TCPIP::127.0.0.1::inst0::INSTR"
SCRIPT = ["*IDN1?", "SOUR1:VOLT 2.5", "SOUR1:VOLT?", "SOUR1:CURR 1.25", "SOUR1:CURR?", "OUTP1:STAT?",
          "*IDN2?", "SYST1:ERR?"]
HOLDER = Path(__file__).resolve().parent / "lock_holder.py"
LOCKED_SECONDS = 15


def our_library() -> pyvisa.ResourceManager:
    return pyvisa.ResourceManager(program("KORVATEP_VISA"))


def replies_to_script(manager: pyvisa.ResourceManager) -> list:
    supply = manager.open_resource(RESOURCE, read_termination="\n", write_termination="\n", timeout=5000)
    try:
        replies = []
        for line in SCRIPT:
            if line.endswith("?"):
                replies.append(supply.query(line))
            else:
                supply.write(line)
        # A device trigger fires the chain's triggered values.
        supply.write("SOUR1:VOLT:TRIG 3.75")
        supply.assert_trigger()
        replies.append(supply.query("SOUR1:VOLT?"))
        replies.append(supply.read_stb())
        return replies
    finally:
        supply.close()
        manager.close()


def test_our_library_and_pyvisa_py_give_the_same_replies(gateway):
    ours = replies_to_script(our_library())
    theirs = replies_to_script(pyvisa.ResourceManager("@py"))
    assert ours == theirs
    assert ours[0].startswith("Balmique,") and ours[1] == "2.500" and ours[-2] == "3.750"


@pytest.fixture
def lock_holder(gateway):
    holder = start_process([sys.executable, str(HOLDER), program("KORVATEP_VISA"), RESOURCE],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        assert "locked" in _lines(holder.stdout, time.monotonic() + LOCKED_SECONDS)
        yield holder
    finally:
        stop_process(holder, 5)
        holder.stdin.close()
        holder.stdout.close()


def test_a_lock_held_by_another_program_refuses_writes_until_its_holder_is_killed(lock_holder):
    manager = our_library()
    supply = manager.open_resource(RESOURCE, read_termination="\n", write_termination="\n", timeout=700)
    try:
        assert supply.lock_state == constants.AccessModes.exclusive_lock
        with pytest.raises(pyvisa.errors.VisaIOError) as refused:
            supply.write("SOUR1:VOLT 4")
        assert refused.value.error_code == constants.StatusCode.error_resource_locked
        with pytest.raises(pyvisa.errors.VisaIOError) as not_granted:
            supply.lock_excl(timeout=300)
        assert not_granted.value.error_code == constants.StatusCode.error_resource_locked

        lock_holder.kill()
        lock_holder.wait(timeout=5)
        # The gateway drops the killed program's link and its lock: a write
        # that may wait for the lock goes through.
        supply.timeout = 5000
        supply.write("SOUR1:VOLT 4")
        assert supply.query("SOUR1:VOLT?") == "4.000"
        assert supply.lock_state == constants.AccessModes.no_lock
    finally:
        supply.close()
        manager.close()


def test_a_device_clear_recovers_a_stuck_query(gateway):
    manager = our_library()
    supply = manager.open_resource(RESOURCE, read_termination="\n", write_termination="\n", timeout=1000)
    try:
        supply.write("SOUR1:VOLT 1.5")
        with pytest.raises(pyvisa.errors.VisaIOError) as stuck:
            supply.query(STUCK_QUERY)
        assert stuck.value.error_code == constants.StatusCode.error_timeout
        supply.clear()
        assert supply.query("SOUR1:VOLT?") == "1.500"
        assert supply.query("*IDN1?").startswith("Balmique,")
    finally:
        supply.close()
        manager.close()
