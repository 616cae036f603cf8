#!/usr/bin/env python3
"""Faults drill: an hour of simulated play against the simulator's embedded
backend in its mixed-fault mode (it drops, stalls, answers 5xx and garbage at
random, on every route). Checks: no crash (the simulator ends
by itself with a summary, no signal), no hang (a wall-time limit), and RSS after
the hour within 10% of RSS after the first minute.

usage: scripts/drills/faults.py [--minutes 60] [--seed N] [--fault-rate 0.3] [--wall-limit 900]"""
import argparse
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drill_lib as lib  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--minutes", type=float, default=60)
    ap.add_argument("--seed", type=int, default=int(time.time()) % 100000)
    ap.add_argument("--fault-rate", type=float, default=0.3)
    ap.add_argument("--wall-limit", type=float, default=900)
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="drill-faults-")
    summary_file = os.path.join(work, "summary.json")
    server = lib.EmbeddedBackend(work, hostile={"mode": "mixed", "rate": a.fault_rate, "seconds": 2})
    failures = []
    try:
        rc, out, wall = lib.run_sim(["--data-dir", os.path.join(work, "data")] + server.args() + ["--seed",
                                     str(a.seed), "--minutes", str(a.minutes), "--no-timeline", "--no-progress",
                                     "--rss-every", "60", "--json", summary_file], timeout=a.wall_limit)
        outcomes = {}
        requests = [e for e in server.entries() if e["outcome"] != "answered"]
        for e in requests:
            outcomes[e["outcome"]] = outcomes.get(e["outcome"], 0) + 1
        if rc == "timeout":
            failures.append("hang: no end within %.0f s of wall time" % a.wall_limit)
        elif rc < 0 or rc >= 128:
            failures.append("crash: the simulator ended with %s\n%s" % (rc, out[-3000:]))
        elif not os.path.exists(summary_file):
            failures.append("no summary written (rc %s)\n%s" % (rc, out[-3000:]))
        total = sum(outcomes.values())
        late = sum(1 for e in requests if e["path"] != "/remote-config") if rc != "timeout" else 0
        if total < 100 or late < 50:
            failures.append("the session went quiet: %d requests in all" % total)
        first = last = change = None
        samples = []
        if os.path.exists(summary_file):
            summary = json.load(open(summary_file))
            samples = summary.get("rss", [])
            first, last, change = lib.rss_change(samples)
            if change is None:
                failures.append("no RSS samples in the summary")
            elif abs(change) > 0.10:
                failures.append("RSS after the run %d kB is %+.1f%% of %d kB after the first minute" %
                                (last, change * 100, first))
            if summary.get("simulatedSeconds", 0) < a.minutes * 60 - 1:
                failures.append("the run ended at %s simulated seconds" % summary.get("simulatedSeconds"))
        result = [l for l in out.splitlines() if l.startswith("result:") or "console " in l]
        print("faults: rc %s, wall %.1f s, requests %s" % (rc, wall, json.dumps(outcomes, sort_keys=True)))
        print("faults: %s" % " | ".join(s.strip() for s in result))
        print("figures: seed %d, RSS first minute %s kB, end %s kB (%s), %d samples: %s" % (
            a.seed, first, last, "n/a" if change is None else "%+.1f%%" % (change * 100), len(samples),
            " ".join("%d(anon %d)" % (s[1], s[2] if len(s) > 2 else -1) for s in samples[::10])))
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)
    return lib.verdict("faults", failures)


if __name__ == "__main__":
    sys.exit(main())
