"""``Supply``: a session on a supply (or a chain of units) through the
driver, and ``Unit``: the operations on one unit of it.

Values that can be read and set are properties (``voltage``, ``output``);
actions are methods (``ramp()``, ``trigger()``). Arguments are checked before
anything is sent: a wrong type raises ``TypeError`` and a wrong value
``ValueError``, each naming the argument."""
from __future__ import annotations

import ctypes
import enum
import math
import weakref
from typing import Callable, Optional, Union

from . import _library
from ._arguments import (ADDRESSES, Quantity, enum_argument, flag_argument, number_argument, pair_argument,
                         seconds_argument, unit_argument)
from ._declarations import ViBoolean, ViInt32, ViReal64, ViSession, ViUInt8
from .errors import KorvatepError, SafeStopError, TripError, UnitError
from .registers import REGULATION, Protection, StandardEvent, Status, StatusByte, protection_words

_TEXT_ROOM = 256  # every text output of the driver fits (replies need 129)
_LONGEST_ERROR_QUEUE = 64  # the chain holds 16 entries; more reads mean it keeps adding
_HARDWARE_MISSING = -241  # the chain's code for an address where no unit answers
_VI_ATTR_TMO_VALUE = 0x3FFF001A
_VI_EXCLUSIVE_LOCK = 1
_VI_ERROR_NSUP_OPER = -1073807257  # 0xBFFF0067: the session has no locks
_VI_ERROR_FAIL_ID_QUERY = -1074003951  # 0xBFFC0011: the identity is not the maker's
_MAKER = "BALMIQUE"


class Trigger(enum.IntEnum):
    """What a software trigger applies (the header's KORVATEP_TRIGGER_*)."""
    VOLTAGE = 1
    CURRENT = 2
    VOLTAGE_AND_CURRENT = 3
    RAMP = 4


class Foldback(enum.IntEnum):
    """Which regulation mode foldback protection keeps the output in (the
    modes KORVATEP_NormalMode, _CurrMode and _VoltMode set)."""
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


# The unit's values that one query reads and, where assigning is allowed,
# one command sets, its error queue checked afterwards:
# name: (query, result type, command or None, the argument's name and check, docstring).
_PROPERTIES: dict[str, tuple[str, type, Optional[str], str, Callable[[str, object], object], str]] = {
    "voltage": ("KORVATEP_OutputVoltQuery", float, "KORVATEP_GenerateDCVolt", "volts", number_argument,
                "The programmed output voltage (following a running ramp); assigning sets it."),
    "current": ("KORVATEP_OutputCurrQuery", float, "KORVATEP_GenerateDCCurr", "amps", number_argument,
                "The programmed output current; assigning sets it."),
    "ovp": ("KORVATEP_OutputOVPQuery", float, "KORVATEP_ConfigOVP", "volts", number_argument,
            "The over-voltage protection level; assigning sets it."),
    "measured_voltage": ("KORVATEP_MeasureDCVolt", float, None, "", number_argument, "The measured output voltage."),
    "measured_current": ("KORVATEP_MeasureDCCurr", float, None, "", number_argument, "The measured output current."),
    "isolation_relay": ("KORVATEP_IsoRelayQuery", bool, "KORVATEP_IsolationRelay", "isolation_relay", flag_argument,
                        "Whether the isolation relay is closed (load connected); assigning switches it."),
    "sense_relay": ("KORVATEP_SenseRelayQuery", bool, "KORVATEP_SenseRelay", "sense_relay", flag_argument,
                    "Whether remote sense is on; assigning switches it."),
    "protection_delay": ("KORVATEP_protDelayQuery", float, "KORVATEP_ConfigProtDelay", "protection_delay",
                         seconds_argument, "Seconds out of the kept mode before foldback trips; assigning sets it "
                         "(checked)."),
}
_QUERY_TYPES = {float: ViReal64, bool: ViBoolean}


def _declared(name: str) -> property:
    """The property of ``name`` in ``_PROPERTIES``."""
    query, result, command, argument, check, doc = _PROPERTIES[name]

    def read(unit: "Unit"):
        return result(unit._query(query, _QUERY_TYPES[result]))

    def write(unit: "Unit", value: object) -> None:
        unit._setting(command, check(argument, value), check=True)

    return property(read, write if command else None, doc=doc)


