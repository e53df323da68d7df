"""The Debian packages of debian/, built by dpkg-buildpackage from a copy of
the sources (the project directory and its build trees stay untouched):
lintian finds nothing, each package holds its part, and unpacked into a
throw-away root every program and library finds our libraries in that root,
every program answers --version, and Python imports the package and loads
the driver from there. Their dependencies, worked out by dpkg-shlibdeps and
dh_python3, are installed on this machine or among the packages. Where a
throw-away copy of this machine's root can be mounted, they are installed
there with apt, used, and purged without leaving a file behind."""
from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from korvatep_sim import program  # noqa: E402

INSTALL_AND_REMOVE = Path(__file__).resolve().parent / "install_and_remove.sh"
BUILD_SECONDS = 3000  # a whole build of the project with 2 cores
STEP_SECONDS = 300
PACKAGES = ("libkorvatep1", "libkorvatep-visa1", "libkorvatep-dev", "korvatep", "python3-korvatep")
# What a new file of the project directory is, if not a source: left out of the copy.
NOT_SOURCES = (".git", "build", "obj-*")
# Environment of this test run that would change what a build or a program finds.
UNSET = ("LD_LIBRARY_PATH", "LD_PRELOAD", "KORVATEP_LIBRARY", "PYTHONPATH", "CMAKE_PREFIX_PATH", "PKG_CONFIG_PATH",
         "MAKEFLAGS", "DESTDIR")


# Packages are built and used with the system's tools (not, say, a Python of the user's own first on PATH).
SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"


def clean_environment(**extra: str) -> dict[str, str]:
    kept = {k: v for k, v in os.environ.items() if k not in UNSET and not k.startswith("DEB_")}
    return dict(kept, PATH=SYSTEM_PATH, **extra)


def run(*arguments, timeout: int = STEP_SECONDS, **options) -> str:
    options.setdefault("env", clean_environment())
    done = subprocess.run([str(argument) for argument in arguments], capture_output=True, text=True,
                          timeout=timeout, stdin=subprocess.DEVNULL, **options)
    assert done.returncode == 0, f"{' '.join(map(str, arguments))}:\n{done.stdout[-20000:]}{done.stderr[-20000:]}"
    return done.stdout


@pytest.fixture(scope="module")
def packages(tmp_path_factory) -> dict[str, Path]:
    top = tmp_path_factory.mktemp("debian")
    source = top / "korvatep-1.0"
    project = Path(program("KORVATEP_SOURCE_DIR"))
    outside = shutil.ignore_patterns(*NOT_SOURCES)
    shutil.copytree(project, source, symlinks=True,
                    ignore=lambda directory, names: (outside(directory, names) if Path(directory) == project
                                                     else set()) | {n for n in names if n == "__pycache__"})
    run("dpkg-buildpackage", "-us", "-uc", "-b", f"-j{os.cpu_count() or 1}", cwd=source, timeout=BUILD_SECONDS)
    made = {path.name.split("_")[0]: path for path in top.glob("*.deb")}
    assert set(PACKAGES) <= set(made), sorted(made)
    return made


@pytest.fixture(scope="module")
def root(packages, tmp_path_factory) -> Path:
    """Every package unpacked into one directory, as if installed there."""
    unpacked = tmp_path_factory.mktemp("root")
    for name in PACKAGES:
        run("dpkg-deb", "-x", packages[name], unpacked)
    return unpacked


def contents(package: Path) -> set[str]:
    # "mode owner size date time ./path[ -> target]"
    return {line.split(None, 5)[5].split(" -> ")[0][1:] for line in run("dpkg-deb", "-c", package).splitlines()}


def multiarch() -> str:
    return run("dpkg-architecture", "-qDEB_HOST_MULTIARCH").strip()


def test_lintian_finds_nothing(packages):
    """No error, warning or override; the informational tags are printed for
    whoever reads the log."""
    found = run("lintian", "--fail-on", "error,warning", "--no-tag-display-limit", "--show-overrides",
                *[packages[name] for name in PACKAGES], timeout=BUILD_SECONDS)
    print(found)
    assert not re.search(r"^[EWO]: ", found, re.MULTILINE), found


