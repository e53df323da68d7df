"""Profiles and sweeps from Python: the profile file format of the
command-line tool's ``korvatep run`` (see docs/cli.md), parsed here, and a
runner a script can drive step by step. Every run ends in a safe state: the
output is switched off at the end and on any stop (a trip, a refused value,
a lost link, a step's time limit, an exception or KeyboardInterrupt in the
script), unless ``leave_on``."""
from __future__ import annotations

import re
import time
from dataclasses import dataclass, field, replace
from datetime import datetime
from typing import Callable, Optional, Union

from ._arguments import Quantity, enum_argument, flag_argument, number_argument, seconds_argument
from .errors import Error, KorvatepError, SafeStopError, TripError, UnitError
from .registers import REGULATION, Protection, protection_words

_DECIMAL = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")
_STEP_NAMES = "unit, set, output, ramp, dwell, wait, log"


class ProfileError(Error, ValueError):
    """A profile line that is not a step: ``"charge.profile:4: unknown step wiat"``."""


@dataclass(frozen=True)
class Step:
    """One step of a profile; ``text`` is the line as written ("line 4: dwell 60"),
    ``unit`` the unit a ``unit N`` line before it named (0: the runner's own),
    ``number`` the step's (a profile) or the point's (a sweep), from 1."""
    kind: str  # set, output, ramp, dwell, wait, log
    text: str
    quantity: str = "volt"  # volt, curr, ovp
    value: float = 0.0  # set value, ramp target, wait threshold
    seconds: float = 0.0  # ramp duration, dwell time
    on: bool = False  # output
    below: bool = True  # wait: '<' or '>'
    limit: Optional[float] = None  # wait: seconds at most
    rows_while_waiting: bool = True
    unit: int = 0
    number: int = 0
    counted: str = "step"  # what ``number`` counts: "step", or "point" for a sweep


@dataclass(frozen=True)
class Reading:
    """One row of readings, the fields of the readings CSV."""
    time: datetime
    unit: int
    voltage: float
    current: float
    voltage_set: float
    current_set: float
    mode: str
    protection: list = field(default_factory=list)


class ProfileStopped(Error):
    """A profile or sweep stopped before its end: ``reason`` (trip, refused,
    lost link, time limit, interrupted), ``step`` (its number, from 1, as the
    message and the command-line tool count) and ``rows`` taken. The outputs
    were made safe first; the message says where and why."""

    def __init__(self, message: str, reason: str, step: int, rows: list) -> None:
        super().__init__(message)
        self.reason, self.step, self.rows = reason, step, rows


SweepStopped = ProfileStopped


def _number(words: list[str], index: int, what: str, where: str) -> float:
    if index >= len(words):
        raise ProfileError(f"{where}: missing {what}")
    if not _DECIMAL.fullmatch(words[index]):
        raise ProfileError(f"{where}: {what} is not a decimal number: {words[index]}")
    return float(words[index])


def _word(words: list[str], index: int, what: str, where: str) -> str:
    if index >= len(words):
        raise ProfileError(f"{where}: missing {what}")
    return words[index]


def _quantity(words: list[str], index: int, where: str, ovp: bool) -> str:
    allowed = ("volt", "curr", "ovp") if ovp else ("volt", "curr")
    word = _word(words, index, "volt or curr", where)
    if word not in allowed:
        raise ProfileError(f"{where}: expected {', '.join(allowed[:-1])} or {allowed[-1]}, not {word}")
    return word


def _unit(words: list[str], where: str) -> int:
    word = _word(words, 1, "unit address", where)
    if not re.fullmatch(r"0*([1-9]|[12]\d|3[01])", word):
        raise ProfileError(f"{where}: unit must be 1 to 31, not {word}")
    return int(word)


def _parse_line(words: list[str], where: str, text: str) -> tuple[Step, int]:
    keyword = words[0]
    if keyword == "set":
        return Step("set", text, _quantity(words, 1, where, True), _number(words, 2, "value", where)), 3
    if keyword == "output":
        if _word(words, 1, "on or off", where) not in ("on", "off"):
            raise ProfileError(f"{where}: expected on or off, not {words[1]}")
        return Step("output", text, on=words[1] == "on"), 2
    if keyword == "ramp":
        quantity = _quantity(words, 1, where, False)
        target = _number(words, 2, "target", where)
        seconds = _number(words, 3, "seconds", where)
        if seconds < 0:
            raise ProfileError(f"{where}: seconds must not be negative")
        return Step("ramp", text, quantity, target, seconds), 4
    if keyword == "dwell":
        seconds = _number(words, 1, "seconds", where)
        if seconds < 0:
            raise ProfileError(f"{where}: seconds must not be negative")
        return Step("dwell", text, seconds=seconds), 2
    if keyword == "wait":
        quantity = _quantity(words, 1, where, False)
        if _word(words, 2, "< or >", where) not in ("<", ">"):
            raise ProfileError(f"{where}: expected < or >, not {words[2]}")
        threshold = _number(words, 3, "threshold", where)
        limit = None
        if len(words) > 4:
            if words[4] != "limit":
                raise ProfileError(f"{where}: expected limit SECONDS, not {words[4]}")
            limit = _number(words, 5, "limit", where)
            if limit < 0:
                raise ProfileError(f"{where}: limit must not be negative")
            return Step("wait", text, quantity, threshold, below=words[2] == "<", limit=limit), 6
        return Step("wait", text, quantity, threshold, below=words[2] == "<"), 4
    if keyword == "log":
        return Step("log", text), 1
    raise ProfileError(f"{where}: unknown step {keyword} ({_STEP_NAMES})")


