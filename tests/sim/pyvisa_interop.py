#!/usr/bin/python3
"""A client we did not write: pyvisa with the pyvisa-py backend talks to the
simulator over a TCP raw socket and over its pseudo-terminal.

Usage: pyvisa_interop.py <path of korvatep-sim>
Exits 0 on success, 1 on a failed check, 77 (skipped) without pyvisa-py.
"""
import subprocess
import sys

try:
    import pyvisa
except ImportError:
    print("pyvisa is not installed; skipped")
    sys.exit(77)

READY_TIMEOUT_S = 10
IO_TIMEOUT_MS = 5000


def start_simulator(path):
    # It ends with its standard input: should this script die, so does it.
    sim = subprocess.Popen([path, "--listen", "127.0.0.1:0", "--pty", "--exit-on-stdin-eof"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    endpoints = {}
    # The announcements come within moments; a hung start is caught by the
    # ctest time-out as well.
    for line in sim.stdout:
        words = line.split()
        if words[0] == "ready":
            return sim, endpoints
        endpoints[words[0]] = words[1:]
    raise RuntimeError("the simulator ended before it was ready")


def check(name, got, expected):
    if got != expected:
        raise AssertionError(f"{name}: got {got!r}, expected {expected!r}")
    print(f"{name}: {got!r}")


def exercise(rm, resource, **settings):
    instrument = rm.open_resource(resource, timeout=IO_TIMEOUT_MS, **settings)
    try:
        check(f"{resource} identity", instrument.query("*IDN1?"),
              "Balmique, VQX33-33, SN123456, 2.50, 1.2")
        instrument.write("SOURCE2:VOLTAGE 4.250000")
        check(f"{resource} setpoint", float(instrument.query("SOURCE2:VOLTAGE?")), 4.25)
        instrument.write("SOURCE2:VOLTAGE 9.000000")
        check(f"{resource} refused setpoint", instrument.query("SYSTEM:ERROR?"), '-222,"Data out of range"')
        check(f"{resource} empty error queue", instrument.query("SYSTEM:ERROR?"), '0,"No error"')
    finally:
        instrument.close()


def main():
    sim, endpoints = start_simulator(sys.argv[1])
    try:
        host, port = endpoints["tcp"]
        rm = pyvisa.ResourceManager("@py")
        exercise(rm, f"TCPIP::{host}::{port}::SOCKET", read_termination="\n", write_termination="\r\n")
        try:
            import serial  # noqa: F401  (pyvisa-py needs pyserial for ASRL resources)
        except ImportError:
            print("pyserial is not installed; the serial check is skipped")
        else:
            exercise(rm, f"ASRL{endpoints['pty'][0]}::INSTR", read_termination="\r", write_termination="\r",
                     baud_rate=19200)
        rm.close()
    finally:
        sim.stdin.close()
        sim.terminate()
        try:
            sim.wait(timeout=3)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait(timeout=3)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (AssertionError, RuntimeError, pyvisa.errors.VisaIOError) as failure:
        print(f"FAILED: {failure}")
        sys.exit(1)
