#!/bin/sh
# Builds everything twice (plain, and with address + undefined sanitizers)
# and runs every test in both builds.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
for variant in release asan; do
  dir=build/$variant
  if [ "$variant" = asan ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DQARNEL_SANITIZE=ON
  else
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  # A package this machine has but a fresh one would lack fails here, by name.
  /usr/bin/python3 scripts/check-deps.py "$dir/CMakeCache.txt" scripts/install-deps.sh
  cmake --build "$dir" -j "$jobs"
  # Leaks are errors; the suppressions name the one allocation outside our
  # code that is never freed (fontconfig's configuration, in Qt's start-up).
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp:print_suppressions=0" \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
done
echo "all tests passed"
