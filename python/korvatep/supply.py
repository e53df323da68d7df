"""``Supply``: a session on a supply (or a chain of units) through the
driver, and ``Unit``: the operations on one unit of it."""
from __future__ import annotations

import ctypes
import enum
from typing import Callable, Optional, Union

from . import _library
from ._declarations import ViBoolean, ViInt16, ViInt32, ViReal64, ViSession, ViUInt8
from .errors import KorvatepError, UnitError
from .registers import Protection, StandardEvent, Status, StatusByte

_TEXT_ROOM = 256  # every text output of the driver fits (replies need 129)
_LONGEST_ERROR_QUEUE = 64  # the unit holds 16 entries; more reads mean it keeps adding


class Trigger(enum.IntEnum):
    """What a software trigger applies."""
    VOLTAGE = 1
    CURRENT = 2
    VOLTAGE_AND_CURRENT = 3
    RAMP = 4


class Quantity(str, enum.Enum):
    """The setpoint a ramp moves."""
    VOLTAGE = "voltage"
    CURRENT = "current"


class Foldback(enum.IntEnum):
    """Which regulation mode foldback protection keeps the output in."""
    OFF = 0
    CURRENT = 1
    VOLTAGE = 2


def clean_text(raw: bytes) -> str:
    """A reply as text, without the line end, surrounding blanks or the quotes
    a unit puts around a message."""
    text = raw.decode("ascii", errors="replace").strip(" \r\n")
    if len(text) >= 1 and text.endswith('"'):
        text = text[:-1]
    if text.startswith('"'):
        text = text[1:]
    return text


