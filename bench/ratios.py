#!/usr/bin/env python3
"""Reads the Google Benchmark JSON files of one bench/run and prints one table:
each of our cases against its peer, measured in the same run, with its goal
and a pass/fail mark.

usage: bench/ratios.py [--load-dir DIR] RESULT.json...

One statistic and one direction throughout:
- every figure is the MEDIAN of all repetitions of the case (Google
  Benchmark's per-repetition results; its aggregates are ignored);
- every ratio is PEER / OURS: the peer's time (or memory) over ours, so above
  1 means we are faster (or smaller). A goal "ours <= 1.3x the peer" is
  written ">= 0.77".
Rows of one value (memory kept) compare it with a bound in its own unit.
A row whose cases did not run is listed as "not run"; cases without a row are
listed at the end with their median, so a new benchmark shows up before it
has a row. DIR/<bench>.load holds the load average printed for each bench."""
import json
import os
import statistics
import sys

RAPID = "RapidJSON_DOM_MemoryPoolAllocator_defaultflags"
NLOHMANN = "nlohmann_json_parse"
SIMD = "simdjson_dom_parser"


def json_rows():
    rows = []
    for doc in ("config", "adunits", "array", "array20", "array100"):
        goal = 1.0 if doc in ("config", "adunits", "array") else None
        rows.append(("time", "json", f"Cold/Tree/{doc}", f"Cold/{RAPID}/{doc}", "RapidJSON DOM, cold", goal))
    for doc in ("config", "adunits", "array", "array20"):
        goal = 1.2 if doc in ("config", "adunits", "array") else None
        rows.append(("time", "json", f"Hot/Tree/{doc}", f"Hot/{RAPID}/{doc}", "RapidJSON DOM, hot", goal))
    rows.append(("counter", "json", "Kept/Tree", "kept_MiB", "MiB kept per thread", ("<=", 1.0)))
    rows.append(("counter", "json", f"Kept/{RAPID}", "kept_MiB", "MiB kept per thread (RapidJSON)", None))
    rows.append(("counter_ratio", "json", "Cold/Tree/array100", f"Cold/{RAPID}/array100", "peak_MiB",
                 "RapidJSON peak RSS, 100 MB array", 1 / 1.1))
    for doc in ("config", "adunits", "array"):
        rows.append(("time", "json", f"Cold/Tree/{doc}", f"Cold/{SIMD}/{doc}", "simdjson DOM, cold (reference)", None))
        rows.append(("time", "json", f"Hot/Tree/{doc}", f"Hot/{SIMD}/{doc}", "simdjson DOM, hot (reference)", None))
        rows.append(("time", "json", f"Hot/Tree/{doc}", f"Hot/{NLOHMANN}/{doc}", "nlohmann, hot", None))
    for doc in ("config", "adunits", "array"):
        rows.append(("time", "json", f"Write/Tree/{doc}", f"Write/RapidJSON_Writer_StringBuffer/{doc}",
                     "RapidJSON Writer", None))
    return rows


# (kind, bench, ours, peer or counter, ..., label, goal); see json_rows.
ROWS = json_rows() + [
    ("time", "logger", "BM_Ours_FilteredBySeverity", "BM_Peer_Spdlog_1_10_NullSinkSt_FilteredByLevel",
     "spdlog, filtered out", 1.0),
    ("time", "logger", "BM_Ours_AcceptedToNullOutput", "BM_Peer_Spdlog_1_10_NullSinkSt_Accepted",
     "spdlog null sink", None),
    ("time", "jni", "BM_JavaClassStaticCall", "BM_RawJniNewStringUtf", "raw JNI, cached IDs", 1 / 1.3),
    ("time", "jni", "BM_JavaClassStaticCall", "BM_RawJniNewStringUtf16", "raw JNI, UTF-16", None),
    ("time", "format", "BM_Velmora_Plain_Double", "BM_Fmt_Plain_Double", "{fmt} \"{}\" to a string", 1.0),
    ("time", "format", "BM_Velmora_Plain_Int", "BM_Fmt_Plain_Int", "{fmt} \"{}\" to a string", None),
    ("time", "format", "BM_Velmora_F2", "BM_Fmt_F2", "{fmt} \"{:.2f}\"", None),
    ("time", "format", "BM_Velmora_F2", "BM_Snprintf_F2", "snprintf \"%.2f\"", None),
    ("time", "format", "BM_Velmora_Width_N2", "BM_Fmt_Width_F2", "{fmt} \"{:<10.2f}\"", None),
    ("time", "thread_queue", "BM_MainThreadQueue/10000", "BM_Peer_StdMutex_StdVector_SwapOnDispatch/10000",
     "mutex + vector", 1.0),
    ("time", "thread_queue", "BM_MainThreadQueue/100000", "BM_Peer_StdMutex_StdVector_SwapOnDispatch/100000",
     "mutex + vector", 1.0),
    ("time", "md5", "BM_Velmora_Md5", "BM_OpenSSL_EVP_Md5_ReusedContext", "OpenSSL EVP, reused context", None),
    ("time", "md5", "BM_Velmora_Md5_ShortText/64", "BM_OpenSSL_EVP_Md5_ReusedContext_ShortText/64",
     "OpenSSL EVP, reused context", None),
    ("time", "md5", "BM_Velmora_Md5_ShortText/4096", "BM_OpenSSL_EVP_Md5_ReusedContext_ShortText/4096",
     "OpenSSL EVP, reused context", None),
    ("time", "mapper", "BM_ReadQueueAnswer_Mapper", "BM_ReadQueueAnswer_Nlohmann", "nlohmann", None),
    ("time", "mapper", "BM_WriteQueueRequest_Mapper", "BM_WriteQueueRequest_Nlohmann", "nlohmann", None),
    ("time", "mapper", "BM_WriteImpression_Mapper", "BM_WriteImpression_Nlohmann", "nlohmann", None),
    ("time", "http_download", "BM_Library", "BM_CurlCommandLine", "curl --parallel-max 3", 1 / 1.5),
    ("time", "http_download", "BM_LibraryProgressOnWorker", "BM_Library", "library, no progress", 1 / 1.1),
    ("time", "http_download", "BM_LibraryProgressOnMainThread", "BM_Library", "library, no progress", 1 / 1.1),
    ("time", "assets_download", "BM_AssetsService", "BM_CurlCommandLine", "curl --parallel-max 3", 1 / 1.1),
    ("time", "assets_download", "BM_HttpClientOnly", "BM_CurlCommandLine", "curl --parallel-max 3", None),
]

UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
SUFFIXES = ("/manual_time", "/real_time", "/process_time")


def base_name(name):
    """The case name without Google Benchmark's /iterations:N and time suffixes."""
    parts = [p for p in name.split("/") if not p.startswith("iterations:") and "/" + p not in SUFFIXES]
    return "/".join(parts)


def seconds(run):
    return run["real_time"] * UNITS[run.get("time_unit", "ns")]


def show(t):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if t >= scale:
            return f"{t / scale:.3g} {unit}"
    return f"{t / 1e-9:.3g} ns"


def load(paths):
    """bench -> case -> list of repetitions (skipped runs left out)."""
    results = {}
    for path in paths:
        bench = os.path.basename(path).removesuffix(".json")
        with open(path) as f:
            data = json.load(f)
        runs = results.setdefault(bench, {})
        for r in data.get("benchmarks", []):
            if r.get("run_type") == "aggregate" or r.get("error_occurred"):
                continue
            runs.setdefault(base_name(r["name"]), []).append(r)
    return results


def median_time(reps):
    return statistics.median(seconds(r) for r in reps)


def median_counter(reps, counter):
    values = [r[counter] for r in reps if counter in r]
    return statistics.median(values) if values else None


def verdict(value, goal):
    if goal is None:
        return "", ""
    if isinstance(goal, tuple):
        op, bound = goal
        ok = value <= bound if op == "<=" else value >= bound
        return f"{op} {bound:g}", "PASS" if ok else "FAIL"
    return f">= {goal:.2f}", "PASS" if value >= goal else "FAIL"


def main(argv):
    load_dir = None
    if len(argv) >= 2 and argv[0] == "--load-dir":
        load_dir, argv = argv[1], argv[2:]
    results = load(argv)
    loads = {}
    if load_dir:
        for b in results:
            p = os.path.join(load_dir, b + ".load")
            if os.path.exists(p):
                loads[b] = open(p).read().strip()
    rows, used, not_run = [], set(), []
    for row in ROWS:
        kind, bench = row[0], row[1]
        runs = results.get(bench)
        if runs is None:
            continue
        if kind == "time":
            _, _, ours, peer, label, goal = row
            if ours not in runs or peer not in runs:
                not_run.append(f"{bench}: {ours} vs {peer}")
                continue
            a, b = median_time(runs[ours]), median_time(runs[peer])
            target, mark = verdict(b / a, goal)
            rows.append((bench, ours, show(a), label, show(b), f"{b / a:.2f}x", target, mark, loads.get(bench, "")))
            used.update({(bench, ours), (bench, peer)})
        elif kind == "counter":
            _, _, case, counter, label, goal = row
            value = median_counter(runs.get(case, []), counter)
            if value is None:
                not_run.append(f"{bench}: {case}")
                continue
            target, mark = verdict(value, goal)
            rows.append((bench, case, f"{value:.3g} {counter}", label, "", "", target, mark, loads.get(bench, "")))
            used.add((bench, case))
        elif kind == "counter_ratio":
            _, _, ours, peer, counter, label, goal = row
            a = median_counter(runs.get(ours, []), counter)
            b = median_counter(runs.get(peer, []), counter)
            if a is None or b is None or a <= 0:
                not_run.append(f"{bench}: {ours} vs {peer} ({counter})")
                continue
            target, mark = verdict(b / a, goal)
            rows.append((bench, ours + " " + counter, f"{a:.4g}", label, f"{b:.4g}", f"{b / a:.2f}x", target, mark,
                         loads.get(bench, "")))
            used.update({(bench, ours), (bench, peer)})
    header = ("bench", "case", "ours", "peer", "peer value", "peer/ours", "goal", "result", "load (1/5/15 min)")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: "  ".join(str(v).ljust(w) for v, w in zip(r, widths)).rstrip()
    print("Medians of all repetitions; peer/ours: above 1 we are faster (smaller).")
    print(line(header))
    print(line(tuple("-" * w for w in widths)))
    for r in rows:
        print(line(r))
    marks = [r[7] for r in rows if r[7]]
    print(f"\n{marks.count('PASS')} of {len(marks)} goals pass.")
    if not_run:
        print("\nRows not run: " + "; ".join(not_run))
    alone = [(b, n, show(median_time(reps))) for b, runs in results.items() for n, reps in runs.items()
             if (b, n) not in used]
    if alone:
        print("\nWithout a row:")
        for b, n, t in alone:
            print(f"  {b:<16} {n:<70} {t}")
    missing = sorted({r[1] for r in ROWS} - set(results))
    if missing:
        print("\nNot run: " + ", ".join(missing))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
