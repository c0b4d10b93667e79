"""Live delivery end to end: how the shared send loop treats listeners who leave, at each send
interval, with `aircaster -service` and plain socket listeners."""
import os
import socket
import time
import unittest

import aircaster_harness as h
from test_live_stream import STREAM_HEAD, needs_programs


def socket_count(pid):
    """The sockets among the descriptors of process `pid`."""
    count = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            count += os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("socket:")
        except OSError:
            pass  # closed meanwhile
    return count


def wait_until(condition, limit):
    """Polls `condition` every 10 ms for at most `limit` seconds; its last value."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(0.01)


@needs_programs()
class ListenersWhoLeaveTest(unittest.TestCase):

    def test_listeners_who_hang_up_during_silence_are_released_within_a_second(self):
        # Device 9 does not exist: the source runs and never produces a chunk.
        service = h.Service(self, settings=[("Live", "Device1", 9)])
        service.start()
        pid = service.proc.pid
        before = socket_count(pid)  # the listening socket
        listeners = []
        for _ in range(50):
            s = socket.create_connection(("127.0.0.1", service.port), timeout=5)
            s.sendall(b"GET /aircaster.mp3?src=1&kbps=24 HTTP/1.0\r\n\r\n")
            listeners.append(s)
        for s in listeners:
            self.assertEqual(h.recv_exact(s, len(STREAM_HEAD)), STREAM_HEAD)
        self.assertTrue(wait_until(lambda: socket_count(pid) == before + 50, 10),
                        "%d sockets, %d before" % (socket_count(pid), before))
        service.wait_for_line("Streaming Aircaster Live 1 (24 kpbs)", count=50)

        hung_up = time.monotonic()
        for s in listeners:
            s.close()
        self.assertTrue(wait_until(lambda: socket_count(pid) <= before, 1.0),
                        "%d sockets left after 1 s, %d before" % (socket_count(pid), before))
        self.assertLess(time.monotonic() - hung_up, 1.0)
        service.wait_for_line("Streaming Aircaster Live 1 stopped", count=50, limit=1)
        self.assertNotIn("Error with streaming request", service.log_lines())
        self.assertEqual(service.stop(), 0)


if __name__ == "__main__":
    unittest.main()
