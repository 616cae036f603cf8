#!/usr/bin/env bash
# Installs a built tree into a temporary prefix, runs the installed
# velmora-tool and tussle-sim (which must find the installed demo), checks
# that only public headers are installed and that each compiles alone, and
# builds a small game project against the package config and runs it: the
# SDK through its one entry point, both full-screen ads shown.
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

# The installed simulator plays on the installed demo, not the build tree's.
resources=$("$prefix/bin/tussle-sim" --help | sed -n 's/^resources by default: //p')
[ "$resources" = "$prefix/share/velmora/demo" ] || { echo "installed tussle-sim reads '$resources'"; exit 1; }
"$prefix/bin/tussle-sim" --seconds 2 --no-progress --no-timeline > /dev/null

# Test-only hooks and layer-private headers stay out of the install.
headers="$prefix/include/velmora"
leaked=$(find "$headers" -name '*_testing.h'; grep -rlE '^// *layer-private' "$headers" || true)
[ -z "$leaked" ] || { echo "installed headers that are not public:"; echo "$leaked"; exit 1; }

cmake -S tests/install_consumer -B "$prefix/consumer-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DVELMORA_INSTALLED_HEADERS="$headers" > /dev/null
cmake --build "$prefix/consumer-build" -j "$(nproc)" > "$prefix/consumer-build.log" 2>&1 ||
  { tail -n 60 "$prefix/consumer-build.log"; exit 1; }
"$prefix/consumer-build/consumer" "$prefix/share/velmora/demo" "$prefix/consumer-data"
echo "install check: OK ($(find "$headers" -name '*.h' | wc -l) installed headers, each compiles alone)"
