"""Fixtures of the installed-tree tests: a copy of this build installed into a
temporary prefix (ctest passes the build, its compiler and CMake in the
environment), C programs built on it, and its simulator."""
from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from korvatep_sim import Simulator, program  # noqa: E402

CONSUMER_SOURCE = Path(__file__).resolve().parent / "consumer"
STEP_SECONDS = 300  # installing, configuring or building, on a busy machine


def libdir(prefix: Path) -> Path:
    return prefix / os.environ.get("KORVATEP_LIBDIR", "lib")


def bindir(prefix: Path) -> Path:
    return prefix / os.environ.get("KORVATEP_BINDIR", "bin")


def run(arguments, **options) -> subprocess.CompletedProcess:
    done = subprocess.run([str(argument) for argument in arguments], capture_output=True, text=True,
                          timeout=STEP_SECONDS, stdin=subprocess.DEVNULL, **options)
    assert done.returncode == 0, f"{' '.join(map(str, arguments))}:\n{done.stdout}{done.stderr}"
    return done


def subcommands(help_text: str) -> list[str]:
    """The names a program's --help lists in CLI11's "Subcommands:" section."""
    section = re.search(r"^Subcommands:\n(.*?)(?:\n\n|\Z)", help_text, re.MULTILINE | re.DOTALL)
    return re.findall(r"^  (\w[\w-]*)", section.group(1), re.MULTILINE) if section else []


def install(prefix: Path) -> Path:
    run([program("KORVATEP_CMAKE"), "--install", program("KORVATEP_BUILD_DIR"), "--prefix", prefix])
    return prefix


def consumer_flags() -> list[str]:
    return os.environ.get("KORVATEP_CONSUMER_FLAGS", "").split()


def build_with_cmake(prefix: Path, build: Path) -> Path:
    """The consumer, through find_package(korvatep) with the prefix on CMAKE_PREFIX_PATH."""
    flags = " ".join(consumer_flags())
    run([program("KORVATEP_CMAKE"), "-S", CONSUMER_SOURCE, "-B", build, f"-DCMAKE_PREFIX_PATH={prefix}",
         f"-DCMAKE_C_COMPILER={program('KORVATEP_CC')}", f"-DCMAKE_C_FLAGS={flags}",
         f"-DCMAKE_EXE_LINKER_FLAGS={flags}"])
    run([program("KORVATEP_CMAKE"), "--build", build])
    return build / "consumer"


def pkg_config(prefix: Path, *arguments: str) -> list[str]:
    """What `pkg-config ARGUMENTS korvatep` says of the prefix's korvatep.pc."""
    found = run(["pkg-config", *arguments, "korvatep"],
                env=dict(os.environ, PKG_CONFIG_PATH=str(libdir(prefix) / "pkgconfig")))
    return found.stdout.split()


def build_with_pkg_config(prefix: Path, output: Path, *arguments: str) -> Path:
    """The consumer, compiled with what `pkg-config ARGUMENTS --cflags --libs korvatep` says."""
    run([program("KORVATEP_CC"), "-std=c99", "-Wall", "-Wextra", "-Werror", *consumer_flags(),
         CONSUMER_SOURCE / "consumer.c", *pkg_config(prefix, *arguments, "--cflags", "--libs"), "-o", output])
    return output


def run_consumer(consumer: Path, prefix: Path, resource: str) -> list[str]:
    """Runs a consumer, its loader finding the driver in the prefix; its output lines."""
    environment = dict(os.environ, LD_LIBRARY_PATH=str(libdir(prefix)))
    return run([consumer, resource], env=environment).stdout.splitlines()


class InstalledSimulator(Simulator):
    """The simulator of an installed tree."""

    def __init__(self, prefix: Path, monkeypatch, *extra: str) -> None:
        with monkeypatch.context() as patch:
            patch.setenv("KORVATEP_SIM", str(bindir(prefix) / "korvatep-sim"))
            super().__init__(*extra)


@pytest.fixture(scope="session")
def installed(tmp_path_factory) -> Path:
    """This build installed into a fresh prefix."""
    return install(tmp_path_factory.mktemp("installed") / "prefix")


@pytest.fixture(scope="session")
def moved(tmp_path_factory) -> Path:
    """This build installed into one prefix, then moved to another: the first
    is gone, so nothing can still be found through it."""
    first = install(tmp_path_factory.mktemp("first") / "prefix")
    second = tmp_path_factory.mktemp("second") / "elsewhere"
    shutil.move(first, second)
    assert not first.exists()
    return second
