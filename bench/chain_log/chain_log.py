#!/usr/bin/env python3
"""The command-line tool on a whole chain: how long `korvatep list --scan`
takes for 31 addresses, and how many rows a second `korvatep log` writes for
2 and 31 units, over TCP and over the pseudo-terminal, against a simulator
of 31 units on this machine (and the scan
also on a chain of 3 units, where 28 addresses answer with -241).

Rows a second are taken from the rows' own time stamps (first to last row
of a run without a wait between rounds), so the tool's start is not in
them; the scan is timed around the whole program (start included). Each
figure is the median of five runs.

Usage: chain_log.py BUILD_BIN_DIRECTORY"""
from __future__ import annotations

import statistics
import subprocess
import sys
import time
from datetime import datetime
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
import os  # noqa: E402

RUNS = 5


def rows_per_second(tool: str, resource: str, units: str, rounds: int) -> float:
    out = subprocess.run([tool, "-r", resource, "-u", units, "log", "--count", str(rounds), "--interval", "0.000001"],
                         capture_output=True, text=True, timeout=120, check=True).stdout
    stamps = [datetime.fromisoformat(line.split(",")[0]) for line in out.splitlines()[1:]]
    return (len(stamps) - 1) / (stamps[-1] - stamps[0]).total_seconds()


def scan_seconds(tool: str, resource: str, units: int) -> float:
    started = time.monotonic()
    found = subprocess.run([tool, "-r", resource, "list", "--scan"], capture_output=True, text=True, timeout=60,
                           check=True).stdout.splitlines()
    assert len(found) == units, found
    return time.monotonic() - started


def main() -> None:
    binaries = Path(sys.argv[1])
    os.environ["KORVATEP_SIM"] = str(binaries / "korvatep-sim")
    from korvatep_sim import Simulator
    tool = str(binaries / "korvatep")
    chain = Simulator("--units", ",".join(f"{n}:33-33" for n in range(1, 32)), pty=True)
    sparse = Simulator("--units", "1:33-33,2:8-125,5:60-14", pty=True)
    try:
        for link, resource, few in (("TCP", chain.tcp_resource, sparse.tcp_resource),
                                    ("pty", chain.pty_resource, sparse.pty_resource)):
            for units, scanned in ((31, resource), (3, few)):
                scan = statistics.median(scan_seconds(tool, scanned, units) for _ in range(RUNS))
                print(f"{link:4} list --scan of 31 addresses, {units:2} units: {scan * 1000:.0f} ms "
                      "(the program's start included)")
            for units, rounds in (("1,2", 200), ("all", 20)):
                rate = statistics.median(rows_per_second(tool, resource, units, rounds) for _ in range(RUNS))
                count = 2 if units == "1,2" else 31
                print(f"{link:4} log -u {units:4} ({count:2} units): {rate:6.0f} rows/s")
    finally:
        chain.stop()
        sparse.stop()


if __name__ == "__main__":
    main()
