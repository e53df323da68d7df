"""Each installed library exports exactly the calls its public header
declares: nothing internal, no test seam."""
from __future__ import annotations

import os
import re
from pathlib import Path

import pytest
from conftest import libdir, run

SOURCE = Path(os.environ.get("KORVATEP_SOURCE_DIR", Path(__file__).resolve().parents[2]))
# A declaration starts a line: "[EXPORT_MACRO] type name(" ...
DECLARATION = re.compile(r"^(?!typedef|using|constexpr|struct|class|extern|#)[A-Za-z_][\w \t*&:]*?\b(\w+)\s*\(",
                         re.MULTILINE)

# library (under the library directory): its public headers
LIBRARIES = {
    "libkorvatep.so.1": ["driver/KORVATEP.h"],
    "libkorvatep-visa.so.1": ["platform/visa/include/visa.h"],
    "korvatep/libuimessage.so": ["platform/ui/message/include/uimessage.h"],
    "korvatep/libqarnel-ui.so": ["platform/ui/include/*.h"],
}


def declared(patterns: list[str]) -> set[str]:
    names = set()
    for header in (path for pattern in patterns for path in SOURCE.glob(pattern)):
        text = re.sub(r"//[^\n]*|/\*.*?\*/", "", header.read_text(), flags=re.DOTALL)
        names |= set(DECLARATION.findall(text))
    return names


def exported(library: Path) -> set[str]:
    """Names of the defined dynamic symbols; a C++ function's without its parameters."""
    lines = run(["nm", "-D", "--defined-only", "--demangle", library]).stdout.splitlines()
    return {line.split(None, 2)[2].split("(")[0] for line in lines}


@pytest.mark.parametrize("library", LIBRARIES)
def test_library_exports_its_public_calls_only(installed, library):
    path = libdir(installed) / library
    if not path.exists() and library.startswith("korvatep/"):
        pytest.skip(f"{library} is not built")
    public = declared(LIBRARIES[library])
    assert public, f"no declarations found in {LIBRARIES[library]}"
    symbols = exported(path)
    assert symbols == public, f"exported but not public: {sorted(symbols - public)}; " \
                              f"public but not exported: {sorted(public - symbols)}"


def test_chart_module_exports_its_entry_point_only(installed):
    """The chart's module lies beside the private UI libraries, where the
    installed panel looks for it, and shows nothing but its entry point."""
    path = libdir(installed) / "korvatep" / "libqarnel-chart.so"
    if not (libdir(installed) / "korvatep" / "libqarnel-ui.so").exists():
        pytest.skip("the front panel is not built")
    assert exported(path) == {"qarnel_chart_plot_create"}
