"""The service's socket and restarts under a flood, with real processes: a bounded number of
desktops, payload memory taken as it arrives, queued restarts that become one and never delay a
stop, and a start that fails telling why. Resources are read from /proc before and after."""
import fcntl
import os
import resource
import socket
import struct
import subprocess
import termios
import time
import unittest

import aircaster_harness as h
from test_service import Supervised

HEADER = struct.Struct("<HHIII")
MAGIC = 0x1234
MAX_CLIENTS = 64


def usage(pid):
    """Threads, descriptors and resident memory (kB) of a process."""
    with open("/proc/%d/status" % pid) as f:
        status = dict(line.split(":", 1) for line in f if ":" in line)
    return {"threads": int(status["Threads"]), "fds": len(os.listdir("/proc/%d/fd" % pid)),
            "rss_kb": int(status["VmRSS"].split()[0])}


def raise_descriptor_limit(wanted):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, wanted), hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0]


def closed_at_once(sock, limit=3.0):
    """True when the service ends the connection within `limit` (log lines it sends before
    are skipped)."""
    deadline = time.monotonic() + limit
    while True:
        sock.settimeout(max(0.0, deadline - time.monotonic()))
        try:
            if sock.recv(65536) == b"":
                return True
        except (socket.timeout, BlockingIOError):
            return False
        except OSError:
            return True


def unread(sock):
    """Bytes sent on `sock` that its peer has not read yet."""
    return struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, b"\0" * 4))[0]


def wait_until(condition, limit, step=0.05):
    return h.wait_until(condition, limit, step)


