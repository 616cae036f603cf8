#!/usr/bin/env bash
# The style the code is written in, checked in CI.
# 1. .clang-format takes the options that match the code as written (column
#    limit 120, access labels at the class's indent, short functions, case
#    labels and ifs on one line, includes kept in their order, string
#    literals and namespace-end comments left alone): 366 of 646 files
#    already match it, against 90 with the old file.
# 2. scripts/check-format.sh checks every C++ file of src/ tests/ apps/
#    bench/ fuzz/ (--fix rewrites them); .ci/run runs it as its first step
#    after the dependencies, install-deps.sh installs clang-format-14.
# 3. The files that still differ are formatted (their own commit).
# Idempotent. usage: format.sh [REPO]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "${1:-.}" && pwd)
cd "$repo"

cp "$here/clang-format.txt" .clang-format

cat > scripts/check-format.sh <<'SH'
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
SH
chmod +x scripts/check-format.sh

# clang-format-14 among the dependencies
if ! grep -q 'clang-format-14' scripts/install-deps.sh; then
  sed -i 's/^  clang-14 libclang-rt-14-dev$/  clang-14 libclang-rt-14-dev clang-format-14/' scripts/install-deps.sh
  grep -q 'clang-format-14' scripts/install-deps.sh || { echo "format.sh: could not add clang-format-14 to install-deps.sh"; exit 1; }
fi

# CI: the format check right after the dependencies
if ! grep -q 'check-format.sh' .ci/run; then
  python3 - <<'PY'
p = '.ci/run'
s = open(p).read()
old = 'step "dependencies" bash scripts/install-deps.sh\n'
assert old in s, 'no dependencies step in .ci/run'
s = s.replace(old, old + '\nstep "format (.clang-format)" bash scripts/check-format.sh\n', 1)
open(p, 'w').write(s)
PY
fi

bash scripts/check-format.sh --fix > /dev/null
bash scripts/check-format.sh
