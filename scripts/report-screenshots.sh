#!/usr/bin/env bash
# Screenshots of the three HTML reports for docs/: a session, a population
# of the consent-mix players, and a comparison of the two what-if tables.
# Usage: scripts/report-screenshots.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
sim="$build/apps/tussle-sim"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$sim" --no-timeline --no-progress --report "$work/session.html" > /dev/null
"$sim" --players 60 --jobs 8 --no-progress --player demo/players/consent-mix.json \
  --report "$work/population.html" > /dev/null
"$sim" compare --players 40 --jobs 8 --no-progress \
  --remote demo/backend/what-if/interstitial-every-level.json \
  --remote demo/backend/what-if/interstitial-every-third-level.json --report "$work/compare.html" > /dev/null

sandbox=()
if [ "$(id -u)" = 0 ]; then sandbox=(--no-sandbox); fi
for report in session population compare; do
  timeout 90 chromium --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$work/profile-$report" "${sandbox[@]}" \
    --window-size=1240,2200 --screenshot="docs/report-$report.png" "file://$work/$report.html" > /dev/null 2>&1
  echo "docs/report-$report.png"
done
