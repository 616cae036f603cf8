#!/usr/bin/env python3
"""The drills' own backend for tussle-sim --backend: every route the SDK calls,
on 127.0.0.1 (ephemeral port), with a bounded lifetime.

Modes:
  healthy  answers every route
  slow     impression sends (Fenn display events, impression hits, collection
           posts) answer after --slow seconds, so kills land while they are in flight
  slow-collection  only the collection posts are slow (the session runs on to
           its mediation impressions)
  collection-down  the collection posts answer 503 (logged "down"); the rest is healthy
  faults   each request at random: dropped, stalled, 5xx, garbage or a proper answer
           (the Fenn queue gets no garbage: after one the session asks no more)

Every request is appended to --log as a JSON line {"t", "method", "path", "outcome",
"id"} (a collection post also gets a line "answered" once its answer is written); "id" is the record id of a collection post (its "id"/"impression_id"
field, else the record without its request time). The collection routes keep
each record once, as a collection server must: a record whose id was already
taken (sent again because its sender died before the answer) is answered like
the first and logged with the outcome "duplicate". The port is written to
--port-file once the server listens.
"""
import argparse
import hashlib
import json
import os
import random
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOGO = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000002000000020806000000"
    "72b60d240000001049444154789c63f8cfc0f01f0a2114004 5cc07f966cbff390000000049454e44ae426082".replace(" ", ""))


def mp4(timescale=1000, duration=15000):
    be = lambda v: struct.pack(">I", v)
    mvhd = b"\0" * 4 + be(0) + be(0) + be(timescale) + be(duration) + b"\0" * 80
    mvhd = be(len(mvhd) + 8) + b"mvhd" + mvhd
    moov = be(len(mvhd) + 8) + b"moov" + mvhd
    return be(16) + b"ftypisom" + be(0) + moov


PROMOTED = {
    "banner": [("com.marlowbyte.stackrush", "Stack Rush"), ("com.marlowbyte.tinyfarm", "Tiny Farm")],
    "video": [("com.marlowbyte.driftkings", "Drift Kings")],
    "interstitial": [("com.marlowbyte.blockpop", "Block Pop"), ("com.marlowbyte.skyhop", "Sky Hop")],
    "rewarded": [("com.marlowbyte.goldmine", "Gold Mine")],
}


def queue_answer(base, app_id):
    units, n = {}, 0
    for unit, apps in PROMOTED.items():
        units[unit] = []
        for app, name in apps:
            tracked = n % 2 == 0
            n += 1
            e = {"app_id": app, "app_name": name, "app_type": "game",
                 "click_url": f"{base}/click/{unit}/{app}",
                 "impression_url": f"{base}/impression/{unit}/{app}" if tracked else "",
                 "alternative_click_url": "", "app_store_product_page_id": ""}
            if unit == "banner":
                e["assets"] = {"standard": f"{base}/cdn/banner/{app}-320x50.png",
                               "ipad": f"{base}/cdn/banner/{app}-728x90.png"}
            elif unit == "video":
                e["assets"] = {"video": f"{base}/cdn/video/{app}.mp4"}
            else:
                e["assets"] = {"html": f"{base}/cdn/{unit}/{app}.html", "video": f"{base}/cdn/{unit}/{app}.mp4"}
            units[unit].append(e)
    return json.dumps({"app": app_id, "ad_units": units})


def record_id(body):
    try:
        rec = json.loads(body)
    except ValueError:
        return "unreadable:" + hashlib.sha1(body).hexdigest()
    if isinstance(rec, dict):
        for key in ("id", "impression_id", "record_id"):
            if key in rec:
                return str(rec[key])
        rec = {k: v for k, v in rec.items() if k != "request_timestamp"}
    return "sha1:" + hashlib.sha1(json.dumps(rec, sort_keys=True).encode()).hexdigest()


class Drill:
    def __init__(self, args):
        self.args = args
        self.random = random.Random(args.seed)
        self.lock = threading.Lock()
        self.log = open(args.log, "a", buffering=1) if args.log else None
        self.remote_fetches = 0
        self.collected = set()  # record ids the collection routes took

    def collect(self, rid):
        """True for a record id not taken before."""
        with self.lock:
            if rid in self.collected:
                return False
            self.collected.add(rid)
            return True

    def note(self, **fields):
        fields["t"] = round(time.time(), 3)
        if self.log:
            with self.lock:
                self.log.write(json.dumps(fields) + "\n")

    def fault(self):
        # dropped, stalled, 5xx, garbage or None (a proper answer)
        if self.args.mode != "faults":
            return None
        with self.lock:
            r = self.random.random()
        p = self.args.fault_rate / 4
        for i, kind in enumerate(("drop", "stall", "5xx", "garbage")):
            if r < p * (i + 1):
                return kind
        return None


