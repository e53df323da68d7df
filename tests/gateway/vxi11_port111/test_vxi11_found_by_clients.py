"""The gateway found as a VXI-11 instrument is: pyvisa with its pyvisa-py
backend opens TCPIP::127.0.0.1::inst0::INSTR (asking the port mapper on
port 111), and the system's rpcinfo lists it when rpcbind runs."""
from __future__ import annotations

import socket
import subprocess

import pytest
import pyvisa

RESOURCE = "TCPIP::127.0.0.1::inst0::INSTR"
CORE_PROGRAM = "395183"


def rpcbind_runs() -> bool:
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
        try:
            probe.connect("/run/rpcbind.sock")
        except OSError:
            return False
    return True


def test_pyvisa_reads_the_identity_and_takes_and_releases_the_lock(gateway):
    manager = pyvisa.ResourceManager("@py")
    supply = manager.open_resource(RESOURCE, read_termination="\n", write_termination="\n", timeout=5000)
    other = manager.open_resource(RESOURCE, read_termination="\n", write_termination="\n", timeout=5000)
    try:
        assert supply.query("*IDN1?").startswith("Balmique,")
        supply.lock_excl()
        with pytest.raises(pyvisa.errors.VisaIOError):
            other.write("SOUR1:VOLT 4")
        supply.write("SOUR1:VOLT 3")
        supply.unlock()
        assert other.query("SOUR1:VOLT?") == "3.000"
        assert "lock taken" in gateway.log() and "lock released" in gateway.log()
    finally:
        other.close()
        supply.close()
        manager.close()


@pytest.mark.skipif(not rpcbind_runs(), reason="no rpcbind runs on this machine")
def test_rpcinfo_lists_the_core_channel(gateway):
    assert gateway.announced["portmapper"] == ["rpcbind"]
    listing = subprocess.run(["rpcinfo", "-p", "127.0.0.1"], capture_output=True, text=True, timeout=10).stdout
    rows = [line.split() for line in listing.splitlines()]
    assert [CORE_PROGRAM, "1", "tcp", gateway.announced["vxi11"][1]] in [row[:4] for row in rows]
