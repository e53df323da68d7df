"""The supply's status registers as flags, and the set of them ``status()``
returns."""
from __future__ import annotations

import enum
from dataclasses import dataclass


class StatusByte(enum.IntFlag):
    """The status byte and the service request enable register."""
    PROTECTION_EVENT = 0x02
    ERROR_QUEUE = 0x04
    MESSAGE_AVAILABLE = 0x10
    EVENT_STATUS = 0x20
    REQUEST_SERVICE = 0x40


class StandardEvent(enum.IntFlag):
    """The standard event status register and its enable register."""
    OPERATION_COMPLETE = 0x01
    QUERY_ERROR = 0x04
    DEVICE_ERROR = 0x08
    EXECUTION_ERROR = 0x10
    COMMAND_ERROR = 0x20
    POWER_ON = 0x80


class Protection(enum.IntFlag):
    """The protection condition, event and enable registers."""
    CONSTANT_VOLTAGE = 0x01
    CONSTANT_CURRENT = 0x02
    HARDWARE_FAULT = 0x04
    OVER_VOLTAGE = 0x08
    OVER_TEMPERATURE = 0x10
    EXTERNAL_SHUTDOWN = 0x20
    FOLDBACK = 0x40
    PROGRAMMING_ERROR = 0x80


#: The condition bits that tell the regulation mode, not a tripped protection.
REGULATION = Protection.CONSTANT_VOLTAGE | Protection.CONSTANT_CURRENT

#: The short words of the protection bits, as the command-line tool, the
#: panel and the readings CSV write them (a test holds them to
#: platform/readings/register_words.h and its table).
PROTECTION_WORDS: dict[Protection, str] = {
    Protection.CONSTANT_VOLTAGE: "CV",
    Protection.CONSTANT_CURRENT: "CC",
    Protection.HARDWARE_FAULT: "FAULT",
    Protection.OVER_VOLTAGE: "OVP",
    Protection.OVER_TEMPERATURE: "OTP",
    Protection.EXTERNAL_SHUTDOWN: "SHUTDOWN",
    Protection.FOLDBACK: "FOLD",
    Protection.PROGRAMMING_ERROR: "PROGERR",
}


def protection_words(flags: Protection) -> list[str]:
    """The words of the set bits, lowest bit first: ``["OVP", "FOLD"]``."""
    return [word for bit, word in PROTECTION_WORDS.items() if bit in flags]


@dataclass(frozen=True)
class Status:
    """One reading of the unit's registers. Reading the event registers
    (``standard_event``, ``protection_event``) empties them on the unit."""
    status_byte: StatusByte
    standard_event: StandardEvent
    protection_condition: Protection
    protection_event: Protection

    @property
    def tripped(self) -> Protection:
        """The protections that have tripped (the condition without CV/CC)."""
        return self.protection_condition & ~REGULATION
