"""What the benchmark scripts share: free ports on 127.0.0.1, waiting for a server to listen,
and the processor time of a process or of one run of a program.

    free_port(), wait_port(port, limit), cpu_seconds(pid), timed(args, env)
"""
import os
import socket
import subprocess
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, limit=10.0):
    """Returns once something accepts connections on 127.0.0.1:`port`; RuntimeError after
    `limit` seconds."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on %d" % port)


def cpu_seconds(pid):
    """Processor seconds (user + system) process `pid` has used so far, from /proc."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def timed(args, env=None):
    """Wall seconds, processor seconds (user + system) and peak resident KiB of one run of
    `args`, as GNU time measures them (a small parent, so the peak is the program's own)."""
    start = time.monotonic()
    done = subprocess.run(["/usr/bin/time", "-f", "TIME %U %S %M", *args], env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    wall = time.monotonic() - start
    if done.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (args[0], done.returncode, done.stderr))
    line = [l for l in done.stderr.splitlines() if l.startswith("TIME ")][-1].split()
    return wall, float(line[1]) + float(line[2]), int(line[3])