class Unit:
    """One unit of the chain behind a ``Supply``'s session. Setters read the
    chain's error queue afterwards when ``check`` is true (the default) and
    raise ``UnitError`` if it held entries; a failing driver call raises
    ``KorvatepError``. A unit that is not in the chain raises ``UnitError``
    when it is addressed (``supply.unit(5)``)."""

    def __init__(self, supply: "Supply", number: int) -> None:
        self.number = unit_argument("unit", number)
        self._supply = supply
        self._channel = str(number).encode()

    def __repr__(self) -> str:
        return f"<korvatep.Unit {self.number} of {self._supply.resource!r}>"

    def _require_present(self) -> None:
        """Asks the unit for its identity; an absent one answers nothing."""
        if not self.identity:
            self._supply.errors()  # its -241, which would surface on a later call
            raise UnitError([(_HARDWARE_MISSING, "Hardware missing")], f"unit {self.number} is not in the chain")

    # The calls; the driver checks every status (errcheck).

    def _unit_call(self, name: str, *arguments: object) -> int:
        return getattr(self._supply._driver, name)(self._supply._handle(), self._channel, *arguments)

    def _setting(self, name: str, *arguments: object, check: bool, channel: Optional[bytes] = None) -> None:
        check = flag_argument("check", check)
        getattr(self._supply._driver, name)(self._supply._handle(), self._channel if channel is None else channel,
                                            *arguments)
        if check:
            self._supply.check_errors()

    def _query(self, name: str, kind: type) -> object:
        value = kind()
        self._unit_call(name, ctypes.byref(value))
        return value.value

    def _reals(self, name: str, count: int) -> tuple[float, ...]:
        values = [ViReal64() for _ in range(count)]
        self._unit_call(name, *(ctypes.byref(v) for v in values))
        return tuple(v.value for v in values)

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

    # Setpoints: properties read the programmed value and set it (checked);
    # the set_ methods take the options (arming for a trigger, no check).

    voltage = _declared("voltage")
    current = _declared("current")
    ovp = _declared("ovp")

    def set_voltage(self, volts: float, *, on_trigger: bool = False, check: bool = True) -> None:
        """Sets the output voltage; with ``on_trigger`` arms it for the next
        voltage trigger instead."""
        volts = number_argument("volts", volts)
        name = "KORVATEP_ConfigDCVolt" if flag_argument("on_trigger", on_trigger) else "KORVATEP_GenerateDCVolt"
        self._setting(name, volts, check=check)

    def set_current(self, amps: float, *, on_trigger: bool = False, check: bool = True) -> None:
        """Sets the output current; with ``on_trigger`` arms it for the next
        current trigger instead."""
        amps = number_argument("amps", amps)
        name = "KORVATEP_ConfigDCCurr" if flag_argument("on_trigger", on_trigger) else "KORVATEP_GenerateDCCurr"
        self._setting(name, amps, check=check)

    def set_ovp(self, volts: float, *, check: bool = True) -> None:
        """Sets the over-voltage protection level."""
        self._setting("KORVATEP_ConfigOVP", number_argument("volts", volts), check=check)

    @property
    def rating(self) -> tuple[float, float]:
        """The model's rated (volts, amps)."""
        volts, amps = self._reals("KORVATEP_ModelQuery", 2)
        return volts, amps

    @property
    def soft_limits(self) -> tuple[float, float]:
        """The soft limits (volts, amps) the setpoints are held to (at most the
        rating); assigning a (volts, amps) pair sets them (checked)."""
        volts, amps = self._reals("KORVATEP_SoftLimitsQuery", 2)
        return volts, amps

    @soft_limits.setter
    def soft_limits(self, limits: tuple[float, float]) -> None:
        volts, amps = pair_argument("soft_limits", limits, 2)
        self._setting("KORVATEP_ConfigSoftLimits", number_argument("volts", volts), number_argument("amps", amps),
                      check=True)

    @property
    def power_on(self) -> tuple[float, float, float]:
        """The stored power-on (volts, amps, OVP volts); assigning a triple
        stores them (the driver unlocks and locks calibration; checked)."""
        volts, amps, ovp = self._reals("KORVATEP_PowerOnQuery", 3)
        return volts, amps, ovp

    @power_on.setter
    def power_on(self, values: tuple[float, float, float]) -> None:
        volts, amps, ovp = pair_argument("power_on", values, 3)
        self._setting("KORVATEP_ConfigPowerOn", number_argument("volts", volts), number_argument("amps", amps),
                      number_argument("ovp", ovp), check=True)

    # Measurements.

    measured_voltage = _declared("measured_voltage")
    measured_current = _declared("measured_current")

    # Switches.

    @property
    def output(self) -> bool:
        """Whether the output is on; assigning switches it (checked). Switching
        on reads the protection condition afterwards and raises ``TripError``
        ("OVP tripped when the output was switched on") on a trip."""
        return bool(self._query("KORVATEP_OutStateQuery", ViBoolean))

    @output.setter
    def output(self, on: bool) -> None:
        self._setting("KORVATEP_OutState", flag_argument("output", on), check=True)
        if on:
            self.require_no_trip("when the output was switched on")

    def require_no_trip(self, when: str) -> None:
        """Raises ``TripError`` when the protection condition shows a trip."""
        tripped = Protection(self._register("KORVATEP_ProtCondQuery")) & ~REGULATION
        if tripped:
            raise TripError(tripped, protection_words(tripped), when)

    isolation_relay = _declared("isolation_relay")
    sense_relay = _declared("sense_relay")

    # Protection.

    def set_foldback(self, mode: Foldback, *, check: bool = True) -> None:
        """Keeps the output in a regulation mode; leaving it longer than the
        protection delay switches the output off."""
        self._setting("KORVATEP_ConfigFoldback", int(enum_argument("mode", Foldback, mode)), check=check)

    protection_delay = _declared("protection_delay")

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

    _RAMPS = {
        (Quantity.VOLTAGE, False): "KORVATEP_GenerateDCVRamp", (Quantity.VOLTAGE, True): "KORVATEP_ConfigDCVRamp",
        (Quantity.CURRENT, False): "KORVATEP_GenerateDCCRamp", (Quantity.CURRENT, True): "KORVATEP_ConfigDCCRamp",
    }

    def ramp(self, quantity: Union[Quantity, str], target: float, seconds: float, *,
             on_trigger: bool = False, check: bool = True) -> None:
        """Moves the voltage or current setpoint linearly to ``target`` over
        ``seconds``; with ``on_trigger`` arms the ramp for ``trigger(Trigger.RAMP)``."""
        quantity = enum_argument("quantity", Quantity, quantity)
        target, seconds = number_argument("target", target), seconds_argument("seconds", seconds)
        self._setting(self._RAMPS[(quantity, flag_argument("on_trigger", on_trigger))], target, seconds, check=check)

    def trigger(self, kind: Trigger = Trigger.VOLTAGE_AND_CURRENT, *, all_units: bool = False,
                check: bool = True) -> None:
        """Fires a software trigger: applies the armed values or starts the
        armed ramp, on this unit or on every unit of the chain."""
        kind = enum_argument("kind", Trigger, kind)
        self._setting("KORVATEP_SendSWTrigger", int(kind), check=check,
                      channel=b"0" if flag_argument("all_units", all_units) else None)

    def abort(self, *, all_units: bool = False, check: bool = True) -> None:
        """Disarms armed values and ramps and stops running ramps where they stand."""
        self._setting("KORVATEP_AbortTrigger", check=check,
                      channel=b"0" if flag_argument("all_units", all_units) else None)

    # Sweeps.

    def sweep(self, quantity: Union[Quantity, str], start: float, stop: float, step: float, dwell: float = 1.0, *,
              time_scale: float = 1.0, leave_on: bool = False) -> list:
        """Steps the voltage or current from ``start`` to ``stop`` (``stop``
        always the last): sets each value, switches the output on after the
        first, waits ``dwell`` seconds and takes a ``Reading``. The output is
        switched off at the end or on any failure unless ``leave_on``;
        returns the readings, or raises ``SweepStopped`` (with the readings
        taken) on a trip, a refused value or a lost link."""
        from .profile import ProfileRunner, sweep_steps
        runner = ProfileRunner(self, sweep_steps(quantity, start, stop, step, dwell), interval=1.0,
                               time_scale=time_scale, leave_on=leave_on)
        runner.run()
        return runner.rows