def parse_profile(text: str, name: str = "profile") -> list[Step]:
    """The steps of a profile text; raises ``ProfileError`` naming the line."""
    if not isinstance(text, str):
        raise TypeError(f"text must be a str, not {type(text).__name__}")
    steps: list[Step] = []
    unit = 0
    for number, line in enumerate(text.splitlines(), start=1):
        content = line.split("#", 1)[0].replace("<", " < ").replace(">", " > ")
        words = content.split()
        if not words:
            continue
        where = f"{name}:{number}"
        if words[0] == "unit":
            unit, used = _unit(words, where), 2
        else:
            step, used = _parse_line(words, where, "line " + str(number) + ": " + " ".join(words))
        if used < len(words):
            raise ProfileError(f"{where}: unexpected {words[used]}")
        if words[0] != "unit":
            steps.append(replace(step, unit=unit, number=len(steps) + 1))
    if not steps:
        raise ProfileError(f"{name}: no steps")
    return steps


def read_profile(path: str) -> list[Step]:
    """The steps of a profile file; a file that cannot be read raises
    ``OSError`` with the system's reason."""
    with open(path, encoding="utf-8") as file:
        return parse_profile(file.read(), str(path))


def sweep_steps(quantity: Union[Quantity, str], start: float, stop: float, step: float,
                dwell: float = 1.0) -> list[Step]:
    """The steps of a sweep, as ``korvatep sweep`` builds them."""
    word = {"volt": "volt", "curr": "curr"}.get(quantity) or \
        {Quantity.VOLTAGE: "volt", Quantity.CURRENT: "curr"}[enum_argument("quantity", Quantity, quantity)]
    start, stop = number_argument("start", start), number_argument("stop", stop)
    step, dwell = number_argument("step", step), seconds_argument("dwell", dwell)
    if step <= 0:
        raise ValueError(f"step must be above 0, not {step}")
    count = int(abs(stop - start) / step + 1e-9)
    if count + 1 > 100000:
        raise ValueError("the sweep would take more than 100000 points: check step")
    signed = step if stop >= start else -step
    values = [start + i * signed for i in range(count + 1)]
    if abs(values[-1] - stop) > 1e-9 * max(1.0, abs(stop)):
        values.append(stop)
    values[-1] = stop
    steps = []
    for index, value in enumerate(values, start=1):
        point = {"number": index, "counted": "point"}
        steps.append(Step("set", f"set {word} {_number_text(value)}", word, value, **point))
        if index == 1:
            steps.append(Step("output", "output on", on=True, **point))
        steps.append(Step("dwell", f"dwell {_number_text(dwell)}", seconds=dwell, rows_while_waiting=False, **point))
        steps.append(Step("log", "log", **point))
    return steps


def _number_text(value: float) -> str:
    """A number for messages at the precision it was given, as the
    command-line tool prints it (3 * 0.1 as 0.3)."""
    return f"{value:.12g}"


