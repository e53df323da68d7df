"""A Prometheus server of the test's own: Debian's prometheus binary on a
free loopback port (found from its listening socket), its storage in a
temporary directory, scraping the given targets every second; stopped by
the test. The packaged service, running or not, is never touched."""
from __future__ import annotations

import json
import os
import subprocess
import time
import urllib.parse
import urllib.request
from pathlib import Path
from typing import Optional

from korvatep_sim import start_process, stop_process

PROMETHEUS = "/usr/bin/prometheus"
READY_SECONDS = 30
STOP_SECONDS = 10
REQUEST_SECONDS = 5


def _listening_ports(pid: int) -> list[int]:
    """The loopback TCP ports process `pid` listens on."""
    inodes = set()
    for fd in Path(f"/proc/{pid}/fd").iterdir():
        try:
            target = os.readlink(fd)
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    ports = []
    for table in (f"/proc/{pid}/net/tcp", f"/proc/{pid}/net/tcp6"):
        for line in Path(table).read_text().splitlines()[1:]:
            fields = line.split()
            if fields[3] == "0A" and fields[9] in inodes:  # LISTEN
                ports.append(int(fields[1].rsplit(":", 1)[1], 16))
    return ports


class PrometheusServer:
    def __init__(self, directory: Path, targets: list[str]) -> None:
        config = directory / "prometheus.yml"
        config.write_text(
            "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n  evaluation_interval: 1s\n"
            "scrape_configs:\n  - job_name: korvatep\n    static_configs:\n"
            f"      - targets: {json.dumps(targets)}\n")
        self.log = open(directory / "prometheus.log", "w+")
        self.process = start_process(
            [PROMETHEUS, f"--config.file={config}", f"--storage.tsdb.path={directory / 'data'}",
             "--web.listen-address=127.0.0.1:0", "--log.level=warn"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT, cwd=directory)
        self.port = 0
        try:
            self._wait_until_ready()
        except BaseException:
            self.stop()
            raise

    def _wait_until_ready(self) -> None:
        deadline = time.monotonic() + READY_SECONDS
        while time.monotonic() < deadline:
            assert self.process.poll() is None, "prometheus ended:\n" + self.output()
            ports = _listening_ports(self.process.pid)
            if ports:
                self.port = ports[0]
                try:
                    with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/-/ready",
                                                timeout=REQUEST_SECONDS) as response:
                        if response.status == 200:
                            return
                except OSError:
                    pass
            time.sleep(0.1)
        raise RuntimeError("prometheus did not become ready:\n" + self.output())

    def output(self) -> str:
        self.log.seek(0)
        return self.log.read()

    def query(self, expression: str) -> list[dict]:
        """An instant query's result vector."""
        url = f"http://127.0.0.1:{self.port}/api/v1/query?" + urllib.parse.urlencode({"query": expression})
        with urllib.request.urlopen(url, timeout=REQUEST_SECONDS) as response:
            answer = json.load(response)
        assert answer["status"] == "success", answer
        return answer["data"]["result"]

    def value(self, expression: str) -> Optional[float]:
        """The value of a query that selects at most one series; None for none."""
        result = self.query(expression)
        assert len(result) <= 1, result
        return float(result[0]["value"][1]) if result else None

    def wait_for(self, expression: str, expected: Optional[float], seconds: float = 20) -> None:
        """Waits until the query gives `expected` (None: no series)."""
        deadline = time.monotonic() + seconds
        while True:
            got = self.value(expression)
            if got == expected:
                return
            assert time.monotonic() < deadline, f"{expression} is {got}, not {expected}"
            time.sleep(0.2)

    def stop(self) -> None:
        stop_process(self.process, STOP_SECONDS)
        self.log.close()
