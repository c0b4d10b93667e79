"""The web server of `aircaster -service`: exact status answers, recording files from the
"Low" and "High" folders, the log lines of the stream endpoint, stop and restart."""
import math
import os
import shutil
import socket
import struct
import subprocess
import time
import unittest
import wave

import aircaster_harness as harness
from aircaster_harness import AIRCASTER, Service


def raw_request(port, text, limit=5.0):
    """Every byte the server sends before it closes; an early answer closes with the rest of
    the request unread, which the kernel reports as a reset after the answer."""
    try:
        return harness.raw_request(port, text, limit)
    except ConnectionResetError:
        with socket.create_connection(("127.0.0.1", port), timeout=limit) as s:
            s.sendall(text if isinstance(text, bytes) else text.encode())
            data = b""
            try:
                while True:
                    piece = s.recv(65536)
                    if not piece:
                        break
                    data += piece
            except ConnectionResetError:
                pass
            return data


def read_until_closed(s, limit=3.0):
    """Reads and drops data until the server closes; True when it did within the limit."""
    return harness.read_until_closed(s, limit) is not None


def make_mp3(path, kbps, seconds=1.0):
    """A 440 Hz tone encoded by lame at `kbps`."""
    wav = path + ".wav"
    with wave.open(wav, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(22050)
        frames = int(22050 * seconds)
        w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 440 * i / 22050)))
                               for i in range(frames)))
    subprocess.run(["lame", "--quiet", "-b", str(kbps), wav, path], check=True, timeout=60)
    os.remove(wav)
    with open(path, "rb") as f:
        return f.read()


HEAD = harness.STREAM_HEAD
NOT_FOUND = b"HTTP/1.0 404 Not Found\r\n\r\n"


def file_body(answer):
    """The body of a whole-file answer, after checking its status and length."""
    head, _, body = answer.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    assert lines[0] == b"HTTP/1.0 200 OK", lines[0]
    assert lines[1] == b"Content-Type: audio/mpeg", lines[1]
    assert b"Content-Length: %d" % len(body) in lines, head
    return body


