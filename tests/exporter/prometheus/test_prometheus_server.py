"""A real Prometheus server scrapes the exporter every second while the
simulator's 3-unit chain is set from the command-line tool, trips its
over-voltage protection, dies and comes back."""
from __future__ import annotations

import subprocess

from exporter_process import Exporter, trace_commands
from korvatep_sim import Simulator, program
from prometheus_server import PrometheusServer

RUN_SECONDS = 10
CHAIN = "1:33-33,2:8-125,3:60-14"


def cli(resource: str, *arguments: str) -> subprocess.CompletedProcess:
    return subprocess.run([program("KORVATEP_CLI"), "-r", resource, *arguments], capture_output=True, text=True,
                          timeout=RUN_SECONDS, stdin=subprocess.DEVNULL)


def test_prometheus_sees_settings_a_trip_and_a_lost_link(tmp_path):
    sim = Simulator("--units", CHAIN)
    restarted = None
    exporter = None
    prometheus = None
    try:
        resource = sim.tcp_resource
        exporter = Exporter("-r", resource, "--interval", "0.5")
        prometheus = PrometheusServer(tmp_path, [f"127.0.0.1:{exporter.port}"])
        prometheus.wait_for('up{job="korvatep"}', 1)

        assert cli(resource, "-u", "2", "set", "volt", "5.5").returncode == 0
        prometheus.wait_for('korvatep_voltage_setpoint_volts{unit="2"}', 5.5)
        assert prometheus.value('korvatep_link_up{job="korvatep"}') == 1

        assert cli(resource, "-u", "3", "set", "volt", "20").returncode == 0
        assert cli(resource, "-u", "3", "set", "ovp", "10").returncode == 0
        # The tool reports the trip its switching caused.
        tripped = cli(resource, "-u", "3", "output", "on")
        assert tripped.returncode == 4 and "OVP tripped" in tripped.stderr, tripped.stderr
        prometheus.wait_for('korvatep_protection_tripped{unit="3",protection="ovp"}', 1)
        assert prometheus.value('korvatep_protection_tripped{unit="2",protection="ovp"}') == 0
        assert prometheus.value('korvatep_output_on{unit="3"}') == 0

        sim.process.kill()
        sim.process.wait(timeout=RUN_SECONDS)
        prometheus.wait_for("korvatep_link_up", 0)
        # The readings are gone from the scrapes, so Prometheus marks them stale.
        prometheus.wait_for('count(korvatep_measured_voltage_volts) or vector(0)', 0)
        assert prometheus.query("korvatep_voltage_setpoint_volts") == []
        assert prometheus.value('sum(korvatep_unit_up)') == 0

        trace = open(tmp_path / "trace", "w+")
        restarted = Simulator("--trace", "--units", CHAIN, listen=f"127.0.0.1:{sim.port}", stderr=trace)
        prometheus.wait_for("korvatep_link_up", 1, seconds=30)
        prometheus.wait_for('count(korvatep_measured_voltage_volts)', 3)
        assert prometheus.value('korvatep_voltage_setpoint_volts{unit="2"}') == 0  # a new chain's value
        assert prometheus.value("korvatep_reconnects_total") >= 1
        trace.seek(0)
        sent = trace_commands(trace.read())
        assert sent and not any(line.upper().startswith("*RST") for line in sent)
        assert all(line.endswith("?") for line in sent)
    finally:
        for part in (prometheus, exporter, restarted, sim):
            if part is not None:
                part.stop()
