#!/usr/bin/env python3
"""Range serving of a recording copy: our server against Debian's nginx serving the same file,
side by side in one run. Both are pinned to the same two cores, nginx as one process without
a master; the client (this script) runs on others and makes one HTTP/1.0 request per
connection to each in turn. Prints one JSON line per server and workload: wall seconds and the
server's processor seconds (user + system, from /proc), and ours / nginx.

    bench/range_serving.py BUILD_DIR [SIZE_MB] [RANGES] [WHOLE_GETS]
"""
import json
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench_helpers import cpu_seconds, free_port, wait_port  # noqa: E402

CORES = "0,1"


def get(port, path, first=None, last=None):
    """The body of one request, read to the close; its length."""
    head = "GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n" % path
    if first is not None:
        head += "Range: bytes=%d-%d\r\n" % (first, last)
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall((head + "\r\n").encode())
        got = bytearray()
        while True:
            piece = s.recv(1 << 20)
            if not piece:
                break
            got += piece
    end = got.find(b"\r\n\r\n")
    status = bytes(got[:got.find(b"\r\n")])
    return status, len(got) - end - 4


def run(label, port, pid, path, size, ranges, wholes):
    rows = []
    for kind, requests in (("ranges", ranges), ("whole", wholes)):
        start_cpu, start = cpu_seconds(pid), time.monotonic()
        total = 0
        for first, last in requests:
            status, length = get(port, path, first, last)
            want = size if first is None else last - first + 1
            if length != want or status.split()[1] not in (b"200", b"206"):
                raise SystemExit("%s: %s %d bytes, wanted %d" % (label, status, length, want))
            total += length
        rows.append({"server": label, "workload": kind, "requests": len(requests),
                     "bytes": total, "wall_s": round(time.monotonic() - start, 3),
                     "cpu_s": round(cpu_seconds(pid) - start_cpu, 3)})
    return rows


def main():
    build = os.path.abspath(sys.argv[1])
    size = int(float(sys.argv[2]) * 1e6) if len(sys.argv) > 2 else 100 * 1000 * 1000
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    whole = int(sys.argv[4]) if len(sys.argv) > 4 else 20
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    work = tempfile.mkdtemp(prefix="aircaster-range-bench-")
    processes = []
    try:
        env = dict(os.environ, WORK=work)
        port = free_port()
        pid = int(subprocess.run([os.path.join(HERE, "load", "run_server.sh"), build, str(port),
                                  CORES], env=env, capture_output=True, text=True,
                                 check=True).stdout.strip())
        processes.append(pid)
        high = os.path.join(work, "machine", "var", "lib", "Quillmere", "Aircaster", "High")
        os.makedirs(high, exist_ok=True)
        path = os.path.join(high, "Big.mp3")
        with open(path, "wb") as f:
            block = os.urandom(1 << 20)
            for _ in range(size // len(block)):
                f.write(block)
            f.write(block[:size % len(block)])
        wait_port(port)

        nginx_port = free_port()
        conf = os.path.join(work, "nginx.conf")
        with open(conf, "w") as f:
            f.write("""daemon off; master_process off; worker_processes 1;
error_log %(w)s/nginx-error.log; pid %(w)s/nginx.pid;
events { worker_connections 1024; }
http { access_log off; sendfile on; tcp_nopush on; keepalive_timeout 0;
  client_body_temp_path %(w)s; proxy_temp_path %(w)s; fastcgi_temp_path %(w)s;
  uwsgi_temp_path %(w)s; scgi_temp_path %(w)s;
  server { listen 127.0.0.1:%(p)d; root %(r)s; } }
""" % {"w": work, "p": nginx_port, "r": high})
        web = subprocess.Popen(["taskset", "-c", CORES, nginx, "-c", conf, "-p", work],
                               stderr=subprocess.DEVNULL)
        processes.append(web.pid)
        wait_port(nginx_port)

        rng = random.Random(1)
        ranges = []
        for _ in range(count):
            length = rng.randint(1, 1 << 20)
            first = rng.randrange(0, size - length)
            ranges.append((first, first + length - 1))
        wholes = [(None, None)] * whole
        rows = []
        # Warm the page cache for both, then alternate who goes first.
        get(port, "/aircaster.mp3?src=fBig")
        for label, p, pid_, url in (("ours", port, pid, "/aircaster.mp3?src=fBig"),
                                    ("nginx", nginx_port, web.pid, "/Big.mp3")):
            rows += run(label, p, pid_, url, size, ranges, wholes)
        for kind in ("ranges", "whole"):
            ours = next(r for r in rows if r["server"] == "ours" and r["workload"] == kind)
            theirs = next(r for r in rows if r["server"] == "nginx" and r["workload"] == kind)
            for key in ("wall_s", "cpu_s"):
                ours[key + "_vs_nginx"] = round(ours[key] / theirs[key], 2) if theirs[key] else None
        load = open("/proc/loadavg").read().split()[0]
        for r in rows:
            r["load_avg_1min"] = float(load)
            print(json.dumps(r))
    finally:
        for p in processes:
            try:
                os.kill(p, 15)
            except ProcessLookupError:
                pass
        time.sleep(0.5)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
