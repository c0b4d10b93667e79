#!/usr/bin/env python3
"""Figures of the desktop window on the off-screen platform, each a median of --reps runs:
time from the program's start to the main window's first paint (engine in this process, and
attached to a running service) against a bare Qt window started the same way; memory at rest
of the same processes; the main thread's longest stall while 10,000 service lines arrive,
against its longest stall while idle.

    bench/desktop/run_desktop_bench.py --build build --reps 5
"""
import argparse
import os
import signal
import socket
import statistics
import subprocess
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def world(tmp, ctl):
    root = os.path.join(tmp, "machine")
    env = dict(os.environ, AIRCASTER_ROOT=root, HOME=os.path.join(tmp, "home"),
               QT_QPA_PLATFORM="offscreen")
    for name in ("XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        env.pop(name, None)
    port = free_port()
    for section, key, value in (("WebAccess", "ServerPort", port),
                                ("WebAccess", "PreviousServerPort", port), ("Live", "Sources", 0),
                                ("Settings", "Installed", 1)):
        subprocess.run([ctl, "set", section, key, str(value)], env=env, check=True)
    return env


def memory(pid):
    """Resident and proportional set sizes in KiB."""
    rss = pss = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
    except OSError:
        pass
    return rss, pss


def start_once(command, env, rest):
    start = time.monotonic_ns()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    try:
        line = proc.stdout.readline().split()
        painted = int(line[1])
        time.sleep(rest)
        rss, pss = memory(proc.pid)
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=20)
    return (painted - start) / 1e6, rss, pss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--rest", type=float, default=3.0)
    parser.add_argument("--lines", type=int, default=10000)
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench", "desktop_bench")
    bare = os.path.join(args.build, "bench", "bare_window_bench")
    ctl = os.path.join(args.build, "bin", "aircasterctl")
    aircaster = os.path.join(args.build, "bin", "aircaster")
    results = {}
    with tempfile.TemporaryDirectory(prefix="aircaster-desktop-bench-") as tmp:
        env = world(tmp, ctl)
        for name, command in (("bare Qt window", [bare]), ("engine in this process", [bench, "start"])):
            results[name] = [start_once(command, env, args.rest) for _ in range(args.reps)]
        service = subprocess.Popen([aircaster, "-service"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            time.sleep(1.5)
            results["attached to the service"] = [start_once([bench, "start"], env, args.rest)
                                                  for _ in range(args.reps)]
            service_rss, service_pss = memory(service.pid)
        finally:
            service.send_signal(signal.SIGTERM)
            service.wait(timeout=20)
        bursts = []
        for _ in range(args.reps):
            out = subprocess.run([bench, "burst", str(args.lines)], env=env, capture_output=True,
                                 text=True, timeout=120).stdout
            bursts.append(dict((k, int(v)) for k, v in (l.split() for l in out.splitlines())))
    base = statistics.median(r[0] for r in results["bare Qt window"])
    print("| start | first paint (ms) | ÷ bare Qt window | RSS at rest (MiB) | PSS at rest (MiB) |")
    print("|---|---|---|---|---|")
    for name, runs in results.items():
        paint = statistics.median(r[0] for r in runs)
        rss = statistics.median(r[1] for r in runs) / 1024
        pss = statistics.median(r[2] for r in runs) / 1024
        print("| %s | %.0f | %.2f | %.1f | %.1f |" % (name, paint, paint / base, rss, pss))
    print("| the service itself, `aircaster -service` | | | %.1f | %.1f |" % (service_rss / 1024,
                                                                       service_pss / 1024))
    print()
    print("| burst of %d service lines | median | max |" % args.lines)
    print("|---|---|---|")
    for key, label in (("burst-arrived-ms", "all lines in the view (ms)"),
                       ("stall-burst-ms", "longest main-thread stall during the burst (ms)"),
                       ("stall-idle-ms", "longest main-thread stall while idle (ms)")):
        values = [b[key] for b in bursts]
        print("| %s | %d | %d |" % (label, statistics.median(values), max(values)))


if __name__ == "__main__":
    main()
