#!/usr/bin/python3
"""One timed block of pyvisa with the pyvisa-py backend, for query_roundtrip.

Usage: pyvisa_client.py --resource NAME --queries N --warmup N
Prints "ok <queries/s> <p50 us> <p99 us>", or "skip <why>" when pyvisa-py
(or, for a serial resource, pyserial) is not installed.
"""
import argparse
import sys
import time

QUERY = "MEASURE1:VOLTAGE?"
TIMEOUT_MS = 7000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--resource", required=True)
    parser.add_argument("--queries", type=int, required=True)
    parser.add_argument("--warmup", type=int, default=0)
    args = parser.parse_args()
    serial = args.resource.startswith("ASRL")
    try:
        import pyvisa
        import pyvisa_py  # noqa: F401  (the backend itself)
        if serial:
            import serial as pyserial  # noqa: F401
    except ImportError as missing:
        print(f"skip {missing.name} is not installed (Debian: python3-pyvisa-py, python3-serial)")
        return 0
    manager = pyvisa.ResourceManager("@py")
    if serial:
        instrument = manager.open_resource(args.resource, timeout=TIMEOUT_MS, baud_rate=19200,
                                           read_termination="\r", write_termination="\r")
    else:
        instrument = manager.open_resource(args.resource, timeout=TIMEOUT_MS,
                                           read_termination="\n", write_termination="\r\n")
    try:
        for _ in range(args.warmup):
            instrument.query(QUERY)
        latencies = []
        clock = time.perf_counter_ns
        start = before = clock()
        for _ in range(args.queries):
            instrument.query(QUERY)
            after = clock()
            latencies.append(after - before)
            before = after
        seconds = (before - start) / 1e9
        latencies.sort()
        p50 = latencies[len(latencies) // 2] / 1e3
        p99 = latencies[min(len(latencies) * 99 // 100, len(latencies) - 1)] / 1e3
        print(f"ok {args.queries / seconds:.1f} {p50:.2f} {p99:.2f}")
    finally:
        instrument.close()
        manager.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
