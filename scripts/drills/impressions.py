#!/usr/bin/env python3
"""Impressions drill: sessions of tussle-sim queue impression records while
the collection server is down and are SIGKILLed at random moments; a last run
against a working server must deliver every record exactly once, in the
order of the queue.

usage: scripts/drills/impressions.py [--kills 8] [--seed N] [--keep]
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


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--kills", type=int, default=8)
    ap.add_argument("--seed", type=int, default=int(time.time()) % 100000)
    ap.add_argument("--keep", action="store_true", help="keep the work directory")
    a = ap.parse_args()
    rnd = random.Random(a.seed)
    work = tempfile.mkdtemp(prefix="drill-impressions-")
    data = os.path.join(work, "data")
    down = lib.EmbeddedBackend(work, name="collection-down", collectionDown=True)
    server = lib.EmbeddedBackend(work, name="healthy")
    failures, queues, kills, early, refused = [], [], 0, 0, 0
    started = time.monotonic()
    try:
        for i in range(1, a.kills + 1):
            args = ["--data-dir", data] + down.args() + ["--seed", str(a.seed + i), "--minutes", "30",
                    "--no-timeline", "--no-progress"]
            proc = subprocess.Popen([lib.simulator()] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # A 30-minute session on the embedded backend lasts about a second.
            delay = rnd.uniform(0.1, 0.6)
            time.sleep(delay)
            if proc.poll() is None:
                os.kill(proc.pid, signal.SIGKILL)
                kills += 1
            else:
                early += 1
            proc.wait()
            problems, prefs = lib.check_preferences(data)
            pending = lib.pending_impressions(prefs) or []
            queues.append([lib.record_id(json.dumps(rec).encode()) for rec in pending])
            print("run %2d: %s at %.2f s; %d records pending%s" % (
                i, "killed" if proc.returncode == -signal.SIGKILL else "ended (rc %s)" % proc.returncode, delay,
                len(pending), "" if not problems else "; PROBLEMS: " + "; ".join(problems)), flush=True)
            if problems:
                failures.append("after run %d: %s" % (i, "; ".join(problems)))
            # A queue keeps what it had: nothing was delivered while the server is down.
            if len(queues) > 1 and queues[-1][:len(queues[-2])] != queues[-2]:
                failures.append("run %d: the queue lost or reordered records it held before" % i)

        rc, out, wall = lib.run_sim(["--data-dir", data] + server.args() + ["--seed", str(a.seed), "--minutes",
                                     "5", "--no-timeline", "--no-progress"], timeout=300)
        if rc != 0:
            failures.append("the run against the working server ended with %s:\n%s" % (rc, out[-3000:]))
        problems, prefs = lib.check_preferences(data)
        final_pending = lib.pending_impressions(prefs) or []
        # The backends keep no record of their own: a record id taken twice
        # in the log is a copy.
        delivered, copies = [], 0
        for e in server.entries():
            if e["path"].startswith("/send-data/") and e.get("id") and e["outcome"] == "ok":
                delivered.append(e["id"])
        copies = len(delivered) - len(set(delivered))
        queued = queues[-1] if queues else []
        position = {}
        for k, r in enumerate(delivered):
            position.setdefault(r, k)
        lost = [r for r in queued if r not in position]
        order = [position[r] for r in queued if r in position]
        if not queued:
            failures.append("no impression record was queued while the collection server was down")
        if lost:
            failures.append("%d record(s) never delivered: %s" % (len(lost), lost[:5]))
        if copies:
            failures.append("%d record(s) delivered more than once" % copies)
        if order != sorted(order) or order[:1] not in ([], [0]):
            failures.append("the queued records were not delivered first and in queue order")
        if final_pending:
            failures.append("%d record(s) still pending after the run against the working server" % len(final_pending))
        refused = sum(1 for e in server.entries() if e.get("outcome") == "down")
        print("working server: rc %s in %.1f s; %d records queued while down, %d delivered in all (%d queued ones "
              "first, in order: %s), %d copies, %d pending at the end" % (
                  rc, wall, len(queued), len(delivered), len(order), order == sorted(order), copies,
                  len(final_pending)))
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)
    print("figures: seed %d, %d kills, %d runs ended before their kill, %d refused posts, wall %.1f s" % (
        a.seed, kills, early, refused, time.monotonic() - started))
    return lib.verdict("impressions", failures)


if __name__ == "__main__":
    sys.exit(main())