class WebServerTest(unittest.TestCase):
    def test_status_answers_are_exact(self):
        service = Service(self)
        service.start()
        cases = [
            ("GET /nothing HTTP/1.0\r\n\r\n", b"HTTP/1.0 404 Not Found\r\n\r\n"),
            ("GET /Aircaster.mp3 HTTP/1.0\r\n\r\n", b"HTTP/1.0 404 Not Found\r\n\r\n"),
            ("GET /../x HTTP/1.0\r\n\r\n", b"HTTP/1.0 404 Not Found\r\n\r\n"),
            ("GET /a%2E%2E/b HTTP/1.0\r\n\r\n", b"HTTP/1.0 404 Not Found\r\n\r\n"),
            ("GET x HTTP/1.0\r\n\r\n", b"HTTP/1.0 404 Not Found\r\n\r\n"),
            ("get / HTTP/1.0\r\n\r\n", b"HTTP/1.1 501 Not Implemented\r\n\r\n"),
            ("PUT / HTTP/1.0\r\n\r\n", b"HTTP/1.1 501 Not Implemented\r\n\r\n"),
            ("POST / HTTP/1.0\r\nContent-Length: 262145\r\n\r\n",
             b"HTTP/1.1 500 Content Length Too Long\r\n\r\n"),
            ("POST / HTTP/1.0\r\ncontent-length: -5\r\n\r\n",
             b"HTTP/1.1 500 Content Length Too Long\r\n\r\n"),
        ]
        for request, answer in cases:
            self.assertEqual(raw_request(service.port, request), answer, request)
        # curl sees the same status lines.
        out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                              "http://127.0.0.1:%d/nothing" % service.port],
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(out.stdout, "404")
        self.assertEqual(service.stop(), 0)

    def test_recordings_come_from_low_or_high(self):
        if not shutil.which("lame"):
            self.skipTest("lame is not installed")
        service = Service(self)
        low = make_mp3(os.path.join(service.folder("Low"), "Talk Show.mp3"), 24)
        high = make_mp3(os.path.join(service.folder("High"), "Talk Show.mp3"), 56)
        self.assertNotEqual(low, high)
        service.start()
        for query, body in (("src=fTalk%20Show&kbps=24", low), ("src=fTalk+Show&kbps=56", high),
                            ("src=fTalk%20Show", high), ("kbps=55&src=fTalk%20Show", low)):
            got = raw_request(service.port, "GET /aircaster.mp3?%s HTTP/1.0\r\nHost: x\r\n\r\n" % query)
            self.assertEqual(file_body(got), body, query)
        # A real player's tool reads the download as the MP3 it is.
        url = "http://127.0.0.1:%d/aircaster.mp3?src=fTalk%%20Show&kbps=24" % service.port
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,bit_rate",
                                "-of", "default=nw=1", url], capture_output=True, text=True, timeout=60)
        self.assertIn("codec_name=mp3", probe.stdout)
        self.assertIn("bit_rate=24000", probe.stdout)
        for query in ("src=f..%2FHigh%2FTalk%20Show", "src=fa%5Cb", "src=fnone"):
            got = raw_request(service.port, "GET /aircaster.mp3?%s HTTP/1.0\r\n\r\n" % query)
            self.assertEqual(got, NOT_FOUND, query)
        service.wait_for_line("Serving file: Talk Show", count=5)
        for name in ("../High/Talk Show", "a\\b", "none"):
            service.wait_for_line("Invalid file request " + name)
        self.assertEqual(service.stop(), 0)

    def test_live_request_without_a_running_source(self):
        service = Service(self, settings=[("Live", "Name3", "Night Desk")])
        service.start()
        for query, title in (("?src=9", "Aircaster Live 9"), ("?src=0&kbps=24", "Aircaster Live 0"),
                             ("?src=x", "Aircaster Live 0")):
            got = raw_request(service.port, "GET /aircaster.mp3%s HTTP/1.0\r\n\r\n" % query)
            self.assertEqual(got, HEAD)
            kbps = 24 if "kbps=24" in query else 64
            service.wait_for_line("Streaming %s (%d kpbs)" % (title, kbps))
        lines = service.log_lines()
        self.assertEqual(lines.count("Error with streaming request"), 3)
        # Source 3 exists but was not started: the listener gets the content type, then waits.
        s = socket.create_connection(("127.0.0.1", service.port), timeout=5)
        s.sendall(b"GET /aircaster.mp3?src=3&kbps=24 HTTP/1.0\r\n\r\n")
        self.assertEqual(harness.recv_exact(s, len(HEAD)), HEAD)
        service.wait_for_line("Streaming Night Desk (24 kpbs)")
        s.settimeout(0.5)
        with self.assertRaises(socket.timeout):
            s.recv(1)
        self.assertEqual(service.stop(), 0)
        self.assertTrue(read_until_closed(s))
        s.close()
        service.wait_for_line("Streaming Night Desk stopped")

    def test_stop_ends_every_stream_quickly(self):
        service = Service(self)
        service.start()
        listeners = []
        for _ in range(20):
            s = socket.create_connection(("127.0.0.1", service.port), timeout=5)
            s.sendall(b"GET /aircaster.mp3?src=1 HTTP/1.0\r\n\r\n")
            listeners.append(s)
        silent = [socket.create_connection(("127.0.0.1", service.port), timeout=5) for _ in range(5)]
        service.wait_for_line("Streaming Aircaster Live 1 (64 kpbs)", count=20)
        for s in listeners:
            self.assertEqual(harness.recv_exact(s, len(HEAD)), HEAD)
        started = time.monotonic()
        self.assertEqual(service.stop(), 0)
        self.assertLess(time.monotonic() - started, 2.0)
        for s in listeners + silent:
            self.assertTrue(read_until_closed(s, 1.0))  # closed by the server
            s.close()
        lines = service.log_lines()
        self.assertEqual(lines.count("Streaming Aircaster Live 1 stopped"), 20)

    def test_restart_moves_the_server_only_when_the_port_changed(self):
        service = Service(self)
        service.start()
        listener = socket.create_connection(("127.0.0.1", service.port), timeout=5)
        listener.sendall(b"GET /aircaster.mp3 HTTP/1.0\r\n\r\n")
        self.assertEqual(harness.recv_exact(listener, len(HEAD)), HEAD)
        # Unchanged port: the listener keeps its connection.
        service.restart()
        service.wait_for_line("Restarting audio input")  # the web side is settled by then
        self.assertEqual(raw_request(service.port, "GET /x HTTP/1.0\r\n\r\n"), b"HTTP/1.0 404 Not Found\r\n\r\n")
        self.assertFalse(read_until_closed(listener, 0.5))  # still open
        # A new port: connections end, the server listens there.
        old = service.port
        service.port = harness.free_port()
        service.ctl("set", "WebAccess", "ServerPort", str(service.port))
        service.restart()
        service.wait_for_port(service.port)
        self.assertTrue(read_until_closed(listener))
        listener.close()
        deadline = time.monotonic() + 3
        while True:
            try:
                got = raw_request(service.port, "GET /x HTTP/1.0\r\n\r\n")
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.assertEqual(got, b"HTTP/1.0 404 Not Found\r\n\r\n")
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", old), timeout=1).close()
        self.assertEqual(service.stop(), 0)


if __name__ == "__main__":
    unittest.main()
