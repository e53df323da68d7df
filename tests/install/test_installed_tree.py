"""An installed tree works by itself, wherever it is: C programs build on it
through pkg-config and the CMake package and drive its simulator, before and
after the tree is moved, and its front panel finds its panel files."""
from __future__ import annotations

import os
import subprocess
import sys
import time
from pathlib import Path

import pytest
from conftest import (InstalledSimulator, bindir, build_with_cmake, build_with_pkg_config, libdir, pkg_config,
                      run, run_consumer)
from korvatep_sim import _lines, start_process

PANEL_SECONDS = 60  # QARNEL's start-up up to its first measurement, sanitizers included
BUILDS = {"cmake": build_with_cmake, "pkg-config": build_with_pkg_config}
# A moved tree's korvatep.pc still names the prefix it was installed into:
# pkg-config --define-prefix takes the prefix from where the file is.
MOVED_BUILDS = {"cmake": build_with_cmake,
                "pkg-config": lambda prefix, output: build_with_pkg_config(prefix, output, "--define-prefix")}


def elf_files(prefix: Path) -> list[Path]:
    return [path for path in prefix.rglob("*")
            if path.is_file() and not path.is_symlink() and path.read_bytes()[:4] == b"\x7fELF"]


def expect_supply_driven(lines: list[str]) -> None:
    assert len(lines) == 2 and lines[0].startswith("identity Balmique, "), lines
    assert lines[1] == "setpoint 12.500", lines


def test_binaries_find_each_other_relative_to_themselves(installed):
    binaries = elf_files(installed)
    names = {path.name for path in binaries}
    assert {"korvatep-sim", "libkorvatep.so.1.0", "libkorvatep-visa.so.1.0", "libuimessage.so"} <= names
    for binary in binaries:
        dynamic = run(["readelf", "-d", binary]).stdout
        for line in dynamic.splitlines():
            if "(RUNPATH)" in line or "(RPATH)" in line:
                entries = line.split("[", 1)[1].rstrip("]").split(":")
                assert all(entry.startswith("$ORIGIN") for entry in entries), f"{binary}: {line}"


def test_pkg_config_names_plain_paths_under_the_prefix(installed, moved):
    include = f"-I{installed / 'include' / 'korvatep'}"
    assert pkg_config(installed, "--cflags") == [include]
    assert pkg_config(installed, "--variable=prefix") == [str(installed)]
    assert pkg_config(moved, "--define-prefix", "--cflags") == [f"-I{moved / 'include' / 'korvatep'}"]
    assert pkg_config(moved, "--define-prefix", "--libs") == [f"-L{libdir(moved)}", "-lkorvatep"]


def test_driver_library_carries_its_version(installed):
    lib = libdir(installed)
    assert os.readlink(lib / "libkorvatep.so") == "libkorvatep.so.1"
    assert os.readlink(lib / "libkorvatep.so.1") == "libkorvatep.so.1.0"
    assert "Library soname: [libkorvatep.so.1]" in run(["readelf", "-d", lib / "libkorvatep.so.1"]).stdout
    assert "Library soname: [libkorvatep-visa.so.1]" in run(["readelf", "-d", lib / "libkorvatep-visa.so.1"]).stdout


@pytest.mark.parametrize("build", BUILDS)
def test_c_program_builds_on_the_installed_driver_and_drives_the_simulator(installed, tmp_path, monkeypatch, build):
    consumer = BUILDS[build](installed, tmp_path / "consumer")
    simulator = InstalledSimulator(installed, monkeypatch)
    try:
        expect_supply_driven(run_consumer(consumer, installed, simulator.tcp_resource))
    finally:
        simulator.stop()


@pytest.mark.parametrize("build", BUILDS)
def test_moved_tree_still_builds_and_runs_programs(moved, tmp_path, monkeypatch, build):
    consumer = MOVED_BUILDS[build](moved, tmp_path / "consumer")
    simulator = InstalledSimulator(moved, monkeypatch)
    try:
        expect_supply_driven(run_consumer(consumer, moved, simulator.tcp_resource))
    finally:
        simulator.stop()


@pytest.mark.skipif(os.environ.get("KORVATEP_WITH_PANEL") != "ON", reason="the front panel is not built")
def test_moved_front_panel_finds_its_panel_files(moved, tmp_path):
    """QARNEL, started from the moved tree in an empty directory, connects to
    the simulator and loads its main panel: the measurement timer of that
    panel is what sends the first MEASURE query."""
    simulator = start_process([bindir(moved) / "korvatep-sim", "--listen", "127.0.0.1:0", "--exit-on-stdin-eof",
                               "--trace"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    panel = None
    try:
        port = next(line.split()[2] for line in _lines(simulator.stdout, time.monotonic() + 10)
                    if line.startswith("tcp "))
        output = tmp_path / "QARNEL.out"
        with open(output, "wb") as sink:
            panel = start_process([bindir(moved) / "QARNEL", "--resource", f"TCPIP::127.0.0.1::{port}::SOCKET"],
                                  cwd=tmp_path, stdin=subprocess.DEVNULL, stdout=sink, stderr=subprocess.STDOUT,
                                  env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        measured = False
        for line in _lines(simulator.stderr, time.monotonic() + PANEL_SECONDS):
            measured = "MEASURE" in line
            if measured or panel.poll() is not None:
                break
        assert measured, f"QARNEL (exit status {panel.poll()}) sent no MEASURE query:\n{output.read_text()}"
    finally:
        for process in (panel, simulator):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(timeout=10)


@pytest.mark.skipif(bool(os.environ.get("KORVATEP_CONSUMER_FLAGS")),
                    reason="a plain Python cannot load the sanitized driver")
def test_moved_python_package_finds_its_driver_and_drives_the_simulator(moved, monkeypatch, tmp_path):
    script = ("import korvatep\n"
              "print(korvatep.library_path())\n"
              f"with korvatep.Supply('TCPIP::127.0.0.1::{{}}::SOCKET') as supply:\n"
              "    print(supply.identity)\n")
    simulator = InstalledSimulator(moved, monkeypatch)
    try:
        environment = {k: v for k, v in os.environ.items() if k not in ("KORVATEP_LIBRARY", "LD_LIBRARY_PATH")}
        ran = run([sys.executable, "-c", script.format(simulator.port)], cwd=tmp_path,
                  env=dict(environment, PYTHONPATH=str(moved / "lib" / "python3" / "dist-packages")))
    finally:
        simulator.stop()
    library, identity = ran.stdout.splitlines()
    assert Path(library) == libdir(moved) / "libkorvatep.so.1"
    assert identity.startswith("Balmique, ")
