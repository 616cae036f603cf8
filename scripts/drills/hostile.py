#!/usr/bin/env python3
"""Hostile-backend drill: sessions of tussle-sim against its embedded
backend's failure profiles (--backend-profile "hostile": 5xx answers, dropped
connections, stalls, garbage, huge bodies, trickled bodies, bodies that never
end, long arrays of bad elements), one failure on one route (or on every
route) per session. Checks for each: the session ends by itself within the
wall limit with its summary written, and its peak resident memory stays
under the limit.

usage: scripts/drills/hostile.py [--short] [--jobs N] [--seconds S] [--keep]
  --short  each failure on every route at once (8 sessions; what CI runs);
           otherwise each failure on each route (64 sessions)
Exit status 0 when every session kept its bounds; the summary names each
session that did not, and what it broke."""
import argparse
import concurrent.futures
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drill_lib as lib  # noqa: E402

MODES = ["5xx", "drop", "stall", "garbage", "huge", "trickle", "endless", "bad-elements"]
ROUTES = ["queue", "event", "collection", "impression", "click", "creative", "remote", "probe"]


def run_one(work, mode, routes, a):
    """One session; a dict of what it did and the bounds it broke."""
    name = mode + "@" + ("all" if routes is None else ",".join(routes))
    d = os.path.join(work, name.replace(",", "+").replace("@", "-"))
    os.makedirs(d)
    profile = {"mode": mode, "seconds": a.stall}
    if routes is not None:
        profile["routes"] = routes
    profile_file = os.path.join(d, "profile.json")
    json.dump({"hostile": profile}, open(profile_file, "w"))
    summary = os.path.join(d, "summary.json")
    args = [lib.simulator(), "--seconds", str(a.seconds), "--seed", str(a.seed), "--data-dir", os.path.join(d, "data"),
            "--backend-profile", profile_file, "--http-wait", str(a.http_wait), "--rss-every", "5",
            "--no-timeline", "--no-progress", "--json", summary]
    start = time.monotonic()
    proc = subprocess.Popen(args, stdout=open(os.path.join(d, "out.txt"), "w"), stderr=subprocess.STDOUT,
                            start_new_session=True)
    deadline = start + a.wall_limit
    rc, usage = None, None
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            rc = os.waitstatus_to_exitcode(status)
            break
        if time.monotonic() > deadline:
            os.killpg(proc.pid, signal.SIGKILL)
            _, status, usage = os.wait4(proc.pid, 0)
            rc = "timeout"
            break
        time.sleep(0.05)
    wall = time.monotonic() - start
    peak_mb = usage.ru_maxrss / 1024.0 if usage else None
    broke = []
    if rc == "timeout":
        broke.append("did not end within %d s" % a.wall_limit)
    elif rc < 0:
        broke.append("ended by signal %d" % -rc)
    elif rc not in (0, 1):  # 1: errors logged for the failed requests, expected
        broke.append("exit code %d" % rc)
    if rc != "timeout" and not os.path.exists(summary):
        broke.append("no summary written")
    elif rc != "timeout":
        try:
            s = json.load(open(summary))
            if s.get("simulatedSeconds", a.seconds) + 1e-6 < a.seconds:
                broke.append("simulated %.1f of %d s" % (s.get("simulatedSeconds", 0), a.seconds))
        except ValueError:
            broke.append("unreadable summary")
    if peak_mb is not None and peak_mb >= a.rss_limit:
        broke.append("peak RSS %.0f MB (limit %d MB)" % (peak_mb, a.rss_limit))
    if broke:
        tail = open(os.path.join(d, "out.txt"), errors="replace").read()[-1500:]
        broke.append("last output:\n" + tail)
    return {"name": name, "rc": rc, "wall": wall, "peak_mb": peak_mb, "broke": broke}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--short", action="store_true", help="each failure on every route at once (CI)")
    ap.add_argument("--jobs", type=int, default=max(1, min(4, (os.cpu_count() or 2) // 2)))
    ap.add_argument("--seconds", type=int, default=30, help="simulated seconds of each session")
    ap.add_argument("--http-wait", type=float, default=20, help="tussle-sim --http-wait of each session")
    ap.add_argument("--stall", type=float, default=30, help="seconds a stalled or trickled answer lasts")
    ap.add_argument("--wall-limit", type=int, default=150, help="wall seconds a session may take")
    ap.add_argument("--rss-limit", type=int, default=100, help="MB of peak resident memory a session may use")
    ap.add_argument("--seed", type=int, default=int(time.time()) % 100000)
    ap.add_argument("--keep", action="store_true", help="keep the work directory")
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="drill-hostile-")
    if a.short:
        # Huge creatives too: the download goes to the disk (433 MB in the
        # work directory, removed at the end) and the texture loader refuses
        # the file unread, so memory stays within the bound.
        cases = [(m, None) for m in MODES]
    else:
        cases = [(m, [r]) for m in MODES for r in ROUTES]
    started = time.monotonic()
    results = []
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
            for r in pool.map(lambda c: run_one(work, c[0], c[1], a), cases):
                results.append(r)
                print("%-40s rc %-7s %6.1f s wall  peak %5.1f MB  %s" % (
                    r["name"], r["rc"], r["wall"], r["peak_mb"] or 0, "ok" if not r["broke"] else "FAILED"),
                    flush=True)
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("work directory kept: " + work)
    failures = ["%s: %s" % (r["name"], "; ".join(r["broke"])) for r in results if r["broke"]]
    print("figures: seed %d, %d sessions of %d simulated s, longest %.1f s wall, highest peak RSS %.1f MB, "
          "%d failed, drill wall %.1f s" % (a.seed, len(results), a.seconds, max(r["wall"] for r in results),
                                            max(r["peak_mb"] or 0 for r in results), len(failures),
                                            time.monotonic() - started))
    return lib.verdict("hostile", failures)


if __name__ == "__main__":
    sys.exit(main())
