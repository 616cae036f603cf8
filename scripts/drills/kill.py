#!/usr/bin/env python3
"""Kill drill: SIGKILLs tussle-sim at random moments of a session (start-up
with its preference saves and permanent patch, creative downloads, impression
sends held in flight by the embedded backend's slow mode), restarts it on the same data
directory, and checks the state after every kill and after a final clean run.

usage: scripts/drills/kill.py [--kills 20] [--seed N] [--keep]
Exit status 0 when every check passed; the figures are printed at the end."""
import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drill_lib as lib  # noqa: E402

# Seconds an impression send is held by the slow backend.
SLOW = 0.3
# Seconds a sender may take, once the answer left the server, to take it in and
# save its queue without the record (a frame, the main-thread queue and a
# synchronous save, on a loaded machine).
ANSWER_TAKEN_IN = 1.0

REMOTE = {
    "CONTROLS_TYPE": "1", "CP_ACTIVE": "TRUE", "INTERSTITIALS_ACTIVE": "TRUE", "INTERSTITIAL_ADS_INTERVAL": "30",
    "CORE_CONFIG_DIFF": json.dumps({"core_firebaseRemoteConfig": {"projectId": "tap-tussle-remote"}}),
}


def phase_at(entries, t_kill):
    """What the backend saw in the 150 ms before the kill."""
    seen = set()
    for e in entries:
        if t_kill - 0.15 <= e["t"] <= t_kill + 0.01:
            p = e["path"]
            if p == "/remote-config":
                seen.add("remote table (permanent patch)")
            elif p.startswith(("/cdn/", "/assets/", "/test/")):
                seen.add("download")
            elif p.startswith(("/api/event", "/impression/")):
                seen.add("impression send")
            elif p.startswith("/send-data/"):
                seen.add("impression record post")
            elif p == "/api/queue":
                seen.add("queue")
    return sorted(seen) or ["quiet"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--kills", type=int, default=20)
    ap.add_argument("--seed", type=int, default=int(time.time()) % 100000)
    ap.add_argument("--keep", action="store_true", help="keep the work directory")
    a = ap.parse_args()
    rnd = random.Random(a.seed)
    work = tempfile.mkdtemp(prefix="drill-kill-")
    data = os.path.join(work, "data")
    remote = os.path.join(work, "remote.json")
    json.dump(REMOTE, open(remote, "w"))
    # Each session has its own backend, all writing one log: impression sends
    # held (slow), or only the collection posts (slow-collection), and a
    # new permanent patch at every start. One port for all: the creatives'
    # addresses (and so their cache entries) stay the same from run to run.
    port = lib.free_port()
    slow = lib.EmbeddedBackend(work, name="slow", varyDiff=True, port=port,
                               hostile={"mode": "slow", "routes": ["event", "impression", "collection"],
                                        "seconds": SLOW})
    slow_collection = lib.EmbeddedBackend(work, name="slow-collection", varyDiff=True, port=port,
                                          hostile={"mode": "slow", "routes": ["collection"], "seconds": SLOW})
    server = lib.EmbeddedBackend(work, name="healthy", varyDiff=True, port=port)
    failures, kills, early_exits, phases, journals, lone = [], 0, 0, {}, 0, []
    parts = {}  # part file -> (kill, size, mtime)
    kill_times = []
    snapshots = {}  # record id -> seen pending after a kill
    queues = []  # the pending records after each kill, in queue order
    started = time.monotonic()
    try:
        for i in range(1, a.kills + 1):
            # Every third session runs fast to its impression records, whose
            # posts are the slow ones.
            backend = slow_collection if i % 3 == 0 else slow
            delay = rnd.uniform(0.02, 0.4) if i % 3 == 1 else rnd.uniform(0.4, 2.0) if i % 3 == 2 else \
                rnd.uniform(0.3, 3.0)
            args = ["--data-dir", data, "--remote", remote] + backend.args() + ["--seed", str(a.seed + i), "--minutes", "10",
                    "--no-timeline", "--no-progress"]
            proc = subprocess.Popen([lib.simulator()] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            journal = os.path.join(lib.persistent(data), "preferences.db-journal")
            wal = os.path.join(lib.persistent(data), "preferences.db-wal")

            def save_mark():
                # A save writes the rollback journal, or appends to the
                # write-ahead log (its size or time changes).
                if os.path.exists(journal):
                    return "journal"
                try:
                    st = os.stat(wal)
                    return (st.st_size, st.st_mtime_ns)
                except OSError:
                    return None

            hunted = False
            if i % 4 == 0:
                # Hunts a preference save: kills as soon as one shows (a save
                # takes about a millisecond; a timed kill rarely meets one).
                end = time.monotonic() + 3.0
                last = save_mark()
                while time.monotonic() < end and proc.poll() is None:
                    mark = save_mark()
                    if mark == "journal" or (last is not None and mark is not None and mark != last):
                        hunted = True
                        break
                    last = mark
                delay = 3.0 - (end - time.monotonic())
            else:
                time.sleep(delay)
            if proc.poll() is not None:
                early_exits += 1
                what = "finished (rc %s) before the kill at %.2f s" % (proc.returncode, delay)
            else:
                saving = hunted or os.path.exists(journal)
                journals += saving
                t_kill = time.time()
                kill_times.append(t_kill)
                os.kill(proc.pid, signal.SIGKILL)
                proc.wait()
                kills += 1
                ph = phase_at(server.entries(), t_kill)
                for p in ph:
                    phases[p] = phases.get(p, 0) + 1
                what = "killed at %.2f s during %s" % (delay, ", ".join((["preference save"] if saving else []) + ph))
            problems, prefs = lib.check_preferences(data)
            problems += lib.check_patches(data, lone=lone)
            found = set()
            cache_problems, entries, temps = lib.check_cache(data, found)
            problems += cache_problems
            for f in found:
                st = os.stat(f)
                parts.setdefault(f, (i, st.st_size, st.st_mtime))
            pending = lib.pending_impressions(prefs)
            queues.append([lib.record_id(json.dumps(rec).encode()) for rec in pending or []])
            for r in queues[-1]:
                snapshots[r] = i
            print("kill %2d: %s; %d cache entries, %d temporaries, %d part files, %s%s" % (
                i, what, entries, len(temps), len(found), "prefs ok" if prefs is not None else "no prefs yet",
                "" if not problems else "; PROBLEMS: " + "; ".join(problems)), flush=True)
            if problems:
                failures.append("after kill %d: %s" % (i, "; ".join(problems)))

        # The final clean run on the same directory, against a healthy backend.
        t0 = time.time()
        summary_file = os.path.join(work, "final.json")
        rc, out, wall = lib.run_sim(["--data-dir", data, "--remote", remote] + server.args() + ["--seed", str(a.seed), "--minutes",
                                     "5", "--no-timeline", "--no-progress", "--json", summary_file], timeout=300)
        t1 = time.time()
        if rc != 0:
            failures.append("the clean run after the kills ended with %s:\n%s" % (rc, out[-3000:]))
        problems, prefs = lib.check_preferences(data)
        problems += lib.check_patches(data, strict=True)
        cache_problems, entries, temps = lib.check_cache(data)
        problems += cache_problems
        if prefs is None:
            problems.append("no preferences after the clean run")
        # Part files of killed downloads: replaced or removed by a later start.
        left = []
        for f, (k, size, mtime) in parts.items():
            if os.path.exists(f):
                st = os.stat(f)
                if (st.st_size, st.st_mtime) == (size, mtime):
                    left.append("%s (from kill %d)" % (f, k))
        if left:
            problems.append("part files no later start replaced: " + "; ".join(left))
        if problems:
            failures.append("after the clean run: " + "; ".join(problems))
        print("clean run: rc %s in %.1f s; %d cache entries, %d temporaries left from killed runs, %d part files "
              "of killed downloads seen, all replaced%s" % (rc, wall, entries, len(temps), len(parts), "" if not problems else "; PROBLEMS: " + "; ".join(problems)))

        # Impressions of the clean run: each shown house ad reaches the server once.
        entries_log = [e for e in server.entries() if t0 <= e["t"] <= t1 and e["outcome"] == "ok"]
        reached = sum(1 for e in entries_log if e["path"].startswith(("/api/event", "/impression/")))
        shown = None
        if os.path.exists(summary_file):
            shown = json.load(open(summary_file))["impressions"]["shown"]
            if shown != reached:
                failures.append("clean run: %d house impressions shown, %d reached the server" % (shown, reached))
        print("clean run: %s house impressions shown, %d display events / impression hits received" % (shown, reached))

        # Impression records of the collection server (the impression tracker's queue).
        # A record is stored once (by its id): a later "ok" post of an id
        # already taken is a copy, as a collection server keeps it.
        stored, arrivals, copies, copy_times = [], {}, {}, {}
        for e in server.entries():
            if e["path"].startswith("/send-data/") and e.get("id") and e["outcome"] == "ok":
                if e["id"] not in arrivals:
                    stored.append(e["id"])
                    arrivals[e["id"]] = 1
                else:
                    copies[e["id"]] = copies.get(e["id"], 0) + 1
                    copy_times.setdefault(e["id"], []).append(e["t"])
        final_pending = lib.pending_impressions(prefs)
        if final_pending is None and not arrivals and not snapshots:
            impression_check = ("NOT CHECKED: this simulator queues no impression records (no \"MP_IMP_LIST\" "
                                "preference, no collection post)")
        else:
            lost = [r for r in snapshots if r not in arrivals]
            # A record the server took while its sender was killed before the
            # answer is sent again by the next start: delivery is at least
            # once, and the id makes it exactly once at the server. A copy
            # with no kill during a post of its record is a fault.
            # A post is at risk from its arrival until the sender has taken
            # the answer in and saved its queue without the record: from the
            # server's "in-flight" line to its "answered" line and the
            # sender's reaction (ANSWER_TAKEN_IN). A kill in that window
            # explains one copy that arrives after the kill.
            resent = 0
            late = 0  # copies whose kill came more than 0.35 s after the post arrived
            windows = {}  # record id -> [(in flight, answered or None)]
            for e in server.entries():
                rid = e.get("id")
                if not e["path"].startswith("/send-data/") or not rid:
                    continue
                if e["outcome"] == "in-flight":
                    windows.setdefault(rid, []).append([e["t"], None])
                elif e["outcome"] == "answered":
                    open_ = [w for w in windows.get(rid, []) if w[1] is None]
                    if open_:
                        open_[0][1] = e["t"]
            dup = [r for r, n in arrivals.items() if n > 1]
            for r, n in copies.items():
                explained = 0
                for start, answered in windows.get(r, []):
                    end = (answered if answered is not None else start + SLOW) + ANSWER_TAKEN_IN
                    hits = [k for k in kill_times
                            if start - 0.01 <= k <= end and any(c > k for c in copy_times.get(r, []))]
                    if hits:
                        explained += 1
                        late += min(hits) > start + 0.35
                resent += min(n, explained)
                if n > explained:
                    dup.append(r)
            # Records leave the queue in its order.
            position = {r: i for i, r in enumerate(stored)}
            disordered = 0
            for q in queues:
                seen = [position[r] for r in q if r in position]
                disordered += sum(1 for x, y in zip(seen, seen[1:]) if y < x)
            if disordered:
                failures.append("%d impression record(s) stored out of their queue order" % disordered)
            if final_pending:
                failures.append("%d impression record(s) still pending after the clean run" % len(final_pending))
            if lost:
                failures.append("%d impression record(s) lost: %s" % (len(lost), lost[:5]))
            if dup:
                failures.append("%d impression record(s) sent twice without a kill: %s" % (len(dup), dup[:5]))
            # The clean run's own records: each one it showed arrives.
            seen_before = set(snapshots)
            for e in server.entries():
                if e["path"].startswith("/send-data/") and e["outcome"] == "ok" and e.get("id") and e["t"] < t0:
                    seen_before.add(e["id"])
            fresh = {e["id"] for e in entries_log if e["path"].startswith("/send-data/") and e.get("id")} - seen_before
            mediation = json.load(open(summary_file))["impressions"].get("mediationShown") \
                if os.path.exists(summary_file) else None
            if mediation is not None and len(fresh) != mediation:
                failures.append("clean run: %d mediation impressions shown, %d new records arrived" % (mediation,
                                                                                                   len(fresh)))
            impression_check = ("%d records pending at some kill; %d stored, each once, %d lost, %d out of order; "
                                "%d copies re-sent after a kill during their post (%d of them killed more than 0.35 s "
                                "after the post arrived), kept once by id; %d sent twice otherwise; clean run: %s "
                                "mediation impressions, %d new records" % (
                                    len(snapshots), len(stored), len(lost), disordered, resent, late, len(dup),
                                    mediation, len(fresh)))
        print("impression records: " + impression_check)
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)
    print("figures: seed %d, %d kills, %d runs finished before their kill, %d restarts, %d kills during a preference "
          "save, %d part files, %d lone counter-patches, phases %s, wall %.1f s" % (
              a.seed, kills, early_exits, a.kills, journals, len(parts), len(lone),
                                                     json.dumps(phases, sort_keys=True), time.monotonic() - started))
    return lib.verdict("kill", failures)


if __name__ == "__main__":
    sys.exit(main())
