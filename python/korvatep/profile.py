"""Profiles and sweeps from Python: the profile file format of the
command-line tool's ``korvatep run`` (see docs/cli.md), parsed here, and a
runner a script can drive step by step. Every run ends in a safe state: the
output is switched off at the end and on any stop (a trip, a refused value,
a lost link, a step's time limit, an exception or KeyboardInterrupt in the
script), unless ``leave_on``."""
from __future__ import annotations

import re
import time
from dataclasses import dataclass, field
from datetime import datetime
from typing import Callable, Optional, Union

from ._arguments import Quantity, enum_argument, flag_argument, number_argument, seconds_argument
from .errors import Error, KorvatepError, TripError, UnitError
from .registers import REGULATION, Protection, protection_words

_DECIMAL = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")
_STEP_NAMES = "set, output, ramp, dwell, wait, log"


class ProfileError(Error, ValueError):
    """A profile line that is not a step: ``"charge.profile:4: unknown step wiat"``."""


@dataclass(frozen=True)
class Step:
    """One step of a profile; ``text`` is the line as written ("line 4: dwell 60")."""
    kind: str  # set, output, ramp, dwell, wait, log
    text: str
    quantity: str = "volt"  # volt, curr, ovp
    value: float = 0.0  # set value, ramp target, wait threshold
    seconds: float = 0.0  # ramp duration, dwell time
    on: bool = False  # output
    below: bool = True  # wait: '<' or '>'
    limit: Optional[float] = None  # wait: seconds at most
    rows_while_waiting: bool = True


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
    lost link, time limit, interrupted), ``step`` (index) and ``rows`` taken.
    The output was made safe first; the message says where and why."""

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


def _quantity(words: list[str], index: int, where: str, ovp: bool) -> str:
    allowed = ("volt", "curr", "ovp") if ovp else ("volt", "curr")
    word = words[index] if index < len(words) else ""
    if word not in allowed:
        raise ProfileError(f"{where}: expected {', '.join(allowed[:-1])} or {allowed[-1]}, not {word or 'nothing'}")
    return word


def _parse_line(words: list[str], where: str, text: str) -> tuple[Step, int]:
    keyword = words[0]
    if keyword == "set":
        return Step("set", text, _quantity(words, 1, where, True), _number(words, 2, "value", where)), 3
    if keyword == "output":
        if len(words) < 2 or words[1] not in ("on", "off"):
            raise ProfileError(f"{where}: expected on or off, not {words[1] if len(words) > 1 else 'nothing'}")
        return Step("output", text, on=words[1] == "on"), 2
    if keyword == "ramp":
        quantity = _quantity(words, 1, where, False)
        seconds = _number(words, 3, "seconds", where)
        if seconds < 0:
            raise ProfileError(f"{where}: seconds must not be negative")
        return Step("ramp", text, quantity, _number(words, 2, "target", where), seconds), 4
    if keyword == "dwell":
        seconds = _number(words, 1, "seconds", where)
        if seconds < 0:
            raise ProfileError(f"{where}: seconds must not be negative")
        return Step("dwell", text, seconds=seconds), 2
    if keyword == "wait":
        quantity = _quantity(words, 1, where, False)
        if len(words) < 3 or words[2] not in ("<", ">"):
            raise ProfileError(f"{where}: expected < or >, not {words[2] if len(words) > 2 else 'nothing'}")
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
    steps = []
    for number, line in enumerate(text.splitlines(), start=1):
        content = line.split("#", 1)[0].replace("<", " < ").replace(">", " > ")
        words = content.split()
        if not words:
            continue
        where = f"{name}:{number}"
        step, used = _parse_line(words, where, "line " + str(number) + ": " + " ".join(words))
        if used < len(words):
            raise ProfileError(f"{where}: unexpected {words[used]}")
        steps.append(step)
    if not steps:
        raise ProfileError(f"{name}: no steps")
    return steps


def read_profile(path: str) -> list[Step]:
    """The steps of a profile file."""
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
        point = f"point {index}: "
        steps.append(Step("set", f"{point}set {word} {value:g}", word, value))
        if index == 1:
            steps.append(Step("output", f"{point}output on", on=True))
        steps.append(Step("dwell", f"{point}dwell {dwell:g}", seconds=dwell, rows_while_waiting=False))
        steps.append(Step("log", f"{point}log"))
    return steps


class ProfileRunner:
    """Runs steps on one unit. ``step()`` runs the next step and returns
    False once all have run; ``run()`` runs them all; ``stop()`` makes the
    output safe (done by both on any stop and at the end). Rows are kept in
    ``rows`` and handed to ``on_row`` as they are taken."""

    def __init__(self, unit: object, steps: list[Step], *, interval: float = 1.0, time_scale: float = 1.0,
                 leave_on: bool = False, on_row: Optional[Callable[[Reading], None]] = None,
                 sleep: Callable[[float], None] = time.sleep, clock: Callable[[], float] = time.monotonic) -> None:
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
        self.on_row, self._sleep, self._clock = on_row, sleep, clock
        self.rows: list[Reading] = []
        self.index = 0
        self._output_on: Optional[bool] = None
        self._finished = False

    @property
    def done(self) -> bool:
        return self._finished

    def run(self) -> list[Reading]:
        """Runs every remaining step, then makes the output safe."""
        while self.step():
            pass
        return self.rows

    def step(self) -> bool:
        """Runs the next step; False when none is left (the output then made
        safe). A stop raises ``ProfileStopped`` after making it safe."""
        if self._finished:
            return False
        if self.index >= len(self.steps):
            self.stop()
            return False
        current = self.steps[self.index]
        try:
            if self._output_on is None:
                self._output_on = self.unit.output
            self._run(current)
        except BaseException as error:
            reason, why = self._reason(error)
            safe = self.stop()
            message = f"stopped at step {self.index + 1} ({current.text}): {why}; {safe}"
            if isinstance(error, Error) or isinstance(error, KeyboardInterrupt):
                raise ProfileStopped(message, reason, self.index, self.rows) from error
            raise
        self.index += 1
        return True

    def stop(self) -> str:
        """Switches the output off unless ``leave_on``; says what it did."""
        self._finished = True
        if self.leave_on:
            return "output left as it was (leave_on)"
        try:
            self.unit._setting("KORVATEP_OutState", False, check=False)
            return "output switched off"
        except (KorvatepError, ValueError) as error:
            return f"could not switch the output off: {error}"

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

    def _run(self, step: Step) -> None:
        unit = self.unit
        setters = {"volt": unit.set_voltage, "curr": unit.set_current, "ovp": unit.set_ovp}
        if step.kind == "set":
            setters[step.quantity](step.value)
            self._settled("after the setting")
        elif step.kind == "output":
            unit._setting("KORVATEP_OutState", step.on, check=True)
            self._output_on = step.on
            self._settled("when the output was switched on")
        elif step.kind == "ramp":
            quantity = Quantity.VOLTAGE if step.quantity == "volt" else Quantity.CURRENT
            unit.ramp(quantity, step.value, self._scaled(step.seconds))
            self._settled("when the ramp started")
            self._watch(self._clock() + self._scaled(step.seconds), step.rows_while_waiting, None)
        elif step.kind == "dwell":
            self._watch(self._clock() + self._scaled(step.seconds), step.rows_while_waiting, None)
        elif step.kind == "wait":
            def crossed(row: Reading) -> bool:
                value = row.voltage if step.quantity == "volt" else row.current
                return value < step.value if step.below else value > step.value
            deadline = float("inf") if step.limit is None else self._clock() + self._scaled(step.limit)
            if not self._watch(deadline, True, crossed):
                name = "voltage" if step.quantity == "volt" else "current"
                raise _TimeLimit(f"the {name} did not cross {step.value:g} within the limit of "
                                 f"{self._scaled(step.limit or 0):g} s")
        elif step.kind == "log":
            self._take()

    def _settled(self, when: str) -> None:
        if self._output_on:
            self.unit.require_no_trip(when)

    def _take(self) -> Reading:
        unit = self.unit
        condition = Protection(unit._register("KORVATEP_ProtCondQuery"))
        output = unit.output
        mode = "OFF" if not output else "CV" if condition & Protection.CONSTANT_VOLTAGE else \
            "CC" if condition & Protection.CONSTANT_CURRENT else ""
        row = Reading(datetime.now().astimezone(), unit.number, unit.measured_voltage, unit.measured_current,
                      unit.voltage, unit.current, mode, protection_words(condition & ~REGULATION))
        unit._supply.check_errors()
        self.rows.append(row)
        if self.on_row:
            self.on_row(row)
        return row

    def _watch(self, deadline: float, rows: bool, done: Optional[Callable[[Reading], bool]]) -> bool:
        next_time = self._clock()
        while True:
            if rows or done:
                row = self._take() if rows else None
                if row is not None and self._output_on:
                    if row.protection or row.mode == "OFF":
                        raise TripError(Protection(0), row.protection)
                if done and row is not None and done(row):
                    return True
            next_time += self.interval
            if next_time >= deadline:
                self._sleep(max(0.0, deadline - self._clock()))
                return False
            self._sleep(max(0.0, next_time - self._clock()))


class _TimeLimit(Error):
    """A wait step passed its limit."""
