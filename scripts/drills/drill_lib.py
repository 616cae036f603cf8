"""Shared parts of the drills: the embedded backend's profile and log, runs of tussle-sim, and the
checks of a data directory."""
import atexit
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time


HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


_copy = []


def simulator():
    """A private copy of tussle-sim (a rebuild during the drill does not pull the file away)."""
    if _copy:
        return _copy[0]
    sim = os.environ.get("TUSSLE_SIM", os.path.join(ROOT, "build", "apps", "tussle-sim"))
    if not os.access(sim, os.X_OK):
        sys.exit("drill: %s not found; build it (cmake --build build --target tussle-sim) or set TUSSLE_SIM" % sim)
    d = tempfile.mkdtemp(prefix="drill-bin-")
    atexit.register(shutil.rmtree, d, True)
    _copy.append(shutil.copy2(sim, os.path.join(d, "tussle-sim")))
    return _copy[0]


def record_id(body):
    """A record's identity as the embedded backend's request log gives it: its
    "id", "impression_id" or "record_id" field, else a digest of the record
    without its request time (FNV-1a of its compact text, keys sorted)."""
    try:
        rec = json.loads(body)
    except ValueError:
        rec = None
    readable = rec is not None or body.strip() == b"null"
    if isinstance(rec, dict):
        for key in ("id", "impression_id", "record_id"):
            if key in rec:
                v = rec[key]
                return v if isinstance(v, str) else json.dumps(v)
        rec = {k: v for k, v in rec.items() if k != "request_timestamp"}
    if isinstance(rec, dict):
        text = json.dumps(rec, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()
    else:
        text = body
    h = 1469598103934665603
    for c in text:
        h = ((h ^ c) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return ("hash:" if readable else "unreadable:") + "%016x" % h


def free_port():
    """A port of 127.0.0.1 free now, for backends that keep one address."""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class EmbeddedBackend:
    """The simulator's own backend for a drill: a backend profile file
    (--backend-profile) with the failures given and a request log, read back
    by entries(). Each session of the simulator serves its own."""

    def __init__(self, work, hostile=None, name="backend", **profile):
        # Profiles of one work directory share the log, one line a request.
        self.log = os.path.join(work, "requests.jsonl")
        self.profile = os.path.join(work, name + "-profile.json")
        p = dict(profile, requestLog=self.log)
        if hostile:
            p["hostile"] = hostile
        json.dump(p, open(self.profile, "w"))

    def args(self):
        return ["--backend-profile", self.profile]

    def entries(self):
        """Every line of the log, the "answered" ones too."""
        return read_jsonl(self.log)


def read_jsonl(path):
    out = []
    if os.path.exists(path):
        for line in open(path):
            try:
                out.append(json.loads(line))
            except ValueError:
                pass
    return out


def persistent(data_dir):
    return os.path.join(data_dir, "persistent")


def is_temporary(name):
    # what an interrupted writer leaves (".<target>.<pid>-<n>.tmp") and the next start removes
    return (name.startswith(".") and name.endswith(".tmp")) or name.endswith((".part", ".download"))


def check_preferences(data_dir):
    """(problems, prefs dict or None)."""
    db = os.path.join(persistent(data_dir), "preferences.db")
    if not os.path.exists(db):
        return [], None
    try:
        # a copy: opening the file itself would roll back a hot journal, which the next start must do
        with tempfile.TemporaryDirectory() as t:
            copy = os.path.join(t, "p.db")
            with open(db, "rb") as src, open(copy, "wb") as dst:
                dst.write(src.read())
            for suffix in ("-journal", "-wal"):
                if os.path.exists(db + suffix):
                    with open(db + suffix, "rb") as src, open(copy + suffix, "wb") as dst:
                        dst.write(src.read())
            con = sqlite3.connect(copy)
            result = con.execute("PRAGMA integrity_check").fetchall()
            tables = con.execute("SELECT name FROM sqlite_master WHERE type = 'table'").fetchall()
            # A store killed while its table was being created holds no table
            # once its journal is rolled back: nothing was saved in it yet, and
            # the next start creates the table.
            if result == [("ok",)] and not tables:
                con.close()
                return [], None
            rows = con.execute("SELECT key, value FROM preferences").fetchall()
            con.close()
    except sqlite3.Error as e:
        return ["preferences.db does not open: %s" % e], None
    if result != [("ok",)]:
        return ["preferences.db integrity_check: %s" % result], None
    return [], dict(rows)


def check_patches(data_dir, strict=False, lone=None):
    p = persistent(data_dir)
    state = {}
    problems = []
    for name in ("lastPatch.json", "lastCounterPatch.json"):
        path = os.path.join(p, name)
        if not os.path.exists(path):
            state[name] = None
            continue
        try:
            value = json.load(open(path))
        except ValueError as e:
            problems.append("%s is truncated or malformed: %s" % (name, e))
            continue
        if not isinstance(value, dict):
            problems.append("%s is not a JSON object" % name)
        state[name] = value
    if len(state) == 2 and state["lastPatch.json"] is not None and state["lastCounterPatch.json"] is None:
        problems.append("lastPatch.json without lastCounterPatch.json")
    if len(state) == 2 and state["lastPatch.json"] is None and state["lastCounterPatch.json"] is not None:
        # The counter-patch is written first: a kill during the first store
        # leaves it alone; no start reads it without a patch, the next store
        # replaces it. Allowed after a kill, not after a clean run.
        if strict:
            problems.append("lastCounterPatch.json without lastPatch.json after a clean run")
        elif lone is not None:
            lone.append("lastCounterPatch.json")
    if strict and len(state) == 2 and state["lastPatch.json"] is None and state["lastCounterPatch.json"] is None:
        problems.append("no permanent patch stored after a clean run with a CORE_CONFIG_DIFF")
    return problems


# The extensions a download appends (the content type's).
KNOWN_EXTENSIONS = {".mp4", ".html", ".png", ".gif", ".jpg"}


def check_cache(data_dir, parts=None):
    """(problems, entries, temporaries). A download writes its data to the entry's
    base name (no extension), then the metadata, then renames the data to
    base + extension: after a kill, a data file at the base name without
    metadata, or metadata beside the data still at the base name, is a part
    file the next download of the entry replaces. Those go into `parts` (when
    given) instead of the problems, for a later check that they went."""
    problems, entries, temporaries = [], 0, []
    for folder in ("AssetBundles", "Temp"):
        top = os.path.join(persistent(data_dir), folder)
        for dirpath, _, files in os.walk(top):
            names = set(files)
            metas = {}
            for name in files:
                if is_temporary(name):
                    temporaries.append(os.path.join(dirpath, name))
                    continue
                if name.endswith(".meta"):
                    path = os.path.join(dirpath, name)
                    try:
                        meta = json.load(open(path))
                        ext = meta.get("fileExtension", "") if isinstance(meta, dict) else None
                    except ValueError:
                        ext = None
                    if ext is None:
                        problems.append("unreadable metadata %s" % path)
                        continue
                    data = name[:-5] + ext
                    metas[data] = path
                    if data not in names and parts is not None and ext and name[:-5] in names:
                        parts.add(os.path.join(dirpath, name[:-5]))
                        metas[name[:-5]] = path
                    elif data not in names:
                        problems.append("metadata without a file: %s" % path)
                    else:
                        entries += 1
            for name in files:
                if is_temporary(name) or name.endswith(".meta"):
                    continue
                if name not in metas and parts is not None and os.path.splitext(name)[1] not in KNOWN_EXTENSIONS:
                    parts.add(os.path.join(dirpath, name))
                elif name not in metas:
                    problems.append("file without metadata: %s" % os.path.join(dirpath, name))
    return problems, entries, temporaries


def pending_impressions(prefs):
    """The records of the impression tracker's queue ("MP_IMP_LIST"), or None when the key is absent."""
    if not prefs or "MP_IMP_LIST" not in prefs:
        return None
    try:
        value = json.loads(prefs["MP_IMP_LIST"])
    except (TypeError, ValueError):
        return ["<unreadable MP_IMP_LIST>"]
    out = []
    for item in value if isinstance(value, list) else []:
        rec = json.loads(item) if isinstance(item, str) else item
        out.append(rec)
    return out


def run_sim(args, timeout, env=None):
    """Runs tussle-sim to the end (bounded); (returncode or 'timeout', stdout, wall seconds)."""
    start = time.monotonic()
    proc = subprocess.Popen([simulator()] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, errors="replace", start_new_session=True, env=env)
    try:
        out, err = proc.communicate(timeout=timeout)
        rc = proc.returncode
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        rc = "timeout"
    return rc, out + err, time.monotonic() - start


def rss_change(samples, first_at=60):
    """(first-minute kB, last kB, relative change) of the summary's "rss" samples."""
    first = next((s[1] for s in samples if s[0] >= first_at), None)
    last = samples[-1][1] if samples else None
    if not first or not last:
        return first, last, None
    return first, last, (last - first) / first


def verdict(drill, failures):
    """Prints the drill's verdict and its failures; the exit status."""
    if failures:
        print("%s drill: FAILED" % drill)
        for f in failures:
            print("  - " + f)
        return 1
    print("%s drill: OK" % drill)
    return 0
