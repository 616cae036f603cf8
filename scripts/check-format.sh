#!/usr/bin/env bash
# Checks that every C++ file of src/, tests/, apps/, bench/ and fuzz/ is as
# clang-format (.clang-format, clang-format 14) writes it; --fix rewrites
# the files that differ. Exits 1 and names the files when one differs.
# usage: scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$format" ] || { echo "check-format: clang-format-14 is not installed (scripts/install-deps.sh)"; exit 1; }
mapfile -t files < <(git ls-files -- 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp' 'apps/*.h' 'apps/*.cpp' \
  'bench/*.h' 'bench/*.cpp' 'fuzz/*.h' 'fuzz/*.cpp' ':!tests/data/*')
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" "$format" -i --style=file
  echo "check-format: ${#files[@]} files formatted"
  exit 0
fi
differ=$(printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" "$format" --dry-run --style=file 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: \(warning\|error\): code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$differ" ]; then
  echo "check-format: these files differ from .clang-format (scripts/check-format.sh --fix rewrites them):"
  echo "$differ"
  exit 1
fi
echo "check-format: ${#files[@]} files as .clang-format writes them"
