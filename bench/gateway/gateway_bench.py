#!/usr/bin/env python3
"""korvatep-gateway against a direct client, in one run, on the same
simulator, over TCP and over the pseudo-terminal:

- one client's query time (MEAS1:VOLT?) direct and through the gateway
  (goal: at most 1.15 times direct);
- four clients together through the gateway, aggregate queries a second,
  against one direct client (goal: at least 0.9 times; the link is the
  limit);
- the gateway's CPU time per query (user + system, from /proc), in the
  four-client run.

Every client is the same small Python loop (a socket, or the pty opened raw
with CR line ends), each in a process of its own. Each figure is the median
of five runs.

Usage: gateway_bench.py BUILD_BIN_DIRECTORY"""
from __future__ import annotations

import multiprocessing
import os
import socket
import statistics
import sys
import time
import tty
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "gateway"))

RUNS = 5
QUERIES = 2000
QUERY = "MEAS1:VOLT?"


def socket_queries(port: int, count: int) -> float:
    """Seconds for `count` queries over one connection."""
    with socket.create_connection(("127.0.0.1", port)) as connection:
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        line = (QUERY + "\n").encode()
        started = time.perf_counter()
        for _ in range(count):
            connection.sendall(line)
            reply = b""
            while not reply.endswith(b"\n"):
                reply += connection.recv(4096)
        return time.perf_counter() - started


def pty_queries(path: str, count: int) -> float:
    """Seconds for `count` queries on the pseudo-terminal, as a serial client."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    try:
        tty.setraw(fd)
        line = (QUERY + "\r").encode()
        started = time.perf_counter()
        for _ in range(count):
            os.write(fd, line)
            reply = b""
            while not reply.endswith(b"\r"):
                reply += os.read(fd, 4096)
        return time.perf_counter() - started
    finally:
        os.close(fd)


def cpu_seconds(pid: int) -> float:
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def together(port: int, clients: int, count: int) -> float:
    """Aggregate queries a second of `clients` processes at once."""
    with multiprocessing.Pool(clients) as pool:
        started = time.perf_counter()
        pool.starmap(socket_queries, [(port, count)] * clients)
        return clients * count / (time.perf_counter() - started)


def main() -> None:
    binaries = Path(sys.argv[1])
    os.environ["KORVATEP_SIM"] = str(binaries / "korvatep-sim")
    os.environ["KORVATEP_GATEWAY"] = str(binaries / "korvatep-gateway")
    from gateway_process import Gateway
    from korvatep_sim import Simulator

    simulator = Simulator(pty=True)
    try:
        for link in ("TCP", "pty"):
            if link == "TCP":
                direct = lambda: socket_queries(simulator.port, QUERIES)  # noqa: E731
                resource = simulator.tcp_resource
            else:
                direct = lambda: pty_queries(simulator.pty_path, QUERIES)  # noqa: E731
                resource = simulator.pty_resource
            direct_time = statistics.median(direct() for _ in range(RUNS)) / QUERIES
            gateway = Gateway(resource)
            try:
                through = statistics.median(socket_queries(gateway.port, QUERIES) for _ in range(RUNS)) / QUERIES
                cpu_before = cpu_seconds(gateway.process.pid)
                rates = [together(gateway.port, 4, QUERIES) for _ in range(RUNS)]
                cpu_per_query = (cpu_seconds(gateway.process.pid) - cpu_before) / (RUNS * 4 * QUERIES)
            finally:
                gateway.stop()
            print(f"{link:4} one client, query time: direct {direct_time * 1e6:.0f} us, through the gateway "
                  f"{through * 1e6:.0f} us, {through / direct_time:.2f}x direct (goal <= 1.15x)")
            print(f"{link:4} four clients through the gateway: {statistics.median(rates):.0f} queries/s, "
                  f"{statistics.median(rates) * direct_time:.2f}x one direct client "
                  f"({1 / direct_time:.0f} queries/s; goal >= 0.9x)")
            print(f"{link:4} gateway CPU per query (four clients): {cpu_per_query * 1e6:.1f} us")
    finally:
        simulator.stop()


if __name__ == "__main__":
    main()
