#!/usr/bin/env bash
# Runs a population on a real one-node Slurm cluster and checks that the
# merged summary equals the unsplit run's. Starts munged, slurmctld and
# slurmd from Debian's packages with a minimal configuration in a temporary
# folder (no systemd; ports on 127.0.0.1 picked free), submits 64 players as
# 4 array tasks plus the merge job (submit.sh), waits for the merge, compares,
# and stops every daemon it started. Needs root (slurmd runs jobs as their
# user) and tussle-sim built: test.sh [BUILD_DIR] (default build).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
sim="$PWD/$build/apps/tussle-sim"
[ -x "$sim" ] || { echo "no $sim: build first" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "the Slurm test needs root" >&2; exit 1; }
for p in munged slurmctld slurmd sbatch squeue scontrol; do
  command -v "$p" > /dev/null || { echo "$p is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
players=64 shards=4
sim_args=(--seconds 30 --seed 5)

dir=$(mktemp -d /tmp/tussle-slurm.XXXXXX)
chmod 755 "$dir"
pids=()
jobs_started=()
stop() {
  local rc=$?
  set +e
  [ ${#jobs_started[@]} -gt 0 ] && scancel "${jobs_started[@]}" 2> /dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
  done
  if [ $rc -ne 0 ]; then
    for f in "$dir"/log/* "$dir"/results/*.out; do [ -f "$f" ] && { echo "== $f"; tail -n 30 "$f"; }; done
  fi
  rm -rf "$dir"
  exit $rc
}
trap stop EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_for() {  # wait_for SECONDS WHAT COMMAND...: polls every 0.2 s
  local limit=$1 what=$2
  shift 2
  local end=$((SECONDS + limit))
  until "$@" > /dev/null 2>&1; do
    [ $SECONDS -lt $end ] || { echo "timed out after $limit s waiting for $what" >&2; return 1; }
    sleep 0.2
  done
}

mkdir -p "$dir"/{munge,run,log,state,spool,results,single}
# munge: its own key and socket, nothing of the machine's.
head -c 1024 /dev/urandom > "$dir/munge/munge.key"
chmod 700 "$dir/munge"
chmod 400 "$dir/munge/munge.key"
socket="$dir/run/munge.socket"
munged --foreground --force --key-file="$dir/munge/munge.key" --socket="$socket" \
  --pid-file="$dir/run/munged.pid" --log-file="$dir/log/munged.log" --seed-file="$dir/munge/seed" \
  > "$dir/log/munged.out" 2>&1 &
pids+=($!)
wait_for 20 munged test -S "$socket"

ctld_port=$(free_port)
slurmd_port=$(free_port)
while [ "$slurmd_port" = "$ctld_port" ]; do slurmd_port=$(free_port); done
host=$(hostname -s)
cpus=$(nproc)
cat > "$dir/slurm.conf" << CONF
ClusterName=tussle
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool/%n
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
ReturnToService=2
SchedulerParameters=sched_interval=1
MinJobAge=600
NodeName=tussle1 NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=tussle Nodes=tussle1 Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$dir/slurm.conf"
slurmctld -D -i -f "$SLURM_CONF" > "$dir/log/slurmctld.out" 2>&1 &
pids+=($!)
wait_for 30 slurmctld scontrol ping
slurmd -D -f "$SLURM_CONF" -N tussle1 > "$dir/log/slurmd.out" 2>&1 &
pids+=($!)
node_idle() { sinfo -h -n tussle1 -o %t | grep -qx idle; }
wait_for 60 "the node to be idle" node_idle

start=$SECONDS
read -r array merge < <(bash scripts/slurm/submit.sh --players $players --shards $shards --results "$dir/results" \
  --sim "$sim" --data-dir "$dir/data" -- "${sim_args[@]}")
jobs_started=("$array" "$merge")
echo "array job $array ($shards tasks), merge job $merge"
merge_done() { [ -z "$(squeue -h -j "$merge" -o %T 2> /dev/null)" ]; }
wait_for 600 "the merge job" merge_done
state=$(scontrol show job "$merge" -o | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p')
[ "$state" = COMPLETED ] || { echo "merge job ended $state" >&2; exit 1; }
echo "population of $players players on Slurm: $((SECONDS - start)) s"

"$sim" --players $players "${sim_args[@]}" --jobs "$shards" --json "$dir/single/population.json" \
  --no-progress --no-timeline > /dev/null
python3 - "$dir/results/population.json" "$dir/single/population.json" "$players" << 'PY'
import json, sys
merged, single = (json.load(open(p)) for p in sys.argv[1:3])
assert len(single["sessions"]) == int(sys.argv[3]), len(single["sessions"])
if merged != single:
    diff = [k for k in set(merged) | set(single) if merged.get(k) != single.get(k)]
    sys.exit(f"the merged summary differs from the unsplit run in: {sorted(diff)}")
print(f"merged summary of {len(merged['sessions'])} sessions equals the unsplit run")
PY
for k in $(seq 1 $shards); do [ -f "$dir/results/shard-$k.json" ] || { echo "shard $k missing" >&2; exit 1; }; done
echo "1 passed, 0 failed"