class Unit:
    """One unit of the chain behind a ``Supply``'s session. Setters read the
    unit's error queue afterwards when ``check`` is true (the default) and
    raise ``UnitError`` if it held entries; a failing driver call raises
    ``KorvatepError``."""

    def __init__(self, supply: "Supply", number: int) -> None:
        if not 1 <= number <= 31:
            raise ValueError(f"unit number {number} is outside 1 to 31")
        self._supply = supply
        self.number = number
        self._channel = str(number).encode()

    def __repr__(self) -> str:
        return f"<korvatep.Unit {self.number} of {self._supply.resource!r}>"

    # The calls, with the status check in one place.

    def _call(self, name: str, *arguments: object) -> int:
        return self._supply._call(name, *arguments)

    def _unit_call(self, name: str, *arguments: object) -> int:
        return self._call(name, self._supply._handle(), self._channel, *arguments)

    def _setting(self, name: str, *arguments: object, check: bool, channel: Optional[bytes] = None) -> None:
        self._call(name, self._supply._handle(), self._channel if channel is None else channel, *arguments)
        if check:
            self._supply.check_errors()

    def _query(self, name: str, kind: type) -> object:
        value = kind()
        self._unit_call(name, ctypes.byref(value))
        return value.value

    def _text_query(self, name: str) -> str:
        text = ctypes.create_string_buffer(_TEXT_ROOM)
        self._unit_call(name, text)
        return clean_text(text.value)

    def _register(self, name: str) -> int:
        value, text = ViUInt8(), ctypes.create_string_buffer(_TEXT_ROOM)
        self._unit_call(name, ctypes.byref(value), text)
        return value.value

    # Identity and common commands.

    @property
    def identity(self) -> str:
        """The unit's identification, e.g. ``Balmique, VQX33-33, SN123456, 2.50, 1.2``."""
        return self._text_query("KORVATEP_idQuery")

    @property
    def revision(self) -> str:
        """The unit's firmware revision, e.g. ``2.50, 1.2``."""
        driver, instrument = ctypes.create_string_buffer(_TEXT_ROOM), ctypes.create_string_buffer(_TEXT_ROOM)
        self._unit_call("KORVATEP_revisionQuery", driver, instrument)
        return clean_text(instrument.value)

    def reset(self, *, check: bool = True) -> None:
        """Resets the unit (``*RST``): output off, power-on setpoints."""
        self._setting("KORVATEP_reset", check=check)

    def clear(self) -> None:
        """Clears the unit's event registers and the error queue (``*CLS``)."""
        self._setting("KORVATEP_clear", check=False)

    # Setpoints.

    def set_voltage(self, volts: float, *, on_trigger: bool = False, check: bool = True) -> None:
        """Sets the output voltage; with ``on_trigger`` arms it for the next
        voltage trigger instead."""
        self._setting("KORVATEP_ConfigDCVolt" if on_trigger else "KORVATEP_GenerateDCVolt", volts, check=check)

    def set_current(self, amps: float, *, on_trigger: bool = False, check: bool = True) -> None:
        """Sets the output current; with ``on_trigger`` arms it for the next
        current trigger instead."""
        self._setting("KORVATEP_ConfigDCCurr" if on_trigger else "KORVATEP_GenerateDCCurr", amps, check=check)

    def set_ovp(self, volts: float, *, check: bool = True) -> None:
        """Sets the over-voltage protection level."""
        self._setting("KORVATEP_ConfigOVP", volts, check=check)

    def voltage_setpoint(self) -> float:
        """The programmed output voltage (following a running ramp)."""
        return float(self._query("KORVATEP_OutputVoltQuery", ViReal64))

    def current_setpoint(self) -> float:
        """The programmed output current."""
        return float(self._query("KORVATEP_OutputCurrQuery", ViReal64))

    def ovp_setpoint(self) -> float:
        """The over-voltage protection level."""
        return float(self._query("KORVATEP_OutputOVPQuery", ViReal64))

    def rating(self) -> tuple[float, float]:
        """The model's rated (volts, amps)."""
        volts, amps = ViReal64(), ViReal64()
        self._unit_call("KORVATEP_ModelQuery", ctypes.byref(volts), ctypes.byref(amps))
        return volts.value, amps.value

    def soft_limits(self) -> tuple[float, float]:
        """The soft limits (volts, amps) the setpoints are held to."""
        volts, amps = ViReal64(), ViReal64()
        self._unit_call("KORVATEP_SoftLimitsQuery", ctypes.byref(volts), ctypes.byref(amps))
        return volts.value, amps.value

    def set_soft_limits(self, volts: float, amps: float, *, check: bool = True) -> None:
        """Sets the soft limits (at most the rating)."""
        self._setting("KORVATEP_ConfigSoftLimits", volts, amps, check=check)

    def power_on(self) -> tuple[float, float, float]:
        """The stored power-on (volts, amps, OVP volts)."""
        values = [ViReal64() for _ in range(3)]
        self._unit_call("KORVATEP_PowerOnQuery", *(ctypes.byref(v) for v in values))
        return values[0].value, values[1].value, values[2].value

    def set_power_on(self, volts: float, amps: float, ovp: float, *, check: bool = True) -> None:
        """Stores the power-on values (the driver unlocks and locks calibration)."""
        self._setting("KORVATEP_ConfigPowerOn", volts, amps, ovp, check=check)

    # Measurements.

    def measure_voltage(self) -> float:
        """The measured output voltage."""
        return float(self._query("KORVATEP_MeasureDCVolt", ViReal64))

    def measure_current(self) -> float:
        """The measured output current."""
        return float(self._query("KORVATEP_MeasureDCCurr", ViReal64))

    # Switches.

    def _switch(self, query: str) -> bool:
        return bool(self._query(query, ViBoolean))

    @property
    def output(self) -> bool:
        """Whether the output is on; assigning switches it (checked)."""
        return self._switch("KORVATEP_OutStateQuery")

    @output.setter
    def output(self, on: bool) -> None:
        self._setting("KORVATEP_OutState", bool(on), check=True)

    @property
    def isolation_relay(self) -> bool:
        """Whether the isolation relay is closed (load connected); assigning switches it."""
        return self._switch("KORVATEP_IsoRelayQuery")

    @isolation_relay.setter
    def isolation_relay(self, on: bool) -> None:
        self._setting("KORVATEP_IsolationRelay", bool(on), check=True)

    @property
    def sense_relay(self) -> bool:
        """Whether remote sense is on; assigning switches it."""
        return self._switch("KORVATEP_SenseRelayQuery")

    @sense_relay.setter
    def sense_relay(self, on: bool) -> None:
        self._setting("KORVATEP_SenseRelay", bool(on), check=True)

    # Protection.

    def set_foldback(self, mode: Foldback, *, check: bool = True) -> None:
        """Keeps the output in a regulation mode; leaving it longer than the
        protection delay switches the output off."""
        self._setting("KORVATEP_ConfigFoldback", int(mode), check=check)

    @property
    def protection_delay(self) -> float:
        """Seconds out of the kept mode before foldback trips; assigning sets it (checked)."""
        return float(self._query("KORVATEP_protDelayQuery", ViReal64))

    @protection_delay.setter
    def protection_delay(self, seconds: float) -> None:
        self._setting("KORVATEP_ConfigProtDelay", seconds, check=True)

    # Status.

    def status(self) -> Status:
        """The status byte and the standard event and protection registers.
        Reading the event registers empties them on the unit."""
        return Status(
            status_byte=StatusByte(self._register("KORVATEP_StatusByteQuery")),
            standard_event=StandardEvent(self._register("KORVATEP_StandEventQuery")),
            protection_condition=Protection(self._register("KORVATEP_ProtCondQuery")),
            protection_event=Protection(self._register("KORVATEP_ProtEventQuery")),
        )

    @property
    def mode(self) -> str:
        """``"CV"`` or ``"CC"`` while the output is on, ``"OFF"`` while it is
        off, ``""`` when the unit shows neither mode."""
        if not self.output:
            return "OFF"
        condition = Protection(self._register("KORVATEP_ProtCondQuery"))
        if condition & Protection.CONSTANT_VOLTAGE:
            return "CV"
        if condition & Protection.CONSTANT_CURRENT:
            return "CC"
        return ""

    # Ramps and triggers.

    def ramp(self, quantity: Union[Quantity, str], target: float, seconds: float, *,
             on_trigger: bool = False, check: bool = True) -> None:
        """Moves the voltage or current setpoint linearly to ``target`` over
        ``seconds``; with ``on_trigger`` arms the ramp for ``trigger(Trigger.RAMP)``."""
        quantity = Quantity(quantity)
        names = {
            (Quantity.VOLTAGE, False): "KORVATEP_GenerateDCVRamp", (Quantity.VOLTAGE, True): "KORVATEP_ConfigDCVRamp",
            (Quantity.CURRENT, False): "KORVATEP_GenerateDCCRamp", (Quantity.CURRENT, True): "KORVATEP_ConfigDCCRamp",
        }
        self._setting(names[(quantity, on_trigger)], target, seconds, check=check)

    def trigger(self, kind: Trigger = Trigger.VOLTAGE_AND_CURRENT, *, all_units: bool = False,
                check: bool = True) -> None:
        """Fires a software trigger: applies the armed values or starts the
        armed ramp, on this unit or on every unit of the chain."""
        self._setting("KORVATEP_SendSWTrigger", int(Trigger(kind)), check=check,
                      channel=b"0" if all_units else None)

    def abort(self, *, all_units: bool = False, check: bool = True) -> None:
        """Disarms armed values and ramps and stops running ramps where they stand."""
        self._setting("KORVATEP_AbortTrigger", check=check, channel=b"0" if all_units else None)