def _close_quietly(library, session: int) -> None:
    """A forgotten Supply's session, closed when it is collected."""
    try:
        library.KORVATEP_close(session)
    except KorvatepError:
        pass


class Supply(Unit):
    """A session on a supply or chain, addressing ``unit`` (default 1);
    ``unit(n)`` addresses another unit on the same session.

    >>> with Supply("TCPIP::127.0.0.1::5025::SOCKET", timeout=2.0) as supply:
    ...     supply.voltage = 5.0

    Opening checks the identification and does not reset the unit unless
    ``reset`` is true; a ``unit`` that is not in the chain raises
    ``UnitError`` at once. ``timeout`` sets the session's VISA time-out
    (seconds). Closing (``close()``, the end of ``with``, or a forgotten
    ``Supply`` being collected) ends the session.
    """

    def __init__(self, resource: str, unit: int = 1, *, reset: bool = False, id_query: bool = True,
                 timeout: Optional[float] = None) -> None:
        if not isinstance(resource, str):
            raise TypeError(f"resource must be a str, not {type(resource).__name__}")
        unit_argument("unit", unit)
        flag_argument("reset", reset)
        flag_argument("id_query", id_query)
        if timeout is not None and seconds_argument("timeout", timeout) == 0:
            raise ValueError("timeout must be above 0")
        self.resource = resource
        self._driver = _library.driver()
        self._session: Optional[int] = None
        super().__init__(self, unit)
        session = ViSession(0)
        self._driver.KORVATEP_init(resource.encode(), False, False, ctypes.byref(session))
        self._session = session.value
        self._finalizer = weakref.finalize(self, _close_quietly, self._driver, session.value)
        try:
            if timeout is not None:
                self.timeout = timeout
            if id_query:
                self._check_maker()
            if unit != 1 or not id_query:
                self._require_present()
            if reset:
                self.reset()
        except BaseException:
            self.close()
            raise

    def _check_maker(self) -> None:
        """The driver's identification check on unit 1, asked once the
        time-out is set, so that a silent unit costs the script's time-out."""
        try:
            identity = Unit(self, 1).identity
        except KorvatepError as error:
            if error.status != _library.VI_ERROR_TMO:
                raise
            raise KorvatepError("KORVATEP_init", error.status,
                                f"opening {self.resource}: no reply to *IDN? within {self.timeout:g} s") from None
        if not identity.upper().startswith(_MAKER):
            raise KorvatepError("KORVATEP_init", _VI_ERROR_FAIL_ID_QUERY,
                                self.error_message(_VI_ERROR_FAIL_ID_QUERY))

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
            self._finalizer.detach()
            self._driver.KORVATEP_close(session)

    @property
    def closed(self) -> bool:
        return self._session is None

    @property
    def timeout(self) -> float:
        """The session's VISA time-out in seconds: how long each reply is
        waited for; assigning sets it."""
        milliseconds = ctypes.c_uint32(0)
        self._driver.viGetAttribute(self._handle(), _VI_ATTR_TMO_VALUE, ctypes.byref(milliseconds))
        return milliseconds.value / 1000

    @timeout.setter
    def timeout(self, seconds: float) -> None:
        seconds = seconds_argument("timeout", seconds)
        self._driver.viSetAttribute(self._handle(), _VI_ATTR_TMO_VALUE, max(1, math.ceil(seconds * 1000)))

    def unit(self, number: int) -> Unit:
        """Unit ``number`` (1 to 31) of the chain, on this session; raises
        ``UnitError`` when it is not in the chain."""
        addressed = Unit(self, number)
        addressed._require_present()
        return addressed

    def units(self) -> list["UnitIdentity"]:
        """The units of the chain: reads the error queue first (entries left
        by earlier work are returned in ``earlier_errors`` of the result),
        sends ``*IDN<n>?`` to each address 1 to 31, and leaves the queue empty."""
        found = []
        earlier = self.errors()
        for number in ADDRESSES:
            identity = Unit(self, number).identity
            if identity:
                fields = [field.strip() for field in identity.split(",")] + ["", "", ""]
                found.append(UnitIdentity(number, identity, fields[1], fields[2]))
            else:
                self.errors()  # the address's -241
        result = UnitList(found)
        result.earlier_errors = earlier
        return result

    def all_outputs_off(self) -> None:
        """Switches off the output of every unit of the chain (found as
        ``units()`` finds them) and reads each back; raises ``SafeStopError``
        naming every unit still on. The panel's "All Outputs Off"."""
        still_on = [(found.unit, why) for found in self.units() if (why := self._switch_off(found.unit)) is not None]
        if still_on:
            raise SafeStopError(still_on)

    def _switch_off(self, number: int) -> Optional[str]:
        """Switches unit ``number``'s output off and reads it back: None
        when it reads off, else why not ("-221 Settings conflict")."""
        unit = Unit(self, number)
        unit._setting("KORVATEP_OutState", False, check=False)
        errors = self.errors()
        if not unit.output:
            return None
        return "; ".join(f"{code} {text}" for code, text in errors) if errors else "it still reads on"

    def _lock(self) -> bool:
        """Takes the session's exclusive VISA lock, waiting at most the
        time-out for another holder; False where the session has no locks."""
        try:
            self._driver.viLock(self._handle(), _VI_EXCLUSIVE_LOCK, max(1, math.ceil(self.timeout * 1000)), None,
                                None)
        except KorvatepError as error:
            if error.status == _VI_ERROR_NSUP_OPER:
                return False
            raise
        return True

    def _unlock(self) -> None:
        try:
            self._driver.viUnlock(self._handle())
        except (KorvatepError, ValueError):
            pass  # a closed or lost session holds no lock

    def errors(self) -> list[tuple[int, str]]:
        """Reads the error queue (one for the whole chain) until it is empty:
        ``[(-222, "Data out of range"), ...]``."""
        entries = []
        for _ in range(_LONGEST_ERROR_QUEUE):
            code, message = ViInt32(0), ctypes.create_string_buffer(_TEXT_ROOM)
            self._driver.KORVATEP_errorQuery(self._handle(), ctypes.byref(code), message)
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
        return _library.status_text(self._driver, self._session or 0, status)

    def _handle(self) -> int:
        if self._session is None:
            raise ValueError("the supply's session is closed")
        return self._session


