"""Balmique programmable DC supplies from Python, through the KORVATEP driver
(``libkorvatep.so``) on ctypes.

    from korvatep import Supply
    with Supply("TCPIP::127.0.0.1::5025::SOCKET", timeout=2.0) as supply:
        supply.voltage = 5.0
        supply.output = True
        print(supply.measured_voltage)
"""
from ._arguments import Quantity
from ._declarations import DECLARATIONS
from ._library import LibraryNotFound, driver, library_path
from .errors import Error, KorvatepError, SafeStopError, TripError, UnitError
from .profile import (ProfileError, ProfileRunner, ProfileStopped, Reading, Step, SweepStopped, parse_profile,
                      read_profile, sweep_steps)
from .registers import PROTECTION_WORDS, Protection, StandardEvent, Status, StatusByte, protection_words
from .supply import Foldback, Supply, Trigger, Unit, UnitIdentity, clean_text, list_resources

__version__ = "1.0"

__all__ = [
    "DECLARATIONS", "Error", "Foldback", "KorvatepError", "LibraryNotFound", "PROTECTION_WORDS", "ProfileError",
    "ProfileRunner", "ProfileStopped", "Protection", "Quantity", "Reading", "SafeStopError", "StandardEvent", "Status", "StatusByte",
    "Step", "Supply", "SweepStopped", "Trigger", "TripError", "Unit", "UnitError", "UnitIdentity", "clean_text",
    "driver", "library_path", "list_resources", "parse_profile", "protection_words", "read_profile", "sweep_steps",
]
