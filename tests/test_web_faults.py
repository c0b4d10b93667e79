"""The web server of `aircaster -service` under attack and failure: error answers that must
reach the client, thousands of connections that send nothing or trickle a header one byte a
second, and a process that runs out of descriptors."""
import errno
import resource
import select
import socket
import subprocess
import threading
import time
import unittest

import aircaster_harness as harness
from aircaster_harness import Service

SILENT = 3000
TRICKLING = 3000
# The request line and the headers must have come within this time.
REQUEST_HEAD_LIMIT = 10.0
OUT_OF_DESCRIPTORS = "Web server out of descriptors: new connections wait"


def raise_own_descriptor_limit(needed):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < needed:
        raise unittest.SkipTest("the descriptor limit allows only %d" % hard)
    if soft == resource.RLIM_INFINITY or soft < needed:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def process_status(pid):
    """(threads, resident KiB) of a process."""
    threads = rss = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("Threads:"):
                threads = int(line.split()[1])
            elif line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return threads, rss


# Connections that may wait in the server's queue before a paced flood opens more: well
# under the 50 it holds.
QUEUE_ROOM = 30


def accept_queue(port):
    """Connections waiting in the queue of the server listening on `port`, from the kernel's
    table (listening sockets come first in it)."""
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            if fields[3] != "0A":
                break
            if int(fields[1].rsplit(":", 1)[1], 16) == port:
                return int(fields[4].split(":")[1], 16)
    return 0


class Flood:
    """`silent` connections that send nothing, and `trickling` ones that send a request line
    and then a header one byte a second, all driven by one poll loop on its own thread. They
    are opened in small batches, so that no burst overflows the server's queue of 50 waiting
    connections: a connection the kernel drops there would never reach the server at all.
    Each one records when it was established and when the server closed it."""

    HEADER = b"X-Trickle: " + b"t" * 4000
    BATCH = 20
    BATCH_PAUSE = 0.02

    class Connection:
        def __init__(self, sock, trickles):
            self.sock = sock
            self.trickles = trickles
            self.connected_at = None
            self.closed_at = None
            self.sent = 0

    # `limit`: how long the poll loop runs (and records closes) at most; the opening alone
    # takes many seconds on a busy machine. `paced`: a batch is opened only while the
    # server's queue has room for it, however slowly a busy machine accepts.
    def __init__(self, port, silent, trickling, limit=300.0, paced=False):
        self.port = port
        self.limit = limit
        self.paced = paced
        # Interleaved, so that both kinds are there together.
        self.kinds = [i % 2 == 1 for i in range(2 * min(silent, trickling))]
        self.kinds += [trickling > silent] * abs(trickling - silent)
        self.conns = []
        self.lock = threading.Lock()
        self.failed = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._run, name="flood", daemon=True)
        self.thread.start()

    def _open(self, poller, by_fd, trickles):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        if s.connect_ex(("127.0.0.1", self.port)) not in (0, errno.EINPROGRESS):
            s.close()
            self.failed += 1
            return
        c = Flood.Connection(s, trickles)
        with self.lock:
            self.conns.append(c)
        by_fd[s.fileno()] = c
        poller.register(s, select.POLLOUT | select.POLLIN)

    def _run(self):
        poller = select.poll()
        by_fd = {}
        start = time.monotonic()
        next_batch = next_trickle = start
        opened = 0
        while not self.stop.is_set() and time.monotonic() - start < self.limit:
            now = time.monotonic()
            if opened < len(self.kinds) and now >= next_batch and (
                    not self.paced or accept_queue(self.port) + self.BATCH <= QUEUE_ROOM):
                next_batch = now + self.BATCH_PAUSE
                for kind in self.kinds[opened:opened + self.BATCH]:
                    self._open(poller, by_fd, kind)
                opened = min(len(self.kinds), opened + self.BATCH)
            for fd, events in poller.poll(10):
                c = by_fd[fd]
                now = time.monotonic()
                if c.connected_at is None and events & select.POLLOUT:
                    with self.lock:
                        c.connected_at = now
                    poller.modify(fd, select.POLLIN)
                    if c.trickles:
                        try:
                            c.sock.send(b"GET / HTTP/1.0\r\n")
                        except OSError:
                            pass
                if events & (select.POLLIN | select.POLLHUP | select.POLLERR):
                    try:
                        data = c.sock.recv(4096)
                    except BlockingIOError:
                        continue
                    except OSError:
                        data = b""
                    if not data:
                        with self.lock:
                            c.closed_at = now
                        poller.unregister(fd)
            now = time.monotonic()
            if now >= next_trickle:
                next_trickle += 1.0
                for c in by_fd.values():
                    if (c.trickles and c.connected_at is not None and c.closed_at is None and
                            c.sent < len(self.HEADER)):
                        try:
                            c.sock.send(self.HEADER[c.sent:c.sent + 1])
                            c.sent += 1
                        except OSError:
                            pass

    def snapshot(self):
        """(trickles, connected at, closed at) of every connection opened so far."""
        with self.lock:
            return [(c.trickles, c.connected_at, c.closed_at) for c in self.conns]

    def connected(self):
        return sum(1 for _, at, _ in self.snapshot() if at is not None)

    def open_count(self):
        return len(self.kinds) - sum(1 for _, _, closed in self.snapshot() if closed is not None)

    def wait(self, condition, limit):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if condition():
                return True
            time.sleep(0.1)
        return condition()

    def close(self):
        self.stop.set()
        self.thread.join(5)
        with self.lock:
            for c in self.conns:
                c.sock.close()


