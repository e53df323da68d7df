"""Balmique programmable DC supplies from Python, through the KORVATEP driver
(``libkorvatep.so``) on ctypes.

    from korvatep import Supply
    with Supply("TCPIP::127.0.0.1::5025::SOCKET") as supply:
        supply.set_voltage(5.0)
        supply.output = True
        print(supply.measure_voltage())
"""
from ._declarations import DECLARATIONS
from ._library import LibraryNotFound, driver, library_path
from .errors import Error, KorvatepError, UnitError
from .registers import Protection, StandardEvent, Status, StatusByte
from .supply import Foldback, Quantity, Supply, Trigger, Unit, clean_text

__version__ = "1.0"

__all__ = [
    "DECLARATIONS", "Error", "Foldback", "KorvatepError", "LibraryNotFound", "Protection", "Quantity",
    "StandardEvent", "Status", "StatusByte", "Supply", "Trigger", "Unit", "UnitError", "clean_text",
    "driver", "library_path",
]
