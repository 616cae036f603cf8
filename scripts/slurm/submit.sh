#!/usr/bin/env bash
# Queues a tussle-sim population on Slurm: a job array of one shard per task
# (population.sbatch) and a merge job that starts once all of them succeeded
# (merge.sbatch). Prints the two job ids ("ARRAY MERGE").
#   submit.sh --players N --shards K --results DIR [--seed S] [--sim PATH]
#             [--data-dir DIR] [--cpus C] [--partition P] [--] [tussle-sim options...]
# The results folder (and the data folder, when given) must be shared by the
# nodes; the summaries land there as shard-K.json, then population.json.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
players="" shards="" results="" seed=1 sim=tussle-sim data="" cpus=1 partition=""
usage() { sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --players) players=$2; shift 2 ;;
    --shards) shards=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --sim) sim=$2; shift 2 ;;
    --data-dir) data=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --partition) partition=$2; shift 2 ;;
    --) shift; break ;;
    -h|--help) usage ;;
    -*) break ;;
    *) usage ;;
  esac
done
[[ $players =~ ^[1-9][0-9]*$ ]] || { echo "--players: a positive count" >&2; usage; }
[[ $shards =~ ^[1-9][0-9]*$ ]] || { echo "--shards: a positive count" >&2; usage; }
[ -n "$results" ] || { echo "--results: the shared folder for the summaries" >&2; usage; }
[[ $cpus =~ ^[1-9][0-9]*$ ]] || { echo "--cpus: a positive count" >&2; usage; }
mkdir -p "$results"
results=$(cd "$results" && pwd)
case $sim in */*) sim=$(cd "$(dirname "$sim")" && pwd)/$(basename "$sim") ;; esac
common=(--chdir "$results" --parsable)
[ -n "$partition" ] && common+=(--partition "$partition")
# Values with commas cannot travel in --export: they go through the environment.
export TUSSLE_SIM=$sim TUSSLE_RESULTS=$results TUSSLE_PLAYERS=$players TUSSLE_SEED=$seed \
  TUSSLE_DATA_DIR=$data TUSSLE_SHARDS=$shards TUSSLE_ARGS="$*"
array=$(sbatch "${common[@]}" --export=ALL --array="1-$shards" --cpus-per-task="$cpus" "$here/population.sbatch")
array=${array%%;*}
merge=$(sbatch "${common[@]}" --export=ALL --dependency="afterok:$array" --kill-on-invalid-dep=yes "$here/merge.sbatch")
merge=${merge%%;*}
echo "$array $merge"
