#!/bin/bash
# Merges the shard summaries of a population (population.sbatch) into one;
# submit.sh queues it to start once every array task has succeeded.
# Environment: TUSSLE_SIM, TUSSLE_RESULTS as for population.sbatch, and
# TUSSLE_SHARDS, the array's size (every shard must be there).
#SBATCH --job-name=tussle-merge
#SBATCH --cpus-per-task=1
#SBATCH --output=tussle-merge-%j.out
set -euo pipefail
: "${TUSSLE_RESULTS:?the shared results folder}" "${TUSSLE_SHARDS:?the number of shards}"
files=()
for k in $(seq 1 "$TUSSLE_SHARDS"); do
  f="$TUSSLE_RESULTS/shard-$k.json"
  [ -f "$f" ] || { echo "shard $k/$TUSSLE_SHARDS has no summary ($f)" >&2; exit 1; }
  files+=("$f")
done
"${TUSSLE_SIM:-tussle-sim}" merge "${files[@]}" --json "$TUSSLE_RESULTS/population.json" \
  --report "$TUSSLE_RESULTS/population.html"
