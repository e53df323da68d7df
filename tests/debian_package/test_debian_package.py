"""cpack -G DEB makes one package that holds the programs, libraries, panel
files, headers and build files under /usr, with its library dependencies
found by dpkg-shlibdeps. It is only looked at, never installed."""
from __future__ import annotations

import os
import subprocess
from pathlib import Path

import pytest

BUILD_SECONDS = 600  # installs the whole build into a staging tree on a busy machine


def program(variable: str) -> str:
    path = os.environ.get(variable)
    if not path:
        raise RuntimeError(f"{variable} is not set: run the tests through ctest")
    return path


def run(*arguments) -> str:
    done = subprocess.run([str(argument) for argument in arguments], capture_output=True, text=True,
                          timeout=BUILD_SECONDS, stdin=subprocess.DEVNULL)
    assert done.returncode == 0, f"{' '.join(map(str, arguments))}:\n{done.stdout}{done.stderr}"
    return done.stdout


@pytest.fixture(scope="module")
def package(tmp_path_factory) -> Path:
    directory = tmp_path_factory.mktemp("package")
    run(program("KORVATEP_CPACK"), "-G", "DEB", "-B", directory,
        "--config", Path(program("KORVATEP_BUILD_DIR")) / "CPackConfig.cmake")
    made = list(directory.glob("*.deb"))
    assert len(made) == 1, made
    return made[0]


def panel_files() -> list[str]:
    return sorted(path.name for path in (Path(program("KORVATEP_SOURCE_DIR")) / "app" / "panels").glob("*.uir"))


def test_package_holds_programs_libraries_panels_headers_and_build_files(package):
    # "mode owner size date time path[ -> target]"
    listed = {line.split(None, 5)[5].split(" -> ")[0] for line in run("dpkg-deb", "-c", package).splitlines()}
    expected = {
        "./usr/bin/QARNEL", "./usr/bin/korvatep-sim", "./usr/bin/korvatep",
        "./usr/lib/libkorvatep.so.1.0", "./usr/lib/libkorvatep.so.1", "./usr/lib/libkorvatep.so",
        "./usr/lib/libkorvatep-visa.so.1.0", "./usr/lib/libkorvatep-visa.so.1",
        "./usr/lib/korvatep/libqarnel_ui.so", "./usr/lib/korvatep/libuimessage.so",
        "./usr/lib/korvatep/libqarnel-chart.so",
        "./usr/include/korvatep/KORVATEP.h", "./usr/include/korvatep/visa.h", "./usr/include/korvatep/visatype.h",
        "./usr/lib/pkgconfig/korvatep.pc",
        "./usr/lib/cmake/korvatep/korvatepConfig.cmake", "./usr/lib/cmake/korvatep/korvatepConfigVersion.cmake",
        "./usr/share/applications/qarnel.desktop", "./usr/share/icons/hicolor/scalable/apps/qarnel.svg",
        "./usr/share/doc/korvatep/README.md", "./usr/lib/python3/dist-packages/korvatep/__init__.py",
    } | {f"./usr/share/korvatep/panels/{name}" for name in panel_files()}
    assert expected <= listed, sorted(expected - listed)


def test_package_depends_on_the_libraries_its_binaries_load(package):
    fields = run("dpkg-deb", "-f", package, "Package", "Architecture", "Depends")
    assert "Package: korvatep" in fields and "Architecture: amd64" in fields
    depends = fields.split("Depends:", 1)[1]
    # Qt Charts for the chart's module, which the panel loads when the chart is first shown.
    for needed in ("libc6", "libstdc++6", "libqt6widgets6", "libqt6uitools6", "libqt6charts6"):
        assert needed in depends, fields


def test_menu_entry_starts_the_panel_with_its_icon(package, tmp_path):
    run("dpkg-deb", "-x", package, tmp_path)
    entry = (tmp_path / "usr/share/applications/qarnel.desktop").read_text().splitlines()
    assert "Exec=QARNEL" in entry and "Icon=qarnel" in entry and "Type=Application" in entry
