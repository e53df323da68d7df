#!/bin/sh
# Builds and runs every benchmark, one after the other, and keeps what they
# print in build/release/bench-results.txt. Run it as root on a quiet
# machine (it takes a few minutes); docs/performance.md says what each
# figure means and gives one run's figures to compare with.
#
# Besides the build's own packages it installs what only the benchmarks use:
# Xvfb (the panel benchmarks' X server), strace (system calls per query),
# pyvisa-py and pyserial (a client to compare with), valgrind (instructions
# per query).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh xvfb strace python3-pyvisa-py python3-serial valgrind

dir=build/release
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$dir" -j "$(nproc)" --target benchmarks
bin=$dir/bin
results=$dir/bench-results.txt

# A benchmark that fails is reported, and the others still run.
run() {
  echo
  echo "\$ $*"
  "$@" || echo "($1 ended with status $?)"
}

{
  echo "scripts/bench.sh on $(uname -n), $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
  run "$bin/query_roundtrip"
  run "$bin/visa_read_bench"
  if [ -x "$bin/sim_capacity" ]; then run "$bin/sim_capacity"; fi
  run "$bin/panel_startup"
  run "$bin/panel_cpu"
  run "$bin/chart_bench"
  if [ -x "$bin/chain_refresh" ]; then run "$bin/chain_refresh"; fi
  if [ -x "$bin/exporter_cost" ]; then run "$bin/exporter_cost"; fi
  if [ -x "$bin/link_speed" ]; then run "$bin/link_speed"; fi
  if [ -x "$bin/korvatep" ]; then run /usr/bin/python3 bench/chain_log/chain_log.py "$bin"; fi
  if [ -x "$bin/korvatep-gateway" ]; then run /usr/bin/python3 bench/gateway/gateway_bench.py "$bin"; fi
} 2>&1 | tee "$results"
echo
echo "kept in $results"
