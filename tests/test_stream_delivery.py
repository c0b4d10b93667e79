"""Live delivery end to end: how the shared send loop treats listeners who leave, at each send
interval, with `aircaster -service` and plain socket listeners."""
import os
import socket
import unittest

import aircaster_harness as h
from aircaster_harness import STREAM_HEAD, needs_programs


def connection_count(pid, port):
    """The TCP connections on `port` that process `pid` holds a descriptor of (its listening
    socket not counted)."""
    inodes = set()
    for table in ("tcp", "tcp6"):
        try:
            with open("/proc/%d/net/%s" % (pid, table)) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    local_port = int(fields[1].rsplit(":", 1)[1], 16)
                    if local_port == port and fields[3] != "0A":  # 0A: listening
                        inodes.add(fields[9])
        except FileNotFoundError:
            pass
    count = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue  # closed meanwhile
        count += link.startswith("socket:[") and link[8:-1] in inodes
    return count


def wait_until(condition, limit):
    return h.wait_until(condition, limit, 0.01)


@needs_programs()
class ListenersWhoLeaveTest(unittest.TestCase):

    def test_listeners_who_hang_up_during_silence_are_released_within_a_second(self):
        # Device 9 does not exist: the source runs and never produces a chunk.
        service = h.Service(self, settings=[("Live", "Device1", 9)])
        service.start()
        pid = service.proc.pid
        count = lambda: connection_count(pid, service.port)
        self.assertTrue(wait_until(lambda: count() == 0, 5), "%d connections" % count())
        listeners = []
        for i in range(50):
            if i % 25 == 0:  # half at each send interval
                service.set("WebAccess", "StreamSendIntervalMs", 1000 if i else 0)
            s = socket.create_connection(("127.0.0.1", service.port), timeout=5)
            s.sendall(b"GET /aircaster.mp3?src=1&kbps=24 HTTP/1.0\r\n\r\n")
            listeners.append(s)
        for s in listeners:
            self.assertEqual(h.recv_exact(s, len(STREAM_HEAD)), STREAM_HEAD)
        self.assertTrue(wait_until(lambda: count() == 50, 10), "%d connections" % count())
        service.wait_for_line("Streaming Aircaster Live 1 (24 kpbs)", count=50)

        for s in listeners:
            s.close()
        self.assertTrue(wait_until(lambda: count() == 0, 1.0),
                        "%d connections left after 1 s" % count())
        service.wait_for_line("Streaming Aircaster Live 1 stopped", count=50, limit=1)
        self.assertNotIn("Error with streaming request", service.log_lines())
        self.assertEqual(service.stop(), 0)


# Bytes of one second of a 56 kbit/s stream.
SECONDS_OF_56K = 56000 // 8


def body_pieces(reader):
    """(time, bytes) of the stream data a StreamReader received, without the answer's head."""
    with reader.lock:
        pieces = list(reader.pieces)
    out, head = [], b""
    for t, data in pieces:
        if head is not None:
            head += data
            end = head.find(b"\r\n\r\n")
            if end < 0:
                continue
            data, head = head[end + 4:], None
        if data:
            out.append((t, data))
    return out


def same_chunks(a, b):
    """True when one stream's bytes run on in the other's from where that one starts: two
    listeners of one ring get the same chunks in the same order."""
    shorter, longer = (a, b) if len(a) <= len(b) else (b, a)
    at = longer.find(shorter[:256])
    if at < 0:
        shorter, longer = longer, shorter
        at = longer.find(shorter[:256])
    if at < 0:
        return False
    n = min(len(shorter), len(longer) - at)
    return n > 4096 and longer[at:at + n] == shorter[:n]


@needs_programs()
class SendIntervalTest(unittest.TestCase):
    """Listeners take the send interval that is set when they connect, so one service serves
    both intervals side by side."""

    def test_each_interval_sends_the_backlog_at_once_then_the_rings_chunks_in_order(self):
        service = h.Service(self, settings=[("Live", "Device1", 1)])
        service.start()
        # The ring holds 32 chunks of sound once the encoder has made 3.5 s of it: a
        # listener from the start has received that much. It stays on, and has every chunk.
        probe = h.StreamReader(service.port, "/aircaster.mp3?src=1&kbps=56")
        self.assertTrue(probe.wait_for_bytes(len(STREAM_HEAD) + SECONDS_OF_56K * 3.5, limit=30),
                        "the encoder makes no sound")
        readers = {}
        probe_had = {}
        for interval in (0, 1000):
            service.set("WebAccess", "StreamSendIntervalMs", interval)
            probe_had[interval] = len(probe.body())
            readers[interval] = h.StreamReader(service.port, "/aircaster.mp3?src=1&kbps=56")
        # Each listener's first 3.5 s, once it has had them.
        window = 3.5
        for reader in readers.values():
            self.assertTrue(reader.wait_for_live(after=window, limit=30), "the stream stalled")
        bodies = {}
        for interval, reader in readers.items():
            with self.subTest(interval=interval):
                pieces = body_pieces(reader)
                self.assertTrue(pieces, "no stream data")
                first = pieces[0][0]
                pieces = [(t, d) for t, d in pieces if t - first <= window]
                backlog = b"".join(d for t, d in pieces if t - first < 0.1)
                # The ring's 32 chunks, in a few ms: more than half a second of sound (about
                # 3 s on a quiet machine, 1 s on a busy one: how much sound a chunk holds
                # depends on how the encoder's output was read, which a busy machine splits
                # finer, down to a frame of 26 ms), where a paced send would have given a
                # tenth of a second.
                self.assertGreater(len(backlog), SECONDS_OF_56K // 2)
                # The newest chunks: they run on in what the listener from the start got and
                # reach at least as far as it had got when this listener came.
                heard = probe.body()
                at = heard.find(backlog[:256])
                self.assertGreaterEqual(at, 0, "the backlog is not the ring's")
                self.assertEqual(heard[at:at + len(backlog)], backlog)
                self.assertGreaterEqual(at + len(backlog), probe_had[interval],
                                        "the backlog is not the newest chunks")
                later = [t for t, _ in pieces if t - first >= 0.1]
                gaps = [b - a for a, b in zip([first] + later, later)]
                self.assertTrue(gaps, "nothing after the backlog")
                if interval == 0:
                    self.assertLess(max(gaps), 0.5)  # a chunk every ~100 ms
                else:
                    # A send a second: the pieces of one send arrive together.
                    self.assertGreater(max(gaps), 0.7)
                    self.assertLessEqual(len([g for g in gaps if g > 0.3]), 4)
                bodies[interval] = b"".join(d for _, d in pieces)
                pcm, rate, channels = h.decode_pcm(bodies[interval])
                self.assertGreater(len(pcm) / (2 * channels * rate), 4.0)
                self.assertLess(h.longest_quiet_run(pcm, channels, rate), 0.01,
                                "the tone has a gap")
                self.assertAlmostEqual(h.frequency(pcm, channels, 0, rate), 440, delta=9)
        if len(bodies) == 2:
            self.assertTrue(same_chunks(bodies[0], bodies[1000]),
                            "the two listeners got different chunks")
        probe.close()
        self.assertEqual(service.stop(), 0)


if __name__ == "__main__":
    unittest.main()
