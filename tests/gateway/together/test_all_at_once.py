"""The panel, the exporter, a CLI loop and a Python profile at once, through
one gateway on one serial (pseudo-terminal) chain, each on its own unit:
every value each one reads back is the one it set, nothing misrouted."""
from __future__ import annotations

import os
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

CHECKOUT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(CHECKOUT / "python"))
sys.path.insert(0, str(CHECKOUT / "tests" / "support"))
sys.path.insert(0, str(CHECKOUT / "tests" / "gateway"))
sys.path.insert(0, str(CHECKOUT / "tests" / "exporter"))
from exporter_process import Exporter  # noqa: E402
from gateway_process import Gateway, RawClient  # noqa: E402
from korvatep_sim import Simulator, program, start_process, stop_process  # noqa: E402

from korvatep import ProfileRunner, Supply, parse_profile  # noqa: E402

UNITS = "1:33-33,2:33-33,3:33-33,4:33-33"
ROUNDS = 15      # values in one pass of each program
SECONDS = 20     # how long the programs keep at it together
EXPORTER_VOLTS = "4.440"  # unit 4, set once, then only read by the exporter


def cli_loop(resource: str, wrong: list, until: float) -> None:
    """Unit 2: the command-line tool sets a voltage and reads it back."""
    step = 0
    while time.monotonic() < until:
        step = (step + 1) % ROUNDS
        volts = f"{2 + step / 100:.3f}"
        subprocess.run([program("KORVATEP_CLI"), "-r", resource, "-u", "2", "set", "volt", volts],
                       check=True, capture_output=True, timeout=30)
        read = subprocess.run([program("KORVATEP_CLI"), "-r", resource, "scpi", "SOUR2:VOLT?"],
                              check=True, capture_output=True, text=True, timeout=30).stdout.strip()
        if read != volts:
            wrong.append(("cli", volts, read))


def python_profile(resource: str, wrong: list, until: float) -> None:
    """Unit 3: a profile of the Python package sets voltages and logs a row
    after each, run again and again; each row's setpoint is the one just set."""
    steps = "\n".join(f"set volt {3 + step / 100:.2f}\nlog" for step in range(ROUNDS))
    expected = [f"{3 + step / 100:.2f}" for step in range(ROUNDS)]
    with Supply(resource, unit=3, timeout=5.0) as supply:
        while time.monotonic() < until:
            rows = ProfileRunner(supply.unit(3), parse_profile(steps), leave_on=True).run()
            got = [f"{row.voltage_set:.2f}" for row in rows]
            if got != expected or any(row.unit != 3 for row in rows):
                wrong.append(("python", expected, got))


def exporter_reads(exporter: Exporter, stop: threading.Event, wrong: list) -> None:
    """Unit 4: every scrape shows the setpoint the test set, once it shows one."""
    while not stop.wait(0.2):
        values = exporter.scrape().values("korvatep_voltage_setpoint_volts", unit="4")
        if values and f"{values[0]:.3f}" != EXPORTER_VOLTS:
            wrong.append(("exporter", EXPORTER_VOLTS, values))


def test_panel_exporter_cli_and_python_profile_share_one_chain():
    trace = tempfile.TemporaryFile()
    simulator = Simulator("--units", UNITS, "--trace", pty=True, stderr=trace)
    gateway = Gateway(simulator.pty_resource, background=True)
    panel = exporter = None
    try:
        # The panel first: its start-up resets its unit (unit 1).
        panel = start_process([program("KORVATEP_PANEL"), "--resource", gateway.resource],
                              env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        gateway.wait_for_log("client connected", seconds=30)
        wait_for_trace(trace, "MEASURE1:VOLTAGE?")  # its rotation polls: start-up done

        setter = RawClient(gateway.port)
        assert setter.query(f"SOUR4:VOLT {EXPORTER_VOLTS};:SOUR4:VOLT?") == EXPORTER_VOLTS
        setter.close()
        exporter = Exporter("-r", f"TCPIP::127.0.0.1::{gateway.background_port}::SOCKET", "--units", "4",
                            "--interval", "0.2")
        exporter.wait_for(lambda metrics: metrics.values("korvatep_voltage_setpoint_volts", unit="4"))

        wrong: list = []
        stop = threading.Event()
        scraper = threading.Thread(target=exporter_reads, args=(exporter, stop, wrong))
        scraper.start()
        until = time.monotonic() + SECONDS
        cli = threading.Thread(target=cli_loop, args=(gateway.resource, wrong, until))
        cli.start()
        try:
            python_profile(gateway.resource, wrong, until)
        finally:
            cli.join()
            stop.set()
            scraper.join()
        assert wrong == []
        assert panel.poll() is None, "the panel ended"
        assert "client dropped" not in gateway.log()
    finally:
        if exporter:
            exporter.stop()
        if panel:
            stop_process(panel, 10)
        assert gateway.stop() == 0
        simulator.stop()
        trace.close()


def wait_for_trace(trace, text: str, seconds: float = 30) -> None:
    deadline = time.monotonic() + seconds
    while True:
        trace.seek(0)
        if text.encode() in trace.read():
            return
        assert time.monotonic() < deadline, f"{text!r} never reached the simulator"
        time.sleep(0.1)
