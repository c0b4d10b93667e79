"""Recordings as podcast apps, players and web pages of other origins fetch them: curl's view of
the length, validators and byte ranges of a copy (HEAD, 206, 304, 416, If-Range), ffmpeg
seeking inside a copy with ranges, the 404 of a missing recording, the CORS preflight, and
bad requests that each get a clean answer."""
import math
import os
import re
import shutil
import socket
import struct
import subprocess
import unittest
import wave

import aircaster_harness as harness
from aircaster_harness import Service


def make_two_tone_mp3(path, seconds=90, rate=22050):
    """A 56 kbit/s MP3: 440 Hz for the first half, 1000 Hz for the second; its bytes."""
    wav = path + ".wav"
    with wave.open(wav, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        half = rate * seconds // 2
        w.writeframes(b"".join(
            struct.pack("<h", int(12000 * math.sin(2 * math.pi * (440 if i < half else 1000) * i / rate)))
            for i in range(2 * half)))
    subprocess.run(["lame", "--quiet", "-b", "56", wav, path], check=True, timeout=60)
    os.remove(wav)
    with open(path, "rb") as f:
        return f.read()


def curl(url, *args):
    """curl's (status, headers as a dict of lower-case names, body)."""
    # With -I curl writes the head itself.
    dump = [] if "-I" in args else ["-D", "-", "-o", "-"]
    done = subprocess.run(["curl", "-s", *dump, *args, url], capture_output=True, timeout=60)
    head, _, body = done.stdout.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(": ")
        headers[name.lower()] = value
    return lines[0], headers, body


def raw(port, text, limit=5.0):
    """Every byte of the answer; a reset after the answer counts as its end."""
    with socket.create_connection(("127.0.0.1", port), timeout=limit) as s:
        s.sendall(text if isinstance(text, bytes) else text.encode())
        data = b""
        try:
            while True:
                piece = s.recv(65536)
                if not piece:
                    break
                data += piece
        except (ConnectionResetError, socket.timeout):
            pass
        return data


@unittest.skipUnless(shutil.which("lame") and shutil.which("curl") and shutil.which("ffmpeg"),
                     "lame, curl and ffmpeg are needed")
@harness.needs_programs()
class PodcastFilesTest(unittest.TestCase):
    def setUp(self):
        self.service = Service(self, sources=0)
        self.data = make_two_tone_mp3(os.path.join(self.service.folder("High"), "Two Tones.mp3"))
        self.low = make_two_tone_mp3(os.path.join(self.service.folder("Low"), "Two Tones.mp3"))
        self.service.start()
        self.url = self.service.url("/aircaster.mp3?src=fTwo%20Tones")

    def test_curl_sees_length_validators_and_ranges(self):
        size = len(self.data)
        status, headers, body = curl(self.url)
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertEqual(body, self.data)
        self.assertEqual(headers["content-type"], "audio/mpeg")
        self.assertEqual(headers["content-length"], str(size))
        self.assertEqual(headers["accept-ranges"], "bytes")
        self.assertEqual(headers["access-control-allow-origin"], "*")
        self.assertRegex(headers["last-modified"], r"^\w\w\w, \d\d \w\w\w \d{4} \d\d:\d\d:\d\d GMT$")
        etag = headers["etag"]
        self.assertRegex(etag, r'^"[0-9a-f]+"$')
        # HEAD: the same status and headers, no body.
        status_h, headers_h, body_h = curl(self.url, "-I")
        self.assertEqual((status_h, headers_h, body_h), (status, headers, b""))
        # The dial-up copy has its own length.
        _, low_headers, low_body = curl(self.url + "&kbps=24")
        self.assertEqual((low_body, low_headers["content-length"]), (self.low, str(len(self.low))))

        cases = [
            (["-r", "0-1"], "HTTP/1.1 206 Partial Content", "bytes 0-1/%d" % size, self.data[:2]),
            (["-r", "1000-"], "HTTP/1.1 206 Partial Content", "bytes 1000-%d/%d" % (size - 1, size),
             self.data[1000:]),
            (["-r", "-100"], "HTTP/1.1 206 Partial Content",
             "bytes %d-%d/%d" % (size - 100, size - 1, size), self.data[-100:]),
            (["-r", "%d-" % size], "HTTP/1.1 416 Range Not Satisfiable", "bytes */%d" % size, b""),
            (["-r", "0-1,5-6"], "HTTP/1.0 200 OK", None, self.data),
            (["-r", "0-1", "-H", "If-Range: " + etag], "HTTP/1.1 206 Partial Content",
             "bytes 0-1/%d" % size, self.data[:2]),
            (["-r", "0-1", "-H", "If-Range: \"stale\""], "HTTP/1.0 200 OK", None, self.data),
            (["-H", "If-None-Match: " + etag], "HTTP/1.1 304 Not Modified", None, b""),
            (["-H", "If-Modified-Since: " + headers["last-modified"]], "HTTP/1.1 304 Not Modified",
             None, b""),
        ]
        for args, want_status, content_range, want_body in cases:
            got_status, got_headers, got_body = curl(self.url, *args)
            self.assertEqual(got_status, want_status, args)
            self.assertEqual(got_headers.get("content-range"), content_range, args)
            self.assertEqual(got_body, want_body, args)
            if want_status.startswith("HTTP/1.1"):
                self.assertEqual(got_headers["connection"], "close", args)
        self.service.wait_for_line("Serving file: Two Tones", count=3 + len(cases))
        self.assertEqual(self.service.stop(), 0)

    def test_ffmpeg_seeks_inside_a_recording_with_ranges(self):
        # 80 s into the copy is the 1000 Hz half; ffmpeg gets there with a ranged request
        # (one seek of its input), then decodes one second.
        done = subprocess.run(["ffmpeg", "-v", "debug", "-ss", "80", "-i", self.url, "-t", "1",
                               "-f", "s16le", "-ac", "1", "-"], capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        log = done.stderr.decode("utf-8", "replace")
        self.assertRegex(log, r"Range: bytes=[1-9]\d*-")
        self.assertRegex(log, r"bytes read, [1-9]\d* seeks")
        pcm = done.stdout
        self.assertGreater(len(pcm), 2 * 22050 * 0.9)
        self.assertAlmostEqual(harness.frequency(pcm, 1, 0, 22050, skip_seconds=0.05), 1000, delta=30)
        # ffprobe reads the whole length the same way.
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                                "-of", "csv=p=0", self.url], capture_output=True, text=True, timeout=60)
        self.assertAlmostEqual(float(probe.stdout.strip()), 90.0, delta=0.5)
        self.assertEqual(self.service.stop(), 0)

    def test_missing_recordings_preflight_and_bad_requests(self):
        port = self.service.port
        not_found = b"HTTP/1.0 404 Not Found\r\n\r\n"
        for query in ("src=fnope", "src=fnope&kbps=24", "src=f..%2FHigh%2FTwo%20Tones"):
            self.assertEqual(raw(port, "GET /aircaster.mp3?%s HTTP/1.0\r\n\r\n" % query), not_found)
            self.assertEqual(raw(port, "HEAD /aircaster.mp3?%s HTTP/1.0\r\n\r\n" % query), not_found)
            self.assertEqual(raw(port, "GET /aircaster.rss?%s HTTP/1.0\r\n\r\n" % query), not_found)
        self.service.wait_for_line("Invalid file request nope", count=4)
        status, headers, _ = curl(self.url, "-X", "OPTIONS", "-H", "Origin: http://elsewhere.example",
                                  "-H", "Access-Control-Request-Method: GET",
                                  "-H", "Access-Control-Request-Headers: range")
        self.assertEqual(status, "HTTP/1.0 204 No Content")
        self.assertEqual(headers["access-control-allow-origin"], "*")
        self.assertIn("GET", headers["access-control-allow-methods"])
        self.assertIn("Range", headers["access-control-allow-headers"])
        for path in ("/aircaster.m3u", "/aircaster.rss?src=fTwo%20Tones", "/asxbanner.jpg", "/"):
            _, headers, _ = curl(self.service.url(path))
            self.assertEqual(headers.get("access-control-allow-origin"), "*", path)

        # Each bad request gets a whole answer, and the server goes on serving.
        get = "GET /aircaster.mp3?src=fTwo%%20Tones HTTP/1.0\r\n%s\r\n"
        many = "Range: bytes=" + ",".join("%d-%d" % (i, i) for i in range(1000)) + "\r\n"
        bad = [
            (get % "Range: bytes=\r\n", b"HTTP/1.0 200 OK\r\n"),
            (get % "Range: bytes=5-2\r\n", b"HTTP/1.0 200 OK\r\n"),
            (get % "Range: bytes=99999999999999999999-\r\n", b"HTTP/1.1 416 Range Not Satisfiable\r\n"),
            (get % many, b"HTTP/1.0 200 OK\r\n"),
            (get % "Range: bytes=-0\r\n", b"HTTP/1.1 416 Range Not Satisfiable\r\n"),
            (get % "Range: bytes=0-1,junk\r\n", b"HTTP/1.0 200 OK\r\n"),
            (get % "Range: bytes=0-1\r\nIf-Range: \x01junk\xff\r\n", b"HTTP/1.0 200 OK\r\n"),
            ("HEAD /aircaster.mp3?src=fTwo%20Tones HTTP/1.0\r\nContent-Length: 10\r\n\r\n0123456789",
             b"HTTP/1.0 200 OK\r\n"),
            ("OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", b"HTTP/1.0 204 No Content\r\n"),
            (get % "Icy-MetaData: 1\r\n", b"HTTP/1.0 200 OK\r\n"),
        ]
        for request, status in bad:
            answer = raw(port, request.encode("latin-1"))
            self.assertTrue(answer.startswith(status), (request[:80], answer[:80]))
            head, _, body = answer.partition(b"\r\n\r\n")
            length = re.search(rb"\r\nContent-Length: (\d+)", head)
            if length and not request.startswith(("HEAD", "OPTIONS")):
                self.assertEqual(len(body), int(length.group(1)), request[:80])
            if status.startswith(b"HTTP/1.0 200") and not request.startswith("HEAD"):
                self.assertEqual(body, self.data, request[:80])  # no metadata inside a file
            else:
                self.assertEqual(body, b"", request[:80])
        self.assertEqual(curl(self.url, "-r", "0-1")[2], self.data[:2])
        self.assertEqual(self.service.stop(), 0)
        self.assertNotIn("rror", "\n".join(l for l in self.service.log_lines()
                                          if not l.startswith("Invalid file request")))


if __name__ == "__main__":
    unittest.main()
