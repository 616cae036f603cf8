#!/bin/bash
# One shard of a tussle-sim population per task of a Slurm job array: task K
# of an array 1-N runs shard K/N and writes its summary to the shared folder.
# Submit with submit.sh (which also queues the merge), or by hand:
#   sbatch --array=1-N --export=ALL,TUSSLE_SIM=...,TUSSLE_RESULTS=...,TUSSLE_PLAYERS=... population.sbatch
# Environment:
#   TUSSLE_SIM       the tussle-sim program (default: tussle-sim on PATH)
#   TUSSLE_RESULTS   the shared folder for the summaries (required)
#   TUSSLE_PLAYERS   players in the whole population (required)
#   TUSSLE_SEED      the first player's seed (default 1)
#   TUSSLE_DATA_DIR  where each shard keeps its players' data directories
#                    (default: a fresh temporary folder on the node)
#   TUSSLE_ARGS      further tussle-sim options, the same for every shard
#SBATCH --job-name=tussle-shard
#SBATCH --cpus-per-task=1
#SBATCH --output=tussle-shard-%A_%a.out
set -euo pipefail
: "${TUSSLE_RESULTS:?the shared results folder}" "${TUSSLE_PLAYERS:?the number of players}"
: "${SLURM_ARRAY_TASK_ID:?submit as a job array (--array=1-N)}"
shards=${SLURM_ARRAY_TASK_COUNT:?}
shard=$SLURM_ARRAY_TASK_ID
if [ "${SLURM_ARRAY_TASK_MIN:-1}" != 1 ] || [ "${SLURM_ARRAY_TASK_MAX:-$shards}" != "$shards" ]; then
  echo "the array must be 1-N (got ${SLURM_ARRAY_TASK_MIN:-?}-${SLURM_ARRAY_TASK_MAX:-?})" >&2
  exit 2
fi
data=()
if [ -n "${TUSSLE_DATA_DIR:-}" ]; then
  mkdir -p "$TUSSLE_DATA_DIR/shard-$shard"
  data=(--data-dir "$TUSSLE_DATA_DIR/shard-$shard")
fi
mkdir -p "$TUSSLE_RESULTS"
# Written under another name first: the merge never sees half a summary.
partial="$TUSSLE_RESULTS/.shard-$shard.json.partial"
# shellcheck disable=SC2086  # TUSSLE_ARGS is a list of options
"${TUSSLE_SIM:-tussle-sim}" --players "$TUSSLE_PLAYERS" --seed "${TUSSLE_SEED:-1}" --shard "$shard/$shards" \
  --jobs "${SLURM_CPUS_PER_TASK:-1}" "${data[@]}" --json "$partial" --no-progress --no-timeline ${TUSSLE_ARGS:-}
mv "$partial" "$TUSSLE_RESULTS/shard-$shard.json"