def first_bytes_after(port, request, limit=5.0):
    """Seconds from the connect to the first byte of the answer."""
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=limit) as s:
        s.sendall(request)
        if not s.recv(1):
            return None
        return time.monotonic() - start


class EarlyAnswerTest(unittest.TestCase):
    def test_early_answers_arrive_before_the_close(self):
        service = Service(self)
        service.start()
        # netcat keeps its side open after sending: the answer must still arrive.
        command = "printf 'get / HTTP/1.0\\r\\n\\r\\n' | nc -q 6 127.0.0.1 %d" % service.port
        runs = [subprocess.Popen(command, shell=True, stdout=subprocess.PIPE) for _ in range(5)]
        for run in runs:
            out, _ = run.communicate(timeout=30)
            self.assertEqual(out, b"HTTP/1.1 501 Not Implemented\r\n\r\n")
        # Clients that sent more than the server read before answering: no reset.
        cases = [
            ("get / HTTP/1.0\r\nHost: x\r\nUser-Agent: test\r\n\r\n",
             b"HTTP/1.1 501 Not Implemented\r\n\r\n"),
            ("GET /../x HTTP/1.0\r\nHost: x\r\nUser-Agent: test\r\n\r\n",
             b"HTTP/1.0 404 Not Found\r\n\r\n"),
            ("POST / HTTP/1.0\r\nContent-Length: 300000\r\n\r\n" + "b" * 300000,
             b"HTTP/1.1 500 Content Length Too Long\r\n\r\n"),
        ]
        for request, answer in cases:
            for _ in range(5):
                self.assertEqual(harness.raw_request(service.port, request), answer,
                                 request[:20])
        self.assertEqual(service.stop(), 0)

    def test_a_parameter_cannot_add_playlist_entries(self):
        service = Service(self)
        service.start()
        answer = harness.raw_request(
            service.port, "GET /aircaster.m3u?kbps=56%0d%0ahttp://attacker.example/evil.mp3 "
            "HTTP/1.0\r\nHost: radio\r\n\r\n")
        body = answer.split(b"\r\n\r\n", 1)[1]
        self.assertEqual(body.split(b"\r\n"), [
            b"#EXTM3U", b"#EXTINF:-1,Aircaster Live 1",
            b"http://radio/aircaster.mp3?src=1&kbps=56http://attacker.example/evil.mp3&ref=",
            b""])
        self.assertEqual(service.stop(), 0)


class PortTest(unittest.TestCase):
    def test_a_taken_port_is_told_once_on_standard_error(self):
        service = Service(self)
        service.start()
        holder = socket.socket()
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind(("0.0.0.0", 0))
        holder.listen(1)
        self.addCleanup(holder.close)
        taken = holder.getsockname()[1]
        service.set("WebAccess", "ServerPort", taken)
        service.restart()
        notice = "aircaster: port %d is taken by another program; trying again every 30 s" % taken
        service.wait_for_line(notice)
        # The next try is 30 s away; the stop's lines come after anything the failed start
        # wrote, so what is checked below is all of it.
        self.assertEqual(service.stop(), 0)
        self.assertIn("Stopping web server", service.log_lines())
        self.assertEqual(service.stderr().splitlines().count(notice), 1)
        self.assertNotIn("aircaster: listening on port %d" % taken, service.stderr())
        # The activity log says no more than it always did.
        self.assertFalse([l for l in service.log_lines() if str(taken) in l])