def test_each_package_holds_its_part(packages):
    lib = f"/usr/lib/{multiarch()}"
    panels = sorted(p.name for p in (Path(program("KORVATEP_SOURCE_DIR")) / "app" / "panels").glob("*.uir"))
    expected = {
        "libkorvatep1": {f"{lib}/libkorvatep.so.1", f"{lib}/libkorvatep.so.1.0", f"{lib}/korvatep/libuimessage.so"},
        "libkorvatep-visa1": {f"{lib}/libkorvatep-visa.so.1", f"{lib}/libkorvatep-visa.so.1.0"},
        "libkorvatep-dev": {f"{lib}/libkorvatep.so", f"{lib}/libkorvatep-visa.so", f"{lib}/pkgconfig/korvatep.pc",
                            f"{lib}/cmake/korvatep/korvatepConfig.cmake", "/usr/include/korvatep/KORVATEP.h",
                            "/usr/include/korvatep/visa.h", "/usr/include/korvatep/visatype.h"},
        "korvatep": {"/usr/bin/QARNEL", "/usr/bin/korvatep", "/usr/bin/korvatep-sim", "/usr/bin/korvatep-exporter",
                     "/lib/systemd/system/korvatep-exporter@.service", "/usr/share/man/man1/korvatep-exporter.1.gz",
                     "/usr/bin/korvatep-gateway", "/lib/systemd/system/korvatep-gateway@.service",
                     "/usr/share/man/man1/korvatep-gateway.1.gz",
                     f"{lib}/korvatep/libqarnel-ui.so", f"{lib}/korvatep/libqarnel-chart.so",
                     "/usr/share/applications/qarnel.desktop", "/usr/share/icons/hicolor/scalable/apps/qarnel.svg",
                     "/usr/share/man/man1/QARNEL.1.gz", "/usr/share/man/man1/korvatep.1.gz",
                     "/usr/share/man/man1/korvatep-sim.1.gz", "/usr/share/bash-completion/completions/korvatep",
                     "/usr/share/doc/korvatep/README.md.gz"} | {f"/usr/share/korvatep/panels/{name}" for name in panels},
        "python3-korvatep": {"/usr/lib/python3/dist-packages/korvatep/__init__.py"},
    }
    for name, files in expected.items():
        assert files <= contents(packages[name]), f"{name} lacks {sorted(files - contents(packages[name]))}"
    assert not any(path.startswith("/usr/lib/lib") for name in PACKAGES for path in contents(packages[name]))


def test_libraries_carry_symbols_files_and_the_python_package_cleans_up(packages):
    for name, exported in (("libkorvatep1", " KORVATEP_init@"), ("libkorvatep-visa1", " viOpen@")):
        assert exported in run("dpkg-deb", "-I", packages[name], "symbols"), name
    # removing the package removes the byte code Python compiled for it
    assert "py3clean" in run("dpkg-deb", "-I", packages["python3-korvatep"], "prerm")


def dependencies(package: Path) -> list[str]:
    fields = run("dpkg-deb", "-f", package, "Pre-Depends", "Depends")
    text = " ".join(line.split(":", 1)[1] for line in fields.splitlines() if ":" in line)
    return [clause.strip() for clause in text.split(",") if clause.strip()]


def satisfied(clause: str, built: dict[str, Path]) -> bool:
    """One of the alternatives is among the packages built, or installed here
    in a version the relation allows."""
    for alternative in clause.split("|"):
        match = re.fullmatch(r"\s*([\w.+-]+)(?::\w+)?\s*(?:\((<<|<=|=|>=|>>)\s*([^)]+)\))?\s*", alternative)
        assert match, clause
        name, relation, version = match.groups()
        if name in built:
            return True
        installed = subprocess.run(["dpkg-query", "-W", "-f=${Status}\t${Version}\n", name],
                                   capture_output=True, text=True).stdout.splitlines()
        for line in installed:
            status, _, have = line.partition("\t")
            if status.endswith(" installed") and (not relation or subprocess.run(
                    ["dpkg", "--compare-versions", have, {"<<": "lt", "<=": "le", "=": "eq", ">=": "ge",
                                                           ">>": "gt"}[relation], version]).returncode == 0):
                return True
    return False


