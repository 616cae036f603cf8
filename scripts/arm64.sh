#!/usr/bin/env bash
# Cross-builds the library, the apps and the test suite for aarch64 (Debian's
# cross toolchain and :arm64 multiarch packages, cmake/aarch64-linux-gnu.cmake)
# and runs the suite under qemu-user. The JNI suite and the benchmarks stay on
# the host. Extra arguments go to ctest, e.g. to run a part of the suite:
#   scripts/arm64.sh -L '^(support|serialization|config|logging|facade)$'
# Environment: VELMORA_BUILD_DIR (default build-arm64), VELMORA_JOBS,
# VELMORA_ARM64_TARGETS (build only these targets, e.g. "test_support test_config").
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VELMORA_BUILD_DIR:-build-arm64}
jobs=${VELMORA_JOBS:-$(nproc)}
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# The arm64 programs find their shared libraries (multiarch, under /) through
# qemu's default prefix; a program that a test starts goes through the same
# emulator (VELMORA_TEST_EMULATOR).
export QEMU_LD_PREFIX=/
export VELMORA_TEST_EMULATOR=qemu-aarch64-static
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
  -DVELMORA_JNI=OFF -DVELMORA_BUILD_BENCH=OFF "${launcher[@]}" ${VELMORA_CMAKE_ARGS:-} > /dev/null
targets=()
for t in ${VELMORA_ARM64_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j "$jobs" "${targets[@]}"
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