class ProfileRunner:
    """Runs steps on one unit, or on several: each step on the unit its
    ``unit N`` line named, the others on ``unit``. ``step()`` runs the next
    step and returns False once all have run; ``run()`` runs them all;
    ``stop()`` makes the outputs safe (done by both on any stop and at the
    end): every output of the run switched off, the last switched on first,
    and read back; one that stays on raises ``SafeStopError``. Rows of each
    unit of the run are kept in ``rows`` and handed to ``on_row`` as they
    are taken. With ``lock`` the session's exclusive VISA lock is held from
    the first step to the safe stop, where the session supports locks.
    Waits are kept on ``clock`` (monotonic): a slow link does not stretch
    them, and a row still being read when a wait is up is left unfinished."""

    def __init__(self, unit: object, steps: list[Step], *, interval: float = 1.0, time_scale: float = 1.0,
                 leave_on: bool = False, on_row: Optional[Callable[[Reading], None]] = None,
                 sleep: Callable[[float], None] = time.sleep, clock: Callable[[], float] = time.monotonic,
                 lock: bool = True) -> None:
        # Any Unit or Supply (whose own sweep() makes a runner: the module
        # does not import the supply's).
        if not callable(getattr(unit, "require_no_trip", None)):
            raise TypeError(f"unit must be a Supply or Unit, not {type(unit).__name__}")
        self.unit, self.steps = unit, list(steps)
        self.interval = seconds_argument("interval", interval)
        self.time_scale = seconds_argument("time_scale", time_scale)
        if self.interval == 0 or self.time_scale == 0:
            raise ValueError("interval and time_scale must be above 0")
        self.leave_on = flag_argument("leave_on", leave_on)
        self.lock = flag_argument("lock", lock)
        self.on_row, self._sleep, self._clock = on_row, sleep, clock
        self.rows: list[Reading] = []
        self.index = 0
        self._units: Optional[dict[int, object]] = None  # number -> Unit, in the order of their first step
        self._on: list[int] = []  # units whose output is on, in the order they were switched on
        self._locked = False
        self._finished = False

    @property
    def done(self) -> bool:
        return self._finished

    def run(self) -> list[Reading]:
        """Runs every remaining step, then makes the outputs safe."""
        while self.step():
            pass
        return self.rows

    def step(self) -> bool:
        """Runs the next step; False when none is left (the outputs then made
        safe). A stop raises ``ProfileStopped`` after making them safe, or
        ``SafeStopError`` when an output stays on."""
        if self._finished:
            return False
        if self.index >= len(self.steps):
            self.stop()
            return False
        current = self.steps[self.index]
        if self._units is None:
            self._start()
        try:
            self._run(current)
        except BaseException as error:
            reason, why = self._reason(error)
            lost = reason == "lost link"
            safe, still_on = self._make_safe(lost)
            number = current.number or self.index + 1
            message = f"stopped at {current.counted} {number} ({current.text}): {why}; {safe}"
            if still_on:
                raise SafeStopError(still_on, message) from error
            if isinstance(error, (Error, KeyboardInterrupt)):
                raise ProfileStopped(message, reason, number, self.rows) from error
            raise
        self.index += 1
        return True

    def stop(self) -> str:
        """Switches every output of the run off unless ``leave_on``, each
        read back; says what it did, or raises ``SafeStopError``."""
        safe, still_on = self._make_safe(False)
        if still_on:
            raise SafeStopError(still_on, safe)
        return safe

    def _start(self) -> None:
        """The run's units, each present; an output already on counts as
        switched on before the run. Then the lock."""
        supply = self.unit._supply
        if self.lock:
            self._locked = supply._lock()
        try:
            numbers = list(dict.fromkeys(step.unit or self.unit.number for step in self.steps))
            units = {number: self.unit if number == self.unit.number else supply.unit(number) for number in numbers}
            self._on = [number for number, unit in units.items() if unit.output]
        except BaseException:
            self._unlock()
            raise
        self._units = units

    def _unlock(self) -> None:
        if self._locked:
            self._locked = False
            self.unit._supply._unlock()

    def _make_safe(self, link_lost: bool) -> tuple[str, list[tuple[int, str]]]:
        """The outputs switched off in the reverse of the order they were
        switched on, then the others, each read back, on a fresh session once
        the link was lost: the words, and the units still on with why."""
        self._finished = True
        units = self._units or {self.unit.number: self.unit}
        order = list(reversed(self._on)) + [number for number in units if number not in self._on]
        if self.leave_on:
            self._unlock()
            return ("outputs left as they were" if len(order) > 1 else "output left as it was") + " (leave_on)", []
        supply, fresh = self.unit._supply, None
        still_on: list[tuple[int, str]] = []
        for number in order:
            why = None
            if not link_lost:
                try:
                    why = supply._switch_off(number)
                except KorvatepError:
                    link_lost = True
            if link_lost:
                try:
                    if fresh is None:
                        self._unlock()  # the lost session's lock would hold the fresh one off
                        fresh = type(supply)(supply.resource, timeout=supply.timeout)
                    why = fresh._switch_off(number)
                except (KorvatepError, UnitError) as error:
                    still_on.append((number, f"cannot read it back: {error}"))
                    continue
            if why is not None:
                still_on.append((number, why))
        if fresh is not None:
            fresh.close()
        self._unlock()
        if still_on:
            return SafeStopError.words(still_on), still_on
        if len(order) == 1:
            return "output switched off", []
        listed = ", ".join(str(number) for number in order[:-1]) + f" then {order[-1]}"
        return f"outputs switched off, unit {listed}", []

    @staticmethod
    def _reason(error: BaseException) -> tuple[str, str]:
        if isinstance(error, KeyboardInterrupt):
            return "interrupted", "interrupted"
        if isinstance(error, _TimeLimit):
            return "time limit", str(error)
        if isinstance(error, TripError):
            return "trip", str(error)
        if isinstance(error, UnitError):
            return "refused", str(error)
        if isinstance(error, KorvatepError):
            return "lost link", str(error)
        return "error", f"{type(error).__name__}: {error}"

    def _scaled(self, seconds: float) -> float:
        return seconds * self.time_scale

    def _unit_words(self, number: int) -> str:
        """"unit 2: " in a run of several units, nothing in a run of one."""
        return f"unit {number}: " if self._units and len(self._units) > 1 else ""

    def _run(self, step: Step) -> None:
        unit = self._units[step.unit or self.unit.number]
        setters = {"volt": unit.set_voltage, "curr": unit.set_current, "ovp": unit.set_ovp}
        if step.kind == "set":
            setters[step.quantity](step.value)
            self._settled(unit, "after the setting")
        elif step.kind == "output":
            unit._setting("KORVATEP_OutState", step.on, check=True)
            self._on = [number for number in self._on if number != unit.number] + ([unit.number] if step.on else [])
            self._settled(unit, "when the output was switched on")
        elif step.kind == "ramp":
            quantity = Quantity.VOLTAGE if step.quantity == "volt" else Quantity.CURRENT
            unit.ramp(quantity, step.value, self._scaled(step.seconds))
            self._settled(unit, "when the ramp started")
            self._watch(self._clock() + self._scaled(step.seconds), step.rows_while_waiting, None)
        elif step.kind == "dwell":
            self._watch(self._clock() + self._scaled(step.seconds), step.rows_while_waiting, None)
        elif step.kind == "wait":
            def crossed(row: Reading) -> bool:
                value = row.voltage if step.quantity == "volt" else row.current
                return row.unit == unit.number and (value < step.value if step.below else value > step.value)
            deadline = float("inf") if step.limit is None else self._clock() + self._scaled(step.limit)
            if not self._watch(deadline, True, crossed):
                name = "voltage" if step.quantity == "volt" else "current"
                raise _TimeLimit(f"the {name} did not cross {_number_text(step.value)} within the limit of "
                                 f"{_number_text(self._scaled(step.limit or 0))} s")
        elif step.kind == "log":
            self._round(float("inf"))

    def _on_unit(self, trip: TripError, number: int) -> TripError:
        """The trip's message naming its unit in a run of several."""
        trip.args = (self._unit_words(number) + str(trip),)
        return trip

    def _settled(self, unit, when: str) -> None:
        if unit.number in self._on:
            try:
                unit.require_no_trip(when)
            except TripError as trip:
                raise self._on_unit(trip, unit.number)

    def _take(self, unit, deadline: float) -> Optional[Reading]:
        """A row of the unit; None when the deadline passed before it was whole."""
        values = []
        for read in (lambda: Protection(unit._register("KORVATEP_ProtCondQuery")), lambda: unit.output,
                     lambda: unit.measured_voltage, lambda: unit.measured_current, lambda: unit.voltage,
                     lambda: unit.current):
            if self._clock() >= deadline:
                return None
            values.append(read())
        condition, output, voltage, current, voltage_set, current_set = values
        mode = "OFF" if not output else "CV" if condition & Protection.CONSTANT_VOLTAGE else \
            "CC" if condition & Protection.CONSTANT_CURRENT else ""
        row = Reading(datetime.now().astimezone(), unit.number, voltage, current, voltage_set, current_set, mode,
                      protection_words(condition & ~REGULATION))
        unit._supply.check_errors()
        return row

    def _round(self, deadline: float) -> Optional[list[Reading]]:
        """A row of each unit of the run, kept together; None when the
        deadline passed first. A trip on a unit meant to be on ends it."""
        taken = []
        for unit in self._units.values():
            row = self._take(unit, deadline)
            if row is None:
                return None
            taken.append(row)
        for row in taken:
            self.rows.append(row)
            if self.on_row:
                self.on_row(row)
        for row in taken:
            if row.unit in self._on and (row.protection or row.mode == "OFF"):
                raise self._on_unit(TripError(Protection(0), row.protection), row.unit)
        return taken

    def _watch(self, deadline: float, rows: bool, done: Optional[Callable[[Reading], bool]]) -> bool:
        """Rows every interval until the deadline (False) or until ``done``
        holds for one (True); slots missed while a slow row was read are
        skipped."""
        next_time = self._clock()
        while True:
            if rows or done:
                taken = self._round(deadline)
                if taken is None:
                    return False
                if done and any(done(row) for row in taken):
                    return True
            next_time = max(next_time + self.interval, self._clock())
            self._sleep(max(0.0, min(next_time, deadline) - self._clock()))
            if self._clock() >= deadline:
                return False


class _TimeLimit(Error):
    """A wait step passed its limit."""
