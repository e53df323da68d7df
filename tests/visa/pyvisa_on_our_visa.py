#!/usr/bin/python3
"""pyvisa's ctypes backend, a VISA client nobody here wrote, loads our VISA
library by its path and runs its ordinary session life against the simulator,
over TCP and over its pseudo-terminal: no work-around, no warning, and
nothing on standard error, interpreter exit included.

Usage: pyvisa_on_our_visa.py <our VISA library> <korvatep-sim>

The session life runs in a child interpreter, so that what it prints on
standard error while it ends is seen too.
"""
import subprocess
import sys
import textwrap

READY_TIMEOUT_S = 10
CHILD_TIMEOUT_S = 60

SESSION_LIFE = textwrap.dedent(r'''
    import sys
    import time
    import warnings

    import pyvisa
    from pyvisa import constants
    from pyvisa.errors import VisaIOError

    warnings.simplefilter("error")  # a VisaIOWarning fails the run

    library, tcp, pty, silent_query = sys.argv[1:5]
    rm = pyvisa.ResourceManager(library)

    def check(what, got, expected):
        if got != expected:
            raise AssertionError(f"{what}: got {got!r}, expected {expected!r}")

    def session_life(name, termination, resource_class, interface_type):
        instrument = rm.open_resource(name)
        instrument.read_termination = termination
        instrument.write_termination = termination
        instrument.timeout = 3000
        check(f"{name} resource class", instrument.resource_class, resource_class)
        check(f"{name} interface type", instrument.interface_type, interface_type)
        check(f"{name} manufacturer", instrument.resource_manufacturer_name, "QARNEL")
        check(f"{name} resource name", instrument.resource_name, rm.resource_info(name).resource_name)
        check(f"{name} I/O protocol", instrument.io_protocol, constants.IOProtocol.normal)
        instrument.get_visa_attribute(constants.ResourceAttribute.resource_spec_version)
        instrument.get_visa_attribute(constants.ResourceAttribute.resource_impl_version)
        instrument.get_visa_attribute(constants.ResourceAttribute.interface_number)

        identity = instrument.query("*IDN1?")
        check(f"{name} identity", identity.split(",")[0], "Balmique")
        instrument.write("SOURCE1:VOLTAGE 4.25")
        check(f"{name} setpoint by query", float(instrument.query("SOURCE1:VOLTAGE?")), 4.25)
        instrument.write("SOURCE1:VOLTAGE 5.5")
        instrument.write("SOURCE1:VOLTAGE?")
        check(f"{name} setpoint by write and read", float(instrument.read()), 5.5)

        instrument.lock_excl()
        check(f"{name} query under the lock", instrument.query("SOURCE1:VOLTAGE?").startswith("5.5"), True)
        instrument.unlock()
        instrument.clear()
        check(f"{name} status byte", 0 <= instrument.read_stb() <= 255, True)
        instrument.assert_trigger()
        instrument.flush(constants.BufferOperation.discard_receive_buffer)
        if interface_type == constants.InterfaceType.asrl:
            check(f"{name} bytes waiting", instrument.bytes_in_buffer, 0)

        # The time-out is honoured, and the session answers again afterwards.
        instrument.timeout = 300
        started = time.monotonic()
        try:
            instrument.query(silent_query)
            raise AssertionError(f"{name}: {silent_query} was answered")
        except VisaIOError as error:
            check(f"{name} time-out status", error.error_code, constants.StatusCode.error_timeout)
        waited = time.monotonic() - started
        check(f"{name} waited about the time-out ({waited:.2f} s)", 0.25 <= waited < 2.0, True)
        instrument.timeout = 3000
        check(f"{name} after the time-out", instrument.query("SOURCE1:VOLTAGE?").startswith("5.5"), True)
        instrument.close()

    session_life(tcp, "\n", "SOCKET", constants.InterfaceType.tcpip)
    session_life(pty, "\r", "INSTR", constants.InterfaceType.asrl)

    pty_path = pty[len("ASRL"):-len("::INSTR")]
    check("the pseudo-terminal by its path pattern", rm.list_resources("ASRL/dev/pts/?*::INSTR").count(f"ASRL{pty_path}::INSTR"), 1)
    rm.list_resources()
    rm.list_resources("?*")
    rm.close()
''')


def start_simulator(path, silent_query):
    sim = subprocess.Popen([path, "--listen", "127.0.0.1:0", "--pty", "--exit-on-stdin-eof",
                            "--never-answer", silent_query],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    endpoints = {}
    for line in sim.stdout:  # bounded by the test's time-out as well
        words = line.split()
        if words and words[0] == "ready":
            return sim, endpoints
        if words:
            endpoints[words[0]] = words[1:]
    raise RuntimeError("the simulator ended before it was ready")


def main():
    library, simulator = sys.argv[1:3]
    silent_query = "MEAS:VOLT?"
    sim, endpoints = start_simulator(simulator, silent_query)
    try:
        host, port = endpoints["tcp"]
        tcp = f"TCPIP::{host}::{port}::SOCKET"
        pty = f"ASRL{endpoints['pty'][0]}::INSTR"
        child = subprocess.run([sys.executable, "-c", SESSION_LIFE, library, tcp, pty, silent_query],
                               capture_output=True, text=True, timeout=CHILD_TIMEOUT_S)
        sys.stdout.write(child.stdout)
        if child.returncode != 0 or child.stderr:
            print(f"FAILED: exit status {child.returncode}, standard error:\n{child.stderr}")
            return 1
        print("pyvisa ran its session life over our VISA library: TCP and pseudo-terminal")
        return 0
    finally:
        sim.stdin.close()
        sim.terminate()
        try:
            sim.wait(timeout=3)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait(timeout=3)


if __name__ == "__main__":
    sys.exit(main())
