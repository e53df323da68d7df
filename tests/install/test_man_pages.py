"""Each installed program has a manual page naming every option its --help
prints; a program with subcommands also every option of each subcommand's
--help."""
from __future__ import annotations

import os
import re
from pathlib import Path

import pytest
from conftest import bindir, run, subcommands

PROGRAMS = (["korvatep-sim"] + (["korvatep"] if os.environ.get("KORVATEP_WITH_CLI") == "ON" else []) +
            (["QARNEL"] if os.environ.get("KORVATEP_WITH_PANEL") == "ON" else []))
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
    page = page_text(installed, program)
    helps = {(): help_of(path)}
    for subcommand in subcommands(helps[()]):
        helps[(subcommand,)] = help_of(path, subcommand)
        assert f"{program} {subcommand}" in page, f"{program}.1 has no section of {subcommand}"
    missing = {" ".join(key) or program: sorted(set(OPTION.findall(text)) - set(OPTION.findall(page)))
               for key, text in helps.items()}
    assert not any(missing.values()), f"{program}.1 lacks options: {missing}"
    assert f".TH {program.upper()} \"1\"" in page or f".TH {program} \"1\"" in page, page[:300]