class Supply(Unit):
    """A session on a supply or chain, addressing ``unit`` (default 1);
    ``unit(n)`` addresses another unit on the same session.

    >>> with Supply("TCPIP::127.0.0.1::5025::SOCKET") as supply:
    ...     supply.set_voltage(5.0)

    Opening checks the identification and does not reset the unit unless
    ``reset`` is true. Closing (``close()`` or the end of ``with``) ends the session.
    """

    def __init__(self, resource: str, unit: int = 1, *, reset: bool = False, id_query: bool = True) -> None:
        self.resource = resource
        self._driver = _library.driver()
        self._session: Optional[int] = None
        super().__init__(self, unit)
        session = ViSession(0)
        self._call("KORVATEP_init", resource.encode(), bool(id_query), False, ctypes.byref(session))
        self._session = session.value
        if reset:
            try:
                self.reset()
            except BaseException:
                self.close()
                raise

    def __repr__(self) -> str:
        state = "closed" if self._session is None else f"unit {self.number}"
        return f"<korvatep.Supply {self.resource!r} {state}>"

    def __enter__(self) -> "Supply":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def close(self) -> None:
        """Ends the session; closing twice does nothing."""
        if self._session is not None:
            session, self._session = self._session, None
            self._call("KORVATEP_close", session)

    @property
    def closed(self) -> bool:
        return self._session is None

    def unit(self, number: int) -> Unit:
        """Unit ``number`` (1 to 31) of the chain, on this session."""
        return Unit(self, number)

    def errors(self) -> list[tuple[int, str]]:
        """Reads the error queue (one for the whole chain) until it is empty:
        ``[(-222, "Data out of range"), ...]``."""
        entries = []
        for _ in range(_LONGEST_ERROR_QUEUE):
            code, message = ViInt32(0), ctypes.create_string_buffer(_TEXT_ROOM)
            self._call("KORVATEP_errorQuery", self._handle(), ctypes.byref(code), message)
            if code.value == 0:
                break
            entries.append((code.value, clean_text(message.value)))
        return entries

    def check_errors(self) -> None:
        """Raises ``UnitError`` when the error queue holds entries (emptying it)."""
        entries = self.errors()
        if entries:
            raise UnitError(entries)

    def error_message(self, status: int) -> str:
        """The driver's words for a status code."""
        message = ctypes.create_string_buffer(_TEXT_ROOM)
        self._driver.KORVATEP_errorMessage(self._session or 0, status, message)
        return message.value.decode("ascii", errors="replace")

    def _handle(self) -> int:
        if self._session is None:
            raise ValueError("the supply's session is closed")
        return self._session

    def _call(self, name: str, *arguments: object) -> int:
        function: Callable[..., int] = getattr(self._driver, name)
        status = function(*arguments)
        if status < 0:
            raise KorvatepError(name, status, self.error_message(status))
        return status
