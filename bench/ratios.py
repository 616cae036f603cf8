#!/usr/bin/env python3
"""Reads the Google Benchmark JSON files of one bench/run and prints one table:
each of our cases against its peers, measured in the same run.

usage: bench/ratios.py RESULT.json...

Ratio = our time / the peer's time (below 1: we are faster). Cases without a
pair below are listed at the end with their own time, so a new benchmark shows
up before it has a pair."""
import json
import os
import sys

# (bench, our case, peer case, peer label, target). Names are Google Benchmark's.
PAIRS = [
    ("json", "TreeParse/config", "RapidParse/config", "RapidJSON DOM", "<= 1"),
    ("json", "TreeParse/config", "NlohmannParse/config", "nlohmann", ""),
    ("json", "TreeParse/adunits", "RapidParse/adunits", "RapidJSON DOM", "<= 1"),
    ("json", "TreeParse/adunits", "NlohmannParse/adunits", "nlohmann", ""),
    ("json", "TreeParse/array", "RapidParse/array", "RapidJSON DOM", "<= 1"),
    ("json", "TreeParse/array", "NlohmannParse/array", "nlohmann", ""),
    ("json", "TreeWrite/config", "RapidWrite/config", "RapidJSON DOM", "<= 1"),
    ("json", "TreeWrite/config", "NlohmannWrite/config", "nlohmann", ""),
    ("json", "TreeWrite/adunits", "RapidWrite/adunits", "RapidJSON DOM", "<= 1"),
    ("json", "TreeWrite/adunits", "NlohmannWrite/adunits", "nlohmann", ""),
    ("json", "TreeWrite/array", "RapidWrite/array", "RapidJSON DOM", "<= 1"),
    ("json", "TreeWrite/array", "NlohmannWrite/array", "nlohmann", ""),
    ("mapper", "BM_ReadQueueAnswer_Mapper", "BM_ReadQueueAnswer_Nlohmann", "nlohmann", ""),
    ("mapper", "BM_WriteQueueRequest_Mapper", "BM_WriteQueueRequest_Nlohmann", "nlohmann", ""),
    ("mapper", "BM_WriteImpression_Mapper", "BM_WriteImpression_Nlohmann", "nlohmann", ""),
    ("logger", "BM_Ours_FilteredBySeverity", "BM_Spdlog_DisabledLevel", "spdlog (disabled level)", ""),
    ("logger", "BM_Ours_AcceptedToNullOutput", "BM_Spdlog_NullSink", "spdlog null sink", "<= 1"),
    ("number_text", "BM_NumberText/0", "BM_FromChars/0", "std::from_chars", ""),
    ("number_text", "BM_NumberText/1", "BM_FromChars/1", "std::from_chars", ""),
    ("number_text", "BM_NumberText/2", "BM_FromChars/2", "std::from_chars", ""),
    ("number_text", "BM_NumberTextWithoutFromChars/0", "BM_Strtod/0", "strtod", "<= 1"),
    ("number_text", "BM_NumberTextWithoutFromChars/1", "BM_Strtod/1", "strtod", ""),
    ("format", "BM_Velmora_Plain_Int", "BM_Fmt_Plain_Int", "{fmt}", ""),
    ("format", "BM_Velmora_Plain_Double", "BM_Fmt_Plain_Double", "{fmt}", ""),
    ("format", "BM_Velmora_F2", "BM_Fmt_F2", "{fmt}", ""),
    ("format", "BM_Velmora_F2", "BM_Snprintf_F2", "snprintf", ""),
    ("format", "BM_Velmora_Width_N2", "BM_Fmt_Width_F2", "{fmt}", ""),
    ("md5", "BM_Velmora_Md5", "BM_OpenSSL_EVP_Md5", "OpenSSL", ""),
    ("md5", "BM_Velmora_Md5_ShortText/64", "BM_OpenSSL_EVP_Md5_ShortText/64", "OpenSSL", ""),
    ("md5", "BM_Velmora_Md5_ShortText/4096", "BM_OpenSSL_EVP_Md5_ShortText/4096", "OpenSSL", ""),
    ("thread_queue", "BM_MainThreadQueue/10000/real_time", "BM_MutexVectorQueue/10000/real_time", "mutex + vector", ""),
    ("thread_queue", "BM_MainThreadQueue/100000/real_time", "BM_MutexVectorQueue/100000/real_time", "mutex + vector", ""),
    ("http_download", "BM_Library/iterations:10/manual_time", "BM_CurlCommandLine/iterations:10/manual_time", "curl --parallel", "<= 1.5"),
    ("http_download", "BM_LibraryProgressOnWorker/iterations:10/manual_time", "BM_Library/iterations:10/manual_time", "library, no progress", "<= 1.1"),
    ("http_download", "BM_LibraryProgressOnMainThread/iterations:10/manual_time", "BM_Library/iterations:10/manual_time", "library, no progress", "<= 1.1"),
    ("assets_download", "BM_AssetsService/iterations:10/manual_time", "BM_CurlCommandLine/iterations:10/manual_time", "curl --parallel", "<= 1.1"),
    ("assets_download", "BM_HttpClientOnly/iterations:10/manual_time", "BM_CurlCommandLine/iterations:10/manual_time", "curl --parallel", ""),
    ("jni", "BM_JavaClassStaticCall", "BM_RawJniNewStringUtf", "raw JNI", "<= 1.3"),
    ("jni", "BM_JavaClassStaticCall", "BM_RawJniNewStringUtf16", "raw JNI, UTF-16", ""),
]

UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def seconds(run):
    return run["real_time"] * UNITS[run.get("time_unit", "ns")]


def show(t):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if t >= scale:
            return f"{t / scale:.3g} {unit}"
    return f"{t / 1e-9:.3g} ns"


def main(paths):
    results = {}
    for path in paths:
        bench = os.path.basename(path).removesuffix(".json")
        with open(path) as f:
            data = json.load(f)
        results[bench] = {r["name"]: r for r in data.get("benchmarks", []) if r.get("run_type") != "aggregate"}
    rows, paired = [], set()
    for bench, ours, peer, label, target in PAIRS:
        runs = results.get(bench)
        if not runs or ours not in runs or peer not in runs:
            continue
        a, b = seconds(runs[ours]), seconds(runs[peer])
        rows.append((bench, ours, show(a), label, show(b), f"{a / b:.2f}x", target))
        paired.update({(bench, ours), (bench, peer)})
    header = ("bench", "case", "ours", "peer", "peer time", "ours/peer", "target")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: "  ".join(str(v).ljust(w) for v, w in zip(r, widths)).rstrip()
    print(line(header))
    print(line(tuple("-" * w for w in widths)))
    for r in rows:
        print(line(r))
    alone = [(b, n, show(seconds(r))) for b, runs in results.items() for n, r in runs.items() if (b, n) not in paired]
    if alone:
        print("\nWithout a peer:")
        for b, n, t in alone:
            print(f"  {b:<16} {n:<60} {t}")
    missing = sorted({b for b, *_ in PAIRS} - set(results))
    if missing:
        print("\nNot run: " + ", ".join(missing))


if __name__ == "__main__":
    main(sys.argv[1:])