@h.needs_programs()
class SocketLimitTest(unittest.TestCase):

    def test_many_desktops_declaring_big_payloads_cost_a_bounded_amount(self):
        connections = 2000
        if raise_descriptor_limit(connections + 200) < connections + 200:
            self.skipTest("needs %d descriptors" % (connections + 200))
        service = h.Service(self, sources=0)
        service.start()
        path = os.path.join(service.root, "run", "aircaster", "Aircaster Service")
        pid = service.proc.pid
        # A first desktop attached and answered: everything the socket needs is running.
        probe = socket.socket(socket.AF_UNIX)
        probe.connect(path)
        probe.sendall(HEADER.pack(MAGIC, 2, 0, 0, 1))
        self.assertEqual(HEADER.unpack(h.recv_exact(probe, 16))[4], 1)
        probe.close()
        before = usage(pid)

        # 2,000 desktops attach and say nothing: 64 are held (63 when the first desktop's place
        # was not free yet), the others are closed at once.
        socks = []
        for i in range(connections):
            s = socket.socket(socket.AF_UNIX)
            s.connect(path)
            socks.append(s)
        held = list(socks)
        deadline = time.monotonic() + 20
        while len(held) > MAX_CLIENTS and time.monotonic() < deadline:
            held = [s for s in held if not closed_at_once(s, 0)]
            time.sleep(0.05)
        held = [s for s in held if not closed_at_once(s, 0.2)]
        self.assertIn(len(held), (MAX_CLIENTS - 1, MAX_CLIENTS))
        idle = usage(pid)
        # The service still serves listeners meanwhile.
        reply = h.raw_request(service.port, "GET /aircaster.mp3?src=9 HTTP/1.0\r\n\r\n", 5)
        self.assertTrue(reply.startswith(b"HTTP/1.0"), reply[:60])

        # Each held one declares a mebibyte of payload and sends 100 bytes of it.
        sent = time.monotonic()
        for i, s in enumerate(held):
            s.sendall(HEADER.pack(MAGIC, 5, 0, 1 << 20, i) + b"x" * 100)
        # The service has read what was sent (nothing is left queued on any of them) and its
        # thread count has settled (the listener's request above has ended); the limits are
        # checked below.
        self.assertTrue(wait_until(lambda: not any(unread(s) for s in held), 30),
                        "the service does not read what the desktops sent")
        during = usage(pid)
        for _ in range(50):
            time.sleep(0.2)
            last, during = during, usage(pid)
            if during["threads"] == last["threads"]:
                break
        print("\n2000 desktops: before %s, idle %s, with 1 MiB payloads declared %s" %
              (before, idle, during))
        for u in (idle, during):
            self.assertLessEqual(u["threads"], before["threads"] + MAX_CLIENTS)
            self.assertLessEqual(u["fds"], before["fds"] + 3 * MAX_CLIENTS)
        # 64 declared mebibytes are not taken: only what arrived.
        self.assertLess(during["rss_kb"] - before["rss_kb"], 24 * 1024)
        # None of the payloads comes whole: each connection ends at its one 10 s limit.
        still = [s for s in held if not closed_at_once(s, max(0.1, sent + 8.5 - time.monotonic()))]
        self.assertTrue(still, "closed before the payload's limit")
        ended = [s for s in still if closed_at_once(s, max(0.1, sent + 20 - time.monotonic()))]
        self.assertEqual(len(ended), len(still))
        for s in socks:
            s.close()
        after = wait_until(lambda: (lambda u: u["threads"] <= before["threads"] and
                                    u["fds"] <= before["fds"] and u)(usage(pid)), 10)
        print("after: %s" % (usage(pid),))
        self.assertTrue(after, usage(pid))
        self.assertEqual(service.stop(), 0)

    def test_thousands_of_queued_restarts_are_one_and_a_stop_goes_first(self):
        service = h.Service(self, sources=2)
        service.start()
        pid = service.proc.pid
        service.wait_for_line("Starting web server")
        path = os.path.join(service.root, "run", "aircaster", "Aircaster Service")

        def synchronise(socks, base):
            """Every request sent before has been carried out once each reply is in."""
            for n, s in enumerate(socks):
                s.sendall(HEADER.pack(MAGIC, 2, 0, 0, base + n))
            for n, s in enumerate(socks):
                s.settimeout(120)
                while True:
                    fields = HEADER.unpack(h.recv_exact(s, 16))
                    if fields[1] in (17, 19):
                        h.recv_exact(s, fields[3])
                        continue
                    self.assertEqual((fields[1], fields[4]), (18, base + n))
                    break

        def steady():
            """The usage once two readings half a second apart agree."""
            last = usage(pid)
            for _ in range(40):
                time.sleep(0.5)
                now = usage(pid)
                if (now["threads"], now["fds"]) == (last["threads"], last["fds"]):
                    return now
                last = now
            return last

        # Four desktops attached, and one restart done and settled: the state to come back to.
        socks = []
        for d in range(4):
            s = socket.socket(socket.AF_UNIX)
            s.connect(path)
            socks.append(s)
        socks[0].sendall(HEADER.pack(MAGIC, 1, 1, 0, 1))
        synchronise(socks, 100)
        service.wait_for_line("Restarting audio input")
        before = steady()
        first = service.log_lines().count("Restarting audio input")
        # 4,000 restart requests queued on the four desktops (1,000 each, in one write).
        for s in socks:
            s.sendall(b"".join(HEADER.pack(MAGIC, 1, 1, 0, n) for n in range(1000)))
        synchronise(socks, 7000)
        restarts = service.log_lines().count("Restarting audio input") - first
        settled = wait_until(lambda: (lambda u: u["threads"] <= before["threads"] and
                                      u["fds"] <= before["fds"] and u)(usage(pid)), 15)
        print("\n4000 queued restarts: %d restarts; before %s, after %s" %
              (restarts, before, usage(pid)))
        self.assertGreaterEqual(restarts, 1)
        self.assertLessEqual(restarts, 8)
        self.assertTrue(settled, (before, usage(pid)))

        # Another 4,000, and a stop while they wait: the stop does not wait for them.
        for s in socks:
            s.sendall(b"".join(HEADER.pack(MAGIC, 1, 1, 0, n) for n in range(1000)))
        service.wait_for_line("Restarting audio input", count=first + restarts + 1)
        asked = time.monotonic()
        self.assertEqual(service.stop(limit=60), 0)
        took = time.monotonic() - asked
        print("stop with 4000 restarts queued: %.2f s" % took)
        self.assertLess(took, 15)
        self.assertLessEqual(service.log_lines().count("Restarting audio input"),
                             first + restarts + 2)
        for s in socks:
            s.close()


@h.needs_programs()
class FailedStartTest(unittest.TestCase):

    def test_a_start_that_fails_prints_the_services_last_lines_and_its_exit_status(self):
        service = Supervised(self, sources=0)
        program = os.path.join(service.world.dir.name, "failing-service")
        with open(program, "w") as f:
            f.write("#!/bin/sh\necho \"the settings root is out of reach ($1)\" >&2\nexit 3\n")
        os.chmod(program, 0o755)
        service.ctl("service", "install", program)
        start = service.ctl("service", "start", check=False)
        self.assertEqual(start.returncode, 1)
        self.assertIn("state: stopped", start.stdout)
        log = os.path.join(service.world.root, "var", "log", "aircaster", "service.log")
        self.assertIn("the last lines of %s:" % log, start.stderr)
        self.assertIn("  the settings root is out of reach (-service)", start.stderr)
        self.assertIn("ended with exit status 3", start.stderr)
        with open(log) as f:
            self.assertIn("the settings root is out of reach (-service)\n", f.read())


if __name__ == "__main__":
    unittest.main()
