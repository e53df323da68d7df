"""The installed bash completion of korvatep completes what the tool's own
help lists: subcommands, options (shared ones after the subcommand too),
choices of arguments and of option values, file names for other values."""
from __future__ import annotations

import os

import pytest
from conftest import bindir, run, subcommands

pytestmark = pytest.mark.skipif(os.environ.get("KORVATEP_WITH_CLI") != "ON", reason="korvatep is not built")

# words typed (the last is being completed): what is offered, or part of it
CASES = [
    (["se"], {"set"}, True),
    (["set", ""], {"volt", "curr", "ovp"}, True),
    (["relay", "sense", ""], {"on", "off"}, True),
    (["-u", "2", "output", ""], {"on", "off"}, True),
    (["set", "volt", "5", "--"], {"--on-trigger", "--resource", "--unit", "--json"}, False),
    (["log", "--c"], {"--count", "--csv"}, True),
    (["log", "--csv", "ru"], {"run.csv"}, True),
    (["--unit", "3", "measure", ""], {"volt", "curr", "all"}, True),
]


def completion(installed, tmp_path, words: list[str]) -> set[str]:
    script = installed / os.environ.get("KORVATEP_DATADIR", "share") / "bash-completion" / "completions" / "korvatep"
    program = bindir(installed) / "korvatep"
    line = ("source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _korvatep; "
            "printf '%s\\n' \"${COMPREPLY[@]}\"")
    done = run(["bash", "-c", line, script, program, *words], cwd=tmp_path)
    return set(done.stdout.split())


@pytest.mark.parametrize("words,offered,exactly", CASES, ids=[" ".join(c[0]) for c in CASES])
def test_completion_offers_what_the_help_lists(installed, tmp_path, words, offered, exactly):
    (tmp_path / "run.csv").write_text("")
    got = completion(installed, tmp_path, words)
    assert (got == offered) if exactly else (offered <= got), got


def test_completion_offers_every_subcommand_of_the_help(installed, tmp_path):
    listed = subcommands(run([bindir(installed) / "korvatep", "--help"]).stdout)
    assert listed and completion(installed, tmp_path, [""]) == set(listed)
