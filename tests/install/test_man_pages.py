"""Each installed program has a manual page naming every option its --help
prints; a program with subcommands also every option of each subcommand's
--help."""
from __future__ import annotations

import os
import re
from pathlib import Path

import pytest
from conftest import bindir, run, subcommands

PROGRAMS = ["QARNEL", "korvatep", "korvatep-exporter", "korvatep-gateway", "korvatep-sim"]
OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def help_of(program: Path, *subcommand: str) -> str:
    return run([program, *subcommand, "--help"], env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout


def page_text(installed: Path, program: str) -> str:
    """The page's roff source as text: fonts dropped, escaped characters plain."""
    page = installed / os.environ.get("KORVATEP_MANDIR", "share/man") / "man1" / f"{program}.1"
    text = re.sub(r"\\f[BIRP]", "", page.read_text())
    return text.replace("\\-", "-").replace("\\(hy", "-").replace("\\e", "\\").replace("\\&", "")


@pytest.mark.parametrize("program", PROGRAMS)
def test_man_page_names_every_option_of_the_help(installed, program):
    path = bindir(installed) / program
    if not path.exists():
        pytest.skip(f"{program} is not built")
    page = page_text(installed, program)
    helps = {(): help_of(path)}
    for subcommand in subcommands(helps[()]):
        helps[(subcommand,)] = help_of(path, subcommand)
        assert f"{program} {subcommand}" in page, f"{program}.1 has no section of {subcommand}"
    missing = {" ".join(key) or program: sorted(set(OPTION.findall(text)) - set(OPTION.findall(page)))
               for key, text in helps.items()}
    assert not any(missing.values()), f"{program}.1 lacks options: {missing}"
    assert f".TH {program.upper()} \"1\"" in page or f".TH {program} \"1\"" in page, page[:300]


def test_every_installed_program_has_a_man_page(installed):
    pages = {page.stem for page in (installed / os.environ.get("KORVATEP_MANDIR", "share/man") / "man1").glob("*.1")}
    programs = {path.name for path in bindir(installed).iterdir()}
    assert programs <= pages and programs <= set(PROGRAMS), (programs, pages)
