#!/usr/bin/env python3
"""Soak drill: a day of simulated play against the simulator's healthy embedded backend (a few
minutes of wall time; --hours for other lengths).
Checks: the run ends cleanly; memory flat (RSS at the end at most 2% above RSS
after the first hour, the warm-up, and reported against the first minute); and
the summary's counts are what the pacing settings predict: every interval
between two interstitials at least INTERSTITIAL_ADS_INTERVAL and at most that
plus two levels, a rewarded video and an interstitial; the number of
interstitials between T/max and T/min interval; rewarded offers every
rewardedEveryLevels levels accepted at rewardedAcceptRate (within 5 sigma);
every house impression shown reaching the server once.

usage: scripts/drills/soak.py [--hours 24] [--max-growth 0.02] [--seed N] [--wall-limit 1800]"""
import argparse
import json
import math
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drill_lib as lib  # noqa: E402

# The player profile the predictions use (the simulator's defaults, written out).
PLAYER = {"levelSeconds": 5, "levelJitter": 0.2, "skipRate": 0.2, "clickRate": 0.1, "interstitialSeconds": 3,
          "rewardedSeconds": 5, "rewardedAcceptRate": 0.7, "rewardedEveryLevels": 3}
INTERVAL = 30
REMOTE = {"CONTROLS_TYPE": "1", "CP_ACTIVE": "TRUE", "INTERSTITIALS_ACTIVE": "TRUE",
          "INTERSTITIAL_ADS_INTERVAL": str(INTERVAL)}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--hours", type=float, default=24)
    ap.add_argument("--max-growth", type=float, default=0.02, help="RSS growth allowed after the first hour")
    ap.add_argument("--seed", type=int, default=int(time.time()) % 100000)
    ap.add_argument("--wall-limit", type=float, default=1800)
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="drill-soak-")
    player, remote, summary_file = (os.path.join(work, n) for n in ("player.json", "remote.json", "summary.json"))
    json.dump(PLAYER, open(player, "w"))
    json.dump(REMOTE, open(remote, "w"))
    server = lib.EmbeddedBackend(work)
    failures = []
    T = a.hours * 3600
    try:
        t0 = time.time()
        rc, out, wall = lib.run_sim(["--data-dir", os.path.join(work, "data"), "--remote", remote] + server.args() + ["--seed",
                                     str(a.seed), "--seconds", str(T), "--player", player, "--no-timeline",
                                     "--no-progress", "--rss-every", "60", "--json", summary_file],
                                    timeout=a.wall_limit)
        t1 = time.time()
        if rc != 0:
            failures.append("the run ended with %s:\n%s" % (rc, out[-3000:]))
        if not os.path.exists(summary_file):
            raise SystemExit(print("soak drill: FAILED (no summary)\n" + out[-3000:]) or 1)
        s = json.load(open(summary_file))
        samples = s.get("rss", [])
        first, last, change = lib.rss_change(samples)
        warm, _, steady = lib.rss_change(samples, first_at=3600 if T > 3600 else 60)
        if steady is None:
            failures.append("no RSS samples")
        elif steady > a.max_growth:
            failures.append("RSS %d kB at the end is %+.1f%% of %d kB after the first hour (at most %+.1f%%)" % (
                last, steady * 100, warm, a.max_growth * 100))

        # Pacing.
        # Every interstitial shown, from either source (the facade picks it).
        inter = s["ads"]["interstitial"]["house"]["shown"] + s["ads"]["interstitial"]["mediation"]["shown"]
        intervals = s["interstitialIntervals"]
        lmax = PLAYER["levelSeconds"] * (1 + PLAYER["levelJitter"])
        upper = INTERVAL + 2 * lmax + PLAYER["rewardedSeconds"] + PLAYER["interstitialSeconds"] + 2
        short = [x for x in intervals if x < INTERVAL - 0.05]
        long_ = [x for x in intervals if x > upper]
        if short:
            failures.append("%d interstitial interval(s) under %d s: %s" % (len(short), INTERVAL, short[:5]))
        if long_:
            failures.append("%d interstitial interval(s) over %.0f s: %s" % (len(long_), upper, long_[:5]))
        lo, hi = math.floor(T / upper) - 1, math.floor(T / INTERVAL)
        if not lo <= inter <= hi:
            failures.append("%d interstitials shown, predicted %d..%d" % (inter, lo, hi))
        levels = s["levels"]
        offers = levels // PLAYER["rewardedEveryLevels"]
        # Accepted offers alternate house and mediation videos.
        rewarded = s["ads"]["rewarded"]["house"]["requested"] + s["ads"]["rewarded"]["mediation"]["requested"]
        p = PLAYER["rewardedAcceptRate"]
        sigma = math.sqrt(offers * p * (1 - p)) or 1
        if abs(rewarded - offers * p) > 5 * sigma:
            failures.append("%d rewarded videos for %d offers, predicted %.0f +- %.0f" % (rewarded, offers, offers * p,
                                                                                     5 * sigma))
        lmin = PLAYER["levelSeconds"] * (1 - PLAYER["levelJitter"])
        if not T / (lmax + PLAYER["rewardedSeconds"] + PLAYER["interstitialSeconds"]) <= levels <= T / lmin:
            failures.append("%d levels in %.0f s does not fit levels of %.1f..%.1f s" % (levels, T, lmin, lmax))
        # Impressions: every house ad shown reached the server once.
        ok = [e for e in server.entries() if t0 <= e["t"] <= t1 and e["outcome"] == "ok"]
        reached = sum(1 for e in ok if e["path"].startswith(("/api/event", "/impression/")))
        shown = s["impressions"]["shown"]
        if shown != reached:
            failures.append("%d house impressions shown, %d reached the server" % (shown, reached))
        print("soak: rc %s, wall %.1f s for %.0f simulated s; %d levels, %d interstitials (intervals %.1f..%.1f s, "
              "predicted %d..%d shows), %d rewarded of %d offers, %d impressions shown / %d received" % (
                  rc, wall, s["simulatedSeconds"], levels, inter, min(intervals or [0]), max(intervals or [0]), lo, hi,
                  rewarded, offers, shown, reached))
        print("figures: seed %d, RSS first minute %s kB, first hour %s kB, end %s kB (%s vs the first hour, %s vs "
              "the first minute); hourly: %s" % (
                  a.seed, first, warm, last, "n/a" if steady is None else "%+.1f%%" % (steady * 100),
                  "n/a" if change is None else "%+.1f%%" % (change * 100),
                  " ".join("%d(anon %d)" % (s[1], s[2] if len(s) > 2 else -1) for s in samples if s[0] % 3600 == 0)))
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)
    return lib.verdict("soak", failures)


if __name__ == "__main__":
    sys.exit(main())
