#!/usr/bin/env bash
# Installs a built tree into a temporary prefix, runs the installed
# velmora-tool, builds a small game project against the package config and
# runs it: the SDK through its one entry point, both full-screen ads shown.
# usage: scripts/check-install.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
digest=$("$prefix/bin/velmora-tool" md5 abc)
[ "$digest" = "900150983cd24fb0d6963f7d28e17f72" ] || { echo "installed velmora-tool md5 gave '$digest'"; exit 1; }
echo '{"a":[1,2]}' | "$prefix/bin/velmora-tool" json-format - > /dev/null
cmake -S tests/install_consumer -B "$prefix/consumer-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
cmake --build "$prefix/consumer-build" > /dev/null
"$prefix/consumer-build/consumer" "$prefix/share/velmora/demo" "$prefix/consumer-data"
echo "install check: OK"
