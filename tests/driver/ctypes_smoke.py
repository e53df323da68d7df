"""Loads libkorvatep through ctypes, as a Python bench script would, and opens,
identifies and closes a session on the instrument simulator over TCP.

Usage: ctypes_smoke.py <path of libkorvatep.so> <path of korvatep-sim>
"""
import ctypes
import subprocess
import sys

VI_TRUE = 1


def start_simulator(sim_path):
    # It ends with its standard input: should this script die, so does it.
    sim = subprocess.Popen([sim_path, "--listen", "127.0.0.1:0", "--exit-on-stdin-eof"], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, text=True)
    port = None
    for line in sim.stdout:
        words = line.split()
        if words[:1] == ["tcp"]:
            port = int(words[2])
        if words == ["ready"]:
            return sim, port
    raise RuntimeError("the simulator ended before it was ready")


def main():
    library_path, sim_path = sys.argv[1], sys.argv[2]
    driver = ctypes.CDLL(library_path)
    driver.KORVATEP_init.argtypes = [ctypes.c_char_p, ctypes.c_uint16, ctypes.c_uint16,
                                     ctypes.POINTER(ctypes.c_uint32)]
    driver.KORVATEP_init.restype = ctypes.c_int32
    driver.KORVATEP_idQuery.argtypes = [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_char_p]
    driver.KORVATEP_idQuery.restype = ctypes.c_int32
    driver.KORVATEP_close.argtypes = [ctypes.c_uint32]
    driver.KORVATEP_close.restype = ctypes.c_int32

    sim, port = start_simulator(sim_path)
    try:
        session = ctypes.c_uint32(0)
        resource = f"TCPIP::127.0.0.1::{port}::SOCKET".encode()
        status = driver.KORVATEP_init(resource, VI_TRUE, VI_TRUE, ctypes.byref(session))
        assert status == 0, f"init returned {status & 0xFFFFFFFF:08X}"
        identity = ctypes.create_string_buffer(129)
        status = driver.KORVATEP_idQuery(session, b"1", identity)
        assert status >= 0, f"idQuery returned {status & 0xFFFFFFFF:08X}"
        assert identity.value.startswith(b"Balmique,"), identity.value
        status = driver.KORVATEP_close(session)
        assert status == 0, f"close returned {status & 0xFFFFFFFF:08X}"
    finally:
        sim.terminate()
        try:
            sim.wait(timeout=3)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait(timeout=3)
    print("ctypes session: init, idQuery and close passed")


if __name__ == "__main__":
    main()
