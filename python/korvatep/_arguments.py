"""The checks every argument passes before anything is sent: a wrong type
raises ``TypeError`` and a wrong value ``ValueError``, each naming the
argument. Shared by the unit's operations and the profile runner."""
from __future__ import annotations

import enum
import math
import numbers

ADDRESSES = range(1, 32)


class Quantity(str, enum.Enum):
    """The setpoint a ramp moves."""
    VOLTAGE = "voltage"
    CURRENT = "current"


def number_argument(name: str, value: object) -> float:
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    result = float(value)
    if not math.isfinite(result):
        raise ValueError(f"{name} must be a finite number, not {result}")
    return result


def seconds_argument(name: str, value: object) -> float:
    result = number_argument(name, value)
    if result < 0:
        raise ValueError(f"{name} must not be negative, not {result}")
    return result


def flag_argument(name: str, value: object) -> bool:
    if not isinstance(value, bool):
        raise TypeError(f"{name} must be True or False, not {type(value).__name__}")
    return value


def unit_argument(name: str, value: object) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be a unit number (int), not {type(value).__name__}")
    if value not in ADDRESSES:
        raise ValueError(f"{name} {value} is outside 1 to 31")
    return value


def enum_argument(name: str, kind: type, value: object):
    try:
        return kind(value)
    except ValueError:
        choices = ", ".join(repr(member.value) for member in kind)
        raise ValueError(f"{name} must be one of {choices}, not {value!r}") from None


def pair_argument(name: str, values: object, count: int) -> tuple:
    if not isinstance(values, (tuple, list)) or len(values) != count:
        raise TypeError(f"{name} must be a tuple of {count} numbers")
    return tuple(values)
