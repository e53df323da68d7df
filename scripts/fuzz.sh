#!/bin/sh
# Builds the fuzz targets as libFuzzer programs with Debian's clang and runs
# each for a set time (docs/fuzzing.md).
#   scripts/fuzz.sh [SECONDS_PER_TARGET [TARGET...]]     default: 60 s, every target
# It installs clang and libFuzzer's runtime when they are missing; the two
# README commands do not need them. New inputs a run finds go to
# build/fuzz/corpus/<target>, crashes and failed oracles to
# build/fuzz/findings/<target>/; the corpus in fuzz/<target>/corpus is read.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-"sim_lines sim_state_file resource_name resource_expression driver_replies"}

./scripts/install-deps.sh clang libclang-rt-14-dev

dir=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQARNEL_FUZZ=ON -DQARNEL_BUILD_UI=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
status=0
for target in $targets; do
  if ! cmake --build "$dir" --target "fuzz_$target" -j "$(nproc)"; then
    echo "fuzz.sh: fuzz_$target did not build" >&2
    status=1
    continue
  fi
  mkdir -p "$dir/corpus/$target" "$dir/findings/$target"
  echo "== fuzz_$target for ${seconds} s"
  "$dir/bin/fuzz_$target" -max_total_time="$seconds" -dict="fuzz/$target/$target.dict" \
    -artifact_prefix="$dir/findings/$target/" -print_final_stats=1 \
    "$dir/corpus/$target" "fuzz/$target/corpus" || status=1
done
exit "$status"
