"""Stream metadata of `aircaster -service`: listeners who send "Icy-MetaData: 1" get icy-name,
icy-br and icy-metaint and a StreamTitle block every 16000 bytes of sound (read by this test's
own reader and by ffprobe), `aircasterctl title` reaches a connected listener without a
restart, a hostile title cannot end its field, and listeners who do not ask get the stream as
before."""
import shutil
import socket
import subprocess
import time
import unittest

import aircaster_harness as h

METAINT = 16000


class IcyReader:
    """A listener that asks for metadata: its head, then sound and blocks taken apart."""

    def __init__(self, port, path="/aircaster.mp3"):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.sock.sendall(("GET %s HTTP/1.0\r\nIcy-MetaData: 1\r\n\r\n" % path).encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self._more()
        head, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        self.head = head + b"\r\n\r\n"
        self.headers = dict(line.split(": ", 1) for line in head.decode().split("\r\n")[1:])
        self.sound = b""
        self.titles = []

    def _more(self):
        piece = self.sock.recv(65536)
        if not piece:
            raise AssertionError("the stream ended")
        self.buffer += piece

    def _take(self, count):
        while len(self.buffer) < count:
            self._more()
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def read_interval(self):
        """One interval of sound and the block after it; the block's text ('' when empty)."""
        self.sound += self._take(METAINT)
        length = self._take(1)[0] * 16
        text = self._take(length).rstrip(b"\0").decode("utf-8")
        if text:
            self.titles.append(text)
        return text

    def close(self):
        self.sock.close()


@h.needs_programs()
class IcyMetadataTest(unittest.TestCase):
    def test_metadata_for_those_who_ask_and_a_title_set_while_they_listen(self):
        service = h.Service(self, settings=[("Live", "Device1", 1), ("Live", "Name1", "Night Desk")])
        service.start()
        # Who does not ask gets today's head and nothing but MP3 frames.
        plain = socket.create_connection(("127.0.0.1", service.port), timeout=20)
        plain.sendall(b"GET /aircaster.mp3 HTTP/1.0\r\n\r\n")
        data = h.recv_exact(plain, len(h.STREAM_HEAD) + 3 * METAINT)
        plain.close()
        self.assertEqual(data[:len(h.STREAM_HEAD)], h.STREAM_HEAD)
        body = data[len(h.STREAM_HEAD):]
        self.assertFalse(b"StreamTitle" in body)
        self.assertFalse(b"\r\nicy-" in data[:len(h.STREAM_HEAD)])
        frames = h.mp3_frames(body)
        self.assertGreater(len(frames), 100)
        self.assertEqual(set(frames), {(56, False)})

        reader = IcyReader(service.port)
        self.assertTrue(reader.head.startswith(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n"))
        self.assertEqual(reader.headers["icy-name"], "Night Desk")
        self.assertEqual(reader.headers["icy-br"], "56")
        self.assertEqual(reader.headers["icy-metaint"], str(METAINT))
        self.assertEqual(reader.headers["Access-Control-Allow-Origin"], "*")
        self.assertEqual(reader.read_interval(), "StreamTitle='Night Desk';")
        self.assertEqual(reader.read_interval(), "")  # unchanged: an empty block

        # A title set now reaches the listener; quotes, semicolons, control characters are
        # dropped and 10 KB is cut, so the field cannot end early.
        hostile = "It's; \x01news';StreamUrl='http://evil/';" + "x" * 10240
        service.ctl("title", "1", hostile)
        want = "Its news" + "StreamUrl=http://evil/" + "x" * (200 - 30)
        deadline = time.monotonic() + 30
        while want not in "".join(reader.titles) and time.monotonic() < deadline:
            reader.read_interval()
        self.assertIn("StreamTitle='%s';" % want, reader.titles)
        # The sound between the blocks is the same MP3 stream.
        frames = h.mp3_frames(reader.sound)
        self.assertGreater(len(frames), 100)
        self.assertEqual(set(frames), {(56, False)})
        reader.close()

        if shutil.which("ffprobe"):
            probe = subprocess.run(["ffprobe", "-v", "error", "-icy", "1", "-probesize", "32768",
                                    "-show_entries", "format_tags", service.url("/aircaster.mp3")],
                                   capture_output=True, text=True, timeout=60)
            self.assertIn("TAG:StreamTitle=" + want, probe.stdout)
            self.assertIn("TAG:icy-name=Night Desk", probe.stdout)
        # Clearing the title sends the source's name again.
        service.ctl("title", "1")
        self.assertEqual(service.ctl("get", "Live", "Title1").strip(), "")
        self.assertEqual(subprocess.run([h.CTL, "title", "9", "x"], env=service.env,
                                        capture_output=True).returncode, 2)
        self.assertEqual(service.stop(), 0)

    def test_many_metadata_listeners_are_served_without_a_thread_each(self):
        service = h.Service(self, settings=[("Live", "Device1", 1), ("Live", "Name1", "Night Desk")])
        service.start()
        service.wait_for_engine()
        # One listener first, so that whatever starts with the first stream has started.
        first = IcyReader(service.port)
        self.assertEqual(first.read_interval(), "StreamTitle='Night Desk';")
        idle = threads_of(service.proc.pid)
        readers = [IcyReader(service.port) for _ in range(40)]
        # Each is sent its own first block after its own first 16000 bytes, and the next one.
        for reader in readers:
            self.assertEqual(reader.read_interval(), "StreamTitle='Night Desk';")
        for reader in readers:
            self.assertEqual(reader.read_interval(), "")
        # Their connection threads end once the shared loop has them: the count falls back
        # to about what it was with one listener, while all 41 are still connected.
        deadline = time.monotonic() + 20
        while threads_of(service.proc.pid) > idle + 5 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertLessEqual(threads_of(service.proc.pid), idle + 5)
        for reader in readers:
            reader.read_interval()
        for reader in readers + [first]:
            reader.close()
        self.assertEqual(service.stop(), 0)


def threads_of(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    raise AssertionError("no thread count for %d" % pid)


if __name__ == "__main__":
    unittest.main()