def test_dependencies_name_the_libraries_loaded_and_are_met(packages):
    depends = {name: dependencies(packages[name]) for name in PACKAGES}
    names = {name: " ".join(clauses) for name, clauses in depends.items()}
    # Qt Charts for the chart's module, which the panel loads when the chart is first shown.
    for needed in ("libkorvatep1", "libkorvatep-visa1", "libqt6widgets6", "libqt6charts6", "libstdc++6"):
        assert needed in names["korvatep"], names["korvatep"]
    assert "libkorvatep-visa1" in names["libkorvatep1"] and "python3" in names["python3-korvatep"]
    assert "libkorvatep1" in names["python3-korvatep"]
    unmet = [(name, clause) for name, clauses in depends.items() for clause in clauses
             if not satisfied(clause, packages)]
    assert not unmet, unmet


def elf_files(root: Path) -> list[Path]:
    return [path for path in root.rglob("*")
            if path.is_file() and not path.is_symlink() and path.read_bytes()[:4] == b"\x7fELF"]


def test_unpacked_binaries_find_our_libraries_in_the_root(root):
    ours = re.compile(r"^\s*(libkorvatep\S*|libuimessage\.so|libqarnel\S*) => (\S+)", re.MULTILINE)
    binaries = elf_files(root)
    assert len(binaries) >= 7, binaries
    for binary in binaries:
        linked = run("ldd", binary)
        assert "not found" not in linked, f"{binary}:\n{linked}"
        for library, path in ours.findall(linked):
            assert Path(path).resolve().is_relative_to(root), f"{binary} loads {library} from {path}"


@pytest.mark.parametrize("name", ["QARNEL", "korvatep", "korvatep-exporter", "korvatep-gateway", "korvatep-sim"])
def test_unpacked_programs_answer_version(root, name):
    answer = run(root / "usr" / "bin" / name, "--version", env=clean_environment(QT_QPA_PLATFORM="offscreen"))
    assert re.search(r"\b1\.0\b", answer), answer


def test_unpacked_python_package_loads_the_unpacked_driver(root, tmp_path):
    environment = clean_environment(PYTHONPATH=str(root / "usr/lib/python3/dist-packages"), PYTHONDONTWRITEBYTECODE="1")
    loaded = run("/usr/bin/python3", "-c", "import korvatep; print(korvatep.library_path()); korvatep.driver()",
                 cwd=tmp_path, env=environment)
    assert Path(loaded.strip()).resolve() == (root / "usr/lib" / multiarch() / "libkorvatep.so.1").resolve()


@pytest.mark.skipif(os.geteuid() != 0, reason="mounting a throw-away root needs root")
def test_packages_install_work_and_purge_without_a_trace(packages, tmp_path):
    done = subprocess.run(["unshare", "-m", "--fork", INSTALL_AND_REMOVE, tmp_path / "overlay",
                           *[packages[name] for name in PACKAGES]], capture_output=True, text=True,
                          timeout=STEP_SECONDS, stdin=subprocess.DEVNULL, env=clean_environment())
    if done.returncode == 77 or "unshare failed" in done.stderr:
        pytest.skip(f"no throw-away root here: {done.stderr.strip()}")
    assert done.returncode == 0, done.stdout + done.stderr
    lines = done.stdout.splitlines()
    manual = [line for line in lines if line.startswith("manual: ")]
    assert manual and "KORVATEP(1)" in manual[0] and "korvatep - " in manual[0], lines
    versions = [line for line in lines if line.startswith("version: ")]
    assert len(versions) == 5 and all(re.search(r"\b1\.0$", line) for line in versions), lines
    assert f"python: /usr/lib/{multiarch()}/libkorvatep.so.1" in lines, lines
    assert not [line for line in lines if line.startswith("left: ")], lines
