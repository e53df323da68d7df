#!/usr/bin/python3
"""pyvisa with the pyvisa-py backend as a client of query_roundtrip.

It takes the same orders on standard input as the C++ clients
(bench/query_roundtrip/client_loop.h):
  run RESOURCE QUERIES WARMUP  ->  "ok <queries/s> <CPU us per query>" (user
                                   + system of this process over the timed
                                   queries), or "skip <why>" when
                                   pyvisa-py (or, for a serial resource,
                                   pyserial) is not installed
  latency RESOURCE             ->  "ok <p50 us> <p99 us>"
"""
import resource
import sys
import time

QUERY = "MEASURE1:VOLTAGE?"
TIMEOUT_MS = 7000

latencies = {}


def missing_module(serial):
    try:
        import pyvisa  # noqa: F401
        import pyvisa_py  # noqa: F401  (the backend itself)
        if serial:
            import serial as pyserial  # noqa: F401
    except ImportError as missing:
        return missing.name
    return None


def cpu_microseconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return (usage.ru_utime + usage.ru_stime) * 1e6


def run(manager_box, name, queries, warmup):
    serial = name.startswith("ASRL")
    missing = missing_module(serial)
    if missing:
        return f"skip {missing} is not installed (Debian: python3-pyvisa-py, python3-serial)"
    import pyvisa
    if manager_box[0] is None:
        manager_box[0] = pyvisa.ResourceManager("@py")
    if serial:
        settings = dict(baud_rate=19200, read_termination="\r", write_termination="\r")
    else:
        settings = dict(read_termination="\n", write_termination="\r\n")
    instrument = manager_box[0].open_resource(name, timeout=TIMEOUT_MS, **settings)
    try:
        for _ in range(warmup):
            instrument.query(QUERY)
        block = []
        clock = time.perf_counter_ns
        cpu_at_start = cpu_microseconds()
        start = before = clock()
        for _ in range(queries):
            instrument.query(QUERY)
            after = clock()
            block.append(after - before)
            before = after
        cpu_per_query = (cpu_microseconds() - cpu_at_start) / queries
    finally:
        instrument.close()
    latencies.setdefault(name, []).extend(ns / 1e3 for ns in block)
    return f"ok {queries / ((before - start) / 1e9):.1f} {cpu_per_query:.3f}"


def latency(name):
    values = sorted(latencies.get(name, []))
    if not values:
        return f"fail no timed queries on {name}"
    return f"ok {values[len(values) // 2]:.2f} {values[min(len(values) * 99 // 100, len(values) - 1)]:.2f}"


def main():
    manager_box = [None]
    for line in sys.stdin:
        words = line.split()
        try:
            if len(words) == 4 and words[0] == "run":
                answer = run(manager_box, words[1], int(words[2]), int(words[3]))
            elif len(words) == 2 and words[0] == "latency":
                answer = latency(words[1])
            else:
                answer = f"fail cannot read the order \"{line.strip()}\""
        except Exception as error:  # a failed block is reported, the client goes on
            answer = f"fail {type(error).__name__}: {error}".replace("\n", " ")
        print(answer, flush=True)
    if manager_box[0] is not None:
        manager_box[0].close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
