#!/bin/sh
# Builds the front panel and starts it on the desktop.
#   scripts/run.sh             the panel alone (choose "No instrument" for the
#                              simulated supply, or connect a real one)
#   scripts/run.sh --with-sim  also runs the instrument simulator on
#                              127.0.0.1:5025 (choose LAN in the interface
#                              popup) and stops it when the panel ends
set -eu
cd "$(dirname "$0")/.."
with_sim=no
if [ "${1:-}" = "--with-sim" ]; then
  with_sim=yes
  shift
fi
./scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)"
if [ "$with_sim" = no ]; then
  exec build/release/bin/QARNEL "$@"
fi

sim_output=$(mktemp)
build/release/bin/korvatep-sim --listen 127.0.0.1:5025 >"$sim_output" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; rm -f "$sim_output"' EXIT INT TERM
# The simulator says "ready" once it listens; give it at most 10 s.
tries=0
until grep -q '^ready$' "$sim_output"; do
  if ! kill -0 "$sim_pid" 2>/dev/null || [ "$tries" -ge 100 ]; then
    echo "run.sh: the simulator did not start (is 127.0.0.1:5025 in use?)" >&2
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.1
done
status=0
build/release/bin/QARNEL "$@" || status=$?
exit "$status"
