#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, address and undefined sanitizers)
# and runs each on its corpus, fuzz/corpus/<target>/, for a fixed time.
# usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 20)
# New inputs go to a temporary folder; the corpus in the repository is only
# read. A crash leaves its input in build-fuzz/artifacts/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=${VELMORA_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_FUZZ=ON \
  -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_APPS=OFF > /dev/null
# One target per corpus folder; a target whose layer is not in the tree is skipped.
known=$(cmake --build "$build" --target help)
targets=()
for dir in fuzz/corpus/*/; do
  t=$(basename "$dir")
  if grep -q "^fuzz_$t:" <<< "$known"; then targets+=("$t"); else echo "fuzz_$t: no such target in this tree (skipped)"; fi
done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/artifacts"
jobs=$(( $(nproc) < ${#targets[@]} ? $(nproc) : ${#targets[@]} ))
run_one() {
  local t=$1
  mkdir -p "$work/$t"
  if "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$t-" "$work/$t" "fuzz/corpus/$t" > "$work/$t.log" 2>&1; then
    echo "fuzz_$t: $(grep -m1 -o 'number_of_executed_units: [0-9]*' "$work/$t.log" | cut -d' ' -f2) runs in ${seconds} s, no crash"
  else
    tail -n 40 "$work/$t.log"
    echo "fuzz_$t: FAILED (input in $build/artifacts/)"
    return 1
  fi
}
export -f run_one
export work build seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