class SlowClientsTest(unittest.TestCase):
    def setUp(self):
        raise_own_descriptor_limit(SILENT + TRICKLING + 512)

    def start_streaming(self, service):
        """Starts the service and waits until its live stream has sound to send."""
        service.start()
        warm = harness.StreamReader(service.port, "/aircaster.mp3?src=1&kbps=24")
        self.assertTrue(warm.wait_for_bytes(2000, limit=10.0))
        warm.close()

    def test_silent_and_trickling_connections_hold_nothing_for_long(self):
        # Each waiting connection holds its socket and its thread's stop event.
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        if hard != resource.RLIM_INFINITY and hard < 2 * (SILENT + TRICKLING) + 512:
            self.skipTest("the descriptor limit is too low for the service to take them all")
        service = Service(self)
        self.start_streaming(service)
        pid = service.proc.pid
        # The warm-up listener's thread has ended.
        service.wait_for_line("Streaming Aircaster Live 1 stopped")
        threads_before, rss_before = process_status(pid)
        flood = Flood(service.port, SILENT, TRICKLING, paced=True)
        self.addCleanup(flood.close)
        total = SILENT + TRICKLING
        self.assertTrue(flood.wait(lambda: flood.connected() == total, 120.0), flood.connected())
        _, rss_loaded = process_status(pid)

        # A real listener is served at once.
        seconds = first_bytes_after(service.port, b"GET /aircaster.mp3?src=1 HTTP/1.0\r\n\r\n")
        self.assertIsNotNone(seconds)
        self.assertLess(seconds, 1.0)

        # Every trickling connection is closed once its request head has used its 10 s,
        # although it never stopped sending.
        self.assertTrue(flood.wait(lambda: flood.open_count() == 0, 90.0),
                        "%d connections still open" % flood.open_count())
        for trickles, connected_at, closed_at in flood.snapshot():
            if trickles:
                self.assertGreater(closed_at - connected_at, REQUEST_HEAD_LIMIT - 1.0)
                self.assertLess(closed_at - connected_at, REQUEST_HEAD_LIMIT + 5.0)

        # The threads end, and the memory they used goes back.
        def settled():
            threads, _ = process_status(pid)
            return threads <= threads_before + 2
        self.assertTrue(flood.wait(settled, 10.0), process_status(pid))
        _, rss_after = process_status(pid)
        figures = (rss_before, rss_loaded, rss_after)
        self.assertGreater(rss_loaded - rss_before, 8 * 1024, figures)  # the flood cost memory
        if not harness.SANITIZED:
            self.assertLess(rss_after - rss_before, (rss_loaded - rss_before) / 3, figures)
        self.assertEqual(service.stop(), 0)

    def test_the_port_stays_open_when_descriptors_run_out(self):
        service = Service(self)
        self.start_streaming(service)
        pid = service.proc.pid
        threads_before, _ = process_status(pid)
        subprocess.run(["prlimit", "--pid", str(pid), "--nofile=1024:1024"], check=True,
                       timeout=10)
        flood = Flood(service.port, SILENT, TRICKLING)
        self.addCleanup(flood.close)

        # While the flood holds every descriptor, new connections wait in the queue (or, when
        # it is full, their handshake waits): they are never refused.
        refused = 0
        deadline = time.monotonic() + 15.0
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", service.port), timeout=0.5).close()
            except ConnectionRefusedError:
                refused += 1
            except OSError:
                pass  # a time-out, not a refusal
            time.sleep(0.2)
        self.assertEqual(refused, 0)
        self.assertEqual(flood.failed, 0)
        lines = service.log_lines().count(OUT_OF_DESCRIPTORS)
        self.assertGreaterEqual(lines, 1)
        self.assertLess(lines, 100)  # one for each stretch, not one for each refused accept

        # Once the flood has gone, the server answers as before.
        flood.close()
        answer = None
        deadline = time.monotonic() + 15.0
        while answer is None and time.monotonic() < deadline:
            try:
                answer = harness.raw_request(service.port, "GET /x HTTP/1.0\r\n\r\n", 2.0)
            except OSError:
                time.sleep(0.2)
        self.assertEqual(answer, b"HTTP/1.0 404 Not Found\r\n\r\n")
        self.assertTrue(flood.wait(lambda: process_status(pid)[0] <= threads_before + 2, 10.0),
                        process_status(pid))
        self.assertEqual(service.stop(), 0)

if __name__ == "__main__":
    unittest.main()