class QuietServer(ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A killed client resets its connections; anything else is printed.
        if not isinstance(sys.exc_info()[1], (ConnectionResetError, BrokenPipeError)):
            super().handle_error(request, client_address)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    drill = None

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", ctype="application/json", headers=None):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def handle_one(self, method):
        d = self.drill
        path = self.path.split("?", 1)[0]
        data = self.body() if method == "POST" else b""
        rid = record_id(data) if path.startswith("/send-data/") else None
        if path.startswith("/drill/mode/"):
            d.args.mode = path.rsplit("/", 1)[-1]
            return self.send(200, "ok", "text/plain")
        if d.args.mode == "collection-down" and path.startswith("/send-data/"):
            d.note(method=method, path=path, outcome="down", id=rid)
            return self.send(503, b'{"error":"drill: collection down"}')
        outcome = d.fault()
        if outcome == "garbage" and path == "/api/queue":
            # A garbage queue answer ends the house ads for the session (no
            # retry), which would leave the rest of the hour without traffic.
            outcome = "5xx"
        if outcome == "drop":
            d.note(method=method, path=path, outcome="drop", id=rid)
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if outcome == "stall":
            time.sleep(d.args.stall)
        if outcome == "5xx":
            d.note(method=method, path=path, outcome="5xx", id=rid)
            return self.send(random.choice((500, 502, 503, 504)), b'{"error":"drill"}')
        if outcome == "garbage":
            d.note(method=method, path=path, outcome="garbage", id=rid)
            junk = bytes(random.getrandbits(8) for _ in range(random.randint(0, 300)))
            return self.send(200, junk, random.choice(("application/json", "image/png", "video/mp4", "text/html")))
        slow = path.startswith(("/api/event", "/impression/", "/send-data/"))
        if d.args.mode == "slow-collection":
            slow = path.startswith("/send-data/")
        if slow and d.args.mode in ("slow", "slow-collection"):
            d.note(method=method, path=path, outcome="in-flight", id=rid)
            time.sleep(d.args.slow)
        taken = "ok" if not rid or d.collect(rid) else "duplicate"
        d.note(method=method, path=path, outcome="stall-ok" if outcome == "stall" else taken, id=rid)
        base = "http://127.0.0.1:%d" % self.server.server_address[1]
        if path == "/probe":
            return self.send(200, "ok", "text/plain")
        if path == "/remote-config":
            with d.lock:
                d.remote_fetches += 1
                n = d.remote_fetches
            table = json.load(open(d.args.remote)) if d.args.remote else {}
            if d.args.vary_diff and "CORE_CONFIG_DIFF" in table:
                # a new permanent patch at every start
                diff = json.loads(table["CORE_CONFIG_DIFF"])
                diff.setdefault("core_firebaseRemoteConfig", {})["projectId"] = "tap-tussle-drill-%d" % n
                table["CORE_CONFIG_DIFF"] = json.dumps(diff)
            return self.send(200, json.dumps(table))
        if path == "/api/queue":
            try:
                app = json.loads(data)["app_id"]
            except (ValueError, KeyError, TypeError):
                return self.send(400, '{"error":"app_id missing"}')
            return self.send(200, queue_answer(base, app))
        if path == "/api/event" or path.startswith("/send-data/"):
            self.send(200, '{"status":"ok"}')
            if rid:
                # When the answer left: a sender killed after it may still
                # send the record again (it had not taken the answer in).
                d.note(method=method, path=path, outcome="answered", id=rid)
            return
        if path.startswith("/impression/"):
            return self.send(200, b"", "text/plain")
        if path.startswith("/click/"):
            app = path.rsplit("/", 1)[-1]
            return self.send(302, b"", "text/plain",
                             {"Location": "https://play.google.com/store/apps/details?id=" + app})
        if path == "/test/banner.html":
            return self.send(200, '<!doctype html><html><body><img id="banner" src="$asset_path_0$"></body></html>',
                             "text/html")
        if path.endswith(".png"):
            return self.send(200, LOGO, "image/png")
        if path.endswith(".mp4"):
            return self.send(200, mp4(), "video/mp4")
        if path.endswith(".html"):
            return self.send(200, '<!doctype html><html><body><video src="$asset_path_0$" autoplay></video></body></html>',
                             "text/html")
        return self.send(404, b"", "text/plain")

    def do_GET(self):
        try:
            self.handle_one("GET")
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_HEAD(self):
        self.do_GET()

    def do_POST(self):
        try:
            self.handle_one("POST")
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", choices=("healthy", "slow", "slow-collection", "collection-down", "faults"), default="healthy")
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log")
    ap.add_argument("--remote", help="the remote table (a JSON object of strings)")
    ap.add_argument("--vary-diff", action="store_true", help="a new CORE_CONFIG_DIFF at every fetch")
    ap.add_argument("--slow", type=float, default=0.3, help="seconds an impression send takes (slow mode)")
    ap.add_argument("--stall", type=float, default=2.0, help="seconds a stalled answer waits (faults mode)")
    ap.add_argument("--fault-rate", type=float, default=0.3, help="share of requests that fail (faults mode)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--lifetime", type=float, default=3600, help="the server stops after this many seconds")
    args = ap.parse_args()
    Handler.drill = Drill(args)
    server = QuietServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    threading.Timer(args.lifetime, server.shutdown).start()
    server.serve_forever(poll_interval=0.2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
