"""The C and ctypes examples of docs/driver.md run as written: the C program
built by the documented commands against the installed driver and against
the build tree, the Python one loading the installed library by its name."""
from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest
from conftest import InstalledSimulator, libdir, run
from korvatep_sim import program

SOURCE = Path(os.environ.get("KORVATEP_SOURCE_DIR", Path(__file__).resolve().parents[2]))
GUIDE = (SOURCE / "docs" / "driver.md").read_text()

pytestmark = pytest.mark.skipif(bool(os.environ.get("KORVATEP_CONSUMER_FLAGS")),
                                reason="the documented commands build without sanitizers")


def block(language: str, index: int) -> str:
    return re.findall(rf"```{language}\n(.*?)```", GUIDE, re.S)[index]


@pytest.fixture
def simulator(installed, monkeypatch):
    started = InstalledSimulator(installed, monkeypatch)
    yield started
    started.stop()


def with_port(text: str, simulator) -> str:
    assert "127.0.0.1::5025" in text
    return text.replace("127.0.0.1::5025", f"127.0.0.1::{simulator.port}")


def expect_measured(supply: Path, library_path: str = "") -> None:
    ran = run([supply], env=dict(os.environ, LD_LIBRARY_PATH=library_path))
    # The unit's words for its queue entry, as a person reads them: no closing quote
    assert re.fullmatch(r"set 12\.500 V, measured \d+\.\d{3} V \(status \d+\); error queue: 0 No error\n",
                        ran.stdout), ran.stdout


def test_c_example_builds_on_the_installed_driver(installed, simulator, tmp_path):
    (tmp_path / "supply.c").write_text(with_port(block("c", 0), simulator))
    command = block("sh", 0).splitlines()[0]
    run(["sh", "-c", command], cwd=tmp_path,
        env=dict(os.environ, PKG_CONFIG_PATH=str(libdir(installed) / "pkgconfig")))
    expect_measured(tmp_path / "supply", str(libdir(installed)))


def test_c_example_builds_in_the_build_tree(installed, simulator, tmp_path):
    """From a directory laid out as the project directory is: its sources and build/release."""
    (tmp_path / "supply.c").write_text(with_port(block("c", 0), simulator))
    for name in ("driver", "platform"):
        (tmp_path / name).symlink_to(SOURCE / name)
    (tmp_path / "build").mkdir()
    (tmp_path / "build" / "release").symlink_to(program("KORVATEP_BUILD_DIR"))
    run(["sh", "-c", block("sh", 1).strip()], cwd=tmp_path)
    expect_measured(tmp_path / "supply")  # through the rpath the command gave


def test_ctypes_example_loads_the_installed_driver(installed, simulator, tmp_path):
    script = tmp_path / "example.py"
    script.write_text(with_port(block("python", 0), simulator))
    ran = run([sys.executable, script], cwd=tmp_path,
              env=dict(os.environ, LD_LIBRARY_PATH=str(libdir(installed))))
    assert ran.stdout.startswith("Balmique, "), ran.stdout
