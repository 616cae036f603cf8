#!/usr/bin/env bash
# Installs what is missing, builds the simulator and runs it. Arguments go to
# tussle-sim (for example --seconds 30).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j "$(nproc)" --target tussle-sim
exec build/apps/tussle-sim "$@"
