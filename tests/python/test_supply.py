"""The Supply class against the simulator over TCP and the pseudo-terminal:
the API round trip, and the exceptions for a refused value and a dead link."""
from __future__ import annotations

import time

import pytest

import korvatep
from korvatep import KorvatepError, Protection, StandardEvent, StatusByte, Supply, Trigger, UnitError


def wait_for(condition, seconds=5.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def test_identity_and_revision_are_clean_texts(resource):
    with Supply(resource) as supply:
        assert supply.identity == "Balmique, VQX33-33, SN123456, 2.50, 1.2"
        assert supply.revision == "2.50, 1.2"
        assert supply.unit(2).identity == "Balmique, VQX8-125, SN987654, 2.50, 1.2"
    assert supply.closed


def test_setpoints_output_and_measurements_round_trip(resource):
    with Supply(resource) as supply:
        supply.set_voltage(5.0)
        supply.set_current(1.5)
        supply.set_ovp(20.0)
        assert (supply.voltage, supply.current, supply.ovp) == (5.0, 1.5, 20.0)
        assert supply.output is False and supply.mode == "OFF"
        supply.output = True
        assert supply.output is True
        assert supply.measured_voltage == 3.0 and supply.measured_current == 1.5  # 1.5 A into 2 ohm
        assert supply.mode == "CC"
        supply.set_current(10.0)
        assert (supply.measured_voltage, supply.measured_current, supply.mode) == (5.0, 2.5, "CV")
        supply.isolation_relay = False
        assert supply.isolation_relay is False and supply.measured_current == 0.0
        supply.sense_relay = True
        assert supply.sense_relay is True
        assert supply.rating == (33.0, 33.0)
        assert supply.unit(2).rating == (8.0, 125.0)


def test_status_gives_flags(sim, resource):
    with Supply(resource) as supply:
        assert StandardEvent.POWER_ON in supply.status().standard_event
        supply.set_ovp(4.0)
        supply.set_voltage(5.0)
        with pytest.raises(korvatep.TripError, match="OVP tripped when the output was switched on"):
            supply.output = True  # 5 V over a 4 V protection: trips
        status = supply.status()
        assert Protection.OVER_VOLTAGE in status.protection_condition
        assert status.tripped == Protection.OVER_VOLTAGE
        assert status.protection_event == Protection.OVER_VOLTAGE
        assert isinstance(status.status_byte, StatusByte)
        assert supply.output is False


def test_ramp_trigger_and_abort(resource):
    with Supply(resource) as supply:
        supply.ramp("voltage", 6.0, 0.3)
        assert wait_for(lambda: supply.voltage == 6.0)
        supply.set_voltage(2.0, on_trigger=True)
        assert supply.voltage == 6.0
        supply.trigger(Trigger.VOLTAGE)
        assert supply.voltage == 2.0
        supply.ramp(korvatep.Quantity.CURRENT, 3.0, 0.2, on_trigger=True)
        supply.trigger(Trigger.RAMP)
        assert wait_for(lambda: supply.current == 3.0)
        supply.set_voltage(9.0, on_trigger=True)
        supply.abort()
        supply.trigger(Trigger.VOLTAGE)
        assert supply.voltage == 2.0


def test_chain_units_and_trigger_all(resource):
    with Supply(resource) as supply:
        second = supply.unit(2)
        supply.set_voltage(4.0, on_trigger=True)
        second.set_voltage(3.0, on_trigger=True)
        supply.trigger(Trigger.VOLTAGE, all_units=True)
        assert (supply.voltage, second.voltage) == (4.0, 3.0)
    with Supply(resource, unit=2) as two:
        assert two.voltage == 3.0


def test_open_never_resets_unless_asked(resource):
    with Supply(resource) as supply:
        supply.set_voltage(5.0)
    with Supply(resource) as supply:
        assert supply.voltage == 5.0
    with Supply(resource, reset=True) as supply:
        assert supply.voltage == 0.0


def test_a_refused_value_raises_unit_error(resource):
    with Supply(resource) as supply:
        with pytest.raises(UnitError) as refused:
            supply.set_voltage(99.0)
        assert (refused.value.code, refused.value.text) == (-222, "Data out of range")
        assert supply.errors() == []  # the check has read it
        supply.set_voltage(99.0, check=False)
        assert supply.errors() == [(-222, "Data out of range")]
        with pytest.raises(UnitError, match="^unit 7 is not in the chain$"):
            supply.unit(7)
        assert supply.errors() == []


def test_errors_are_clean_pairs(sim, resource):
    with Supply(resource) as supply:
        sim.command("NOT:A:COMMAND")
        supply.set_voltage(-1.0, check=False)
        assert supply.errors() == [(-113, "Undefined header"), (-222, "Data out of range")]


def test_a_dead_link_raises_korvatep_error(sim, resource):
    supply = Supply(resource)
    try:
        sim.stop()
        with pytest.raises(KorvatepError) as failure:
            supply.measured_voltage
        assert failure.value.status < 0
        assert failure.value.function == "KORVATEP_MeasureDCVolt"
        assert failure.value.message.startswith("VI_ERROR_")
    finally:
        supply.close()


def test_a_supply_that_is_not_running_raises_on_open(closed_port):
    with pytest.raises(KorvatepError) as failure:
        Supply(closed_port.tcp_resource)
    assert failure.value.function == "KORVATEP_init"
    assert failure.value.status & 0xFFFFFFFF == 0xBFFF0011
    assert "VI_ERROR_RSRC_NFOUND" in str(failure.value)


def test_a_closed_supply_refuses_calls(sim):
    supply = Supply(sim.tcp_resource)
    supply.close()
    supply.close()
    with pytest.raises(ValueError, match="closed"):
        supply.measured_voltage


def test_clean_text():
    assert korvatep.clean_text(b'Data out of range"\n') == "Data out of range"
    assert korvatep.clean_text(b" 2.50, 1.2\r\n") == "2.50, 1.2"