class UnitIdentity(tuple):
    """A unit found in the chain: ``unit``, ``identity``, ``model``, ``serial``."""

    def __new__(cls, unit: int, identity: str, model: str, serial: str) -> "UnitIdentity":
        return super().__new__(cls, (unit, identity, model, serial))

    unit = property(lambda self: self[0])
    identity = property(lambda self: self[1])
    model = property(lambda self: self[2])
    serial = property(lambda self: self[3])

    def __repr__(self) -> str:
        return f"UnitIdentity(unit={self.unit}, model={self.model!r}, serial={self.serial!r})"


class UnitList(list):
    """The units a scan found; ``earlier_errors`` the entries the queue held before."""
    earlier_errors: list[tuple[int, str]] = []


def list_resources(query: str = "?*") -> list[str]:
    """The resources our VISA library finds (``viFindRsrc``): serial ports,
    GPIB boards. A LAN socket cannot be found by looking."""
    if not isinstance(query, str):
        raise TypeError(f"query must be a str, not {type(query).__name__}")
    library = _library.driver()
    manager = ViSession(0)
    library.viOpenDefaultRM(ctypes.byref(manager))
    found: list[str] = []
    try:
        find_list, count = ctypes.c_uint32(0), ctypes.c_uint32(0)
        name = ctypes.create_string_buffer(_TEXT_ROOM)
        try:
            library.viFindRsrc(manager.value, query.encode(), ctypes.byref(find_list), ctypes.byref(count), name)
        except KorvatepError:
            return found  # nothing matches
        for index in range(count.value):
            if index:
                library.viFindNext(find_list.value, name)
            found.append(name.value.decode("ascii", errors="replace"))
        library.viClose(find_list.value)
    finally:
        library.viClose(manager.value)
    return found
