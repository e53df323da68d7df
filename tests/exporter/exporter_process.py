"""korvatep-exporter for Python tests: started on a free loopback port, its
metrics scraped and parsed, stopped by the test (SIGTERM, then SIGKILL).
Also a supply that accepts connections and never answers."""
from __future__ import annotations

import re
import subprocess
import sys
import time
import urllib.request
from pathlib import Path
from typing import Callable, Optional

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from korvatep_sim import LoopbackPort, _lines, program, start_process, stop_process  # noqa: E402

READY_SECONDS = 10
STOP_SECONDS = 10
SCRAPE_SECONDS = 5

_SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
_LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)",?')
_ESCAPES = {"\\\\": "\\", '\\"': '"', "\\n": "\n"}


def parse_exposition(text: str) -> list[tuple[str, dict[str, str], float]]:
    """The samples of a text exposition: (name, labels, value)."""
    samples = []
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        match = _SAMPLE.match(line)
        assert match, f"not a sample line: {line!r}"
        labels = {name: re.sub(r'\\[\\"n]', lambda m: _ESCAPES[m.group(0)], value)
                  for name, value in _LABEL.findall(match.group(2) or "")}
        samples.append((match.group(1), labels, float(match.group(3))))
    return samples


class Metrics:
    """One scrape: its text and its samples."""

    def __init__(self, text: str) -> None:
        self.text = text
        self.samples = parse_exposition(text)

    def values(self, name: str, **labels: str) -> list[float]:
        return [value for sample_name, sample_labels, value in self.samples
                if sample_name == name and all(sample_labels.get(k) == v for k, v in labels.items())]

    def value(self, name: str, **labels: str) -> Optional[float]:
        found = self.values(name, **labels)
        assert len(found) <= 1, f"{name} {labels}: {len(found)} series"
        return found[0] if found else None

    def names_with(self, **labels: str) -> set[str]:
        return {name for name, sample_labels, _ in self.samples
                if all(sample_labels.get(k) == v for k, v in labels.items())}


class Exporter:
    def __init__(self, *arguments: str, listen: str = "127.0.0.1:0") -> None:
        self.process = start_process([program("KORVATEP_EXPORTER"), "--listen", listen, *arguments],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.port = 0
        self.log = ""
        for line in _lines(self.process.stdout, time.monotonic() + READY_SECONDS):
            words = line.split()
            if words[:1] == ["listening"]:
                self.port = int(words[2])
                return
        self.stop()
        raise RuntimeError("the exporter did not start serving")

    @property
    def url(self) -> str:
        return f"http://127.0.0.1:{self.port}/metrics"

    def scrape_text(self) -> str:
        with urllib.request.urlopen(self.url, timeout=SCRAPE_SECONDS) as response:
            assert response.status == 200
            return response.read().decode()

    def scrape(self) -> Metrics:
        return Metrics(self.scrape_text())

    def wait_for(self, condition: Callable[[Metrics], bool], seconds: float = 15) -> Metrics:
        """Scrapes until `condition` holds; fails after `seconds`."""
        deadline = time.monotonic() + seconds
        while True:
            metrics = self.scrape()
            if condition(metrics):
                return metrics
            assert time.monotonic() < deadline, "condition not met; last scrape:\n" + metrics.text
            time.sleep(0.1)

    def stop(self) -> int:
        """SIGTERM; returns the exit status (SIGKILL after STOP_SECONDS).
        What it wrote to standard error is kept in `log`."""
        stop_process(self.process, STOP_SECONDS)
        if self.process.stderr and not self.process.stderr.closed:
            self.log = self.process.stderr.read().decode(errors="replace")
        for stream in (self.process.stdout, self.process.stderr):
            if stream:
                stream.close()
        return self.process.returncode


def SilentSupply() -> LoopbackPort:  # noqa: N802 (reads as the thing it makes)
    """A supply that accepts connections and never answers."""
    return LoopbackPort(listening=True)


def trace_commands(trace: str) -> list[str]:
    """The lines the simulator received, from its --trace output."""
    return [line.split(" > ", 1)[1] for line in trace.splitlines() if " > " in line]


def resource_of(port: int) -> str:
    return f"TCPIP::127.0.0.1::{port}::SOCKET"

