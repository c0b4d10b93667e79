"""Live streaming end to end: `aircaster -service` records from the test's ALSA devices,
encodes with mp3enc and serves the stream; real players decode what they receive."""
import os
import select
import socket
import subprocess
import time
import unittest

import aircaster_harness as h

STREAM_HEAD = h.STREAM_HEAD
needs_programs = h.needs_programs


# Seconds of sound a new listener gets at once: the 32 chunks of the ring.
BACKLOG_SECONDS = 3


def curl_stream(url, seconds, kbps, limit=30.0):
    """What curl receives from `url`, with its headers, once that holds the ring's backlog
    and `seconds` more of sound at `kbps` (or when the stream ends, or after `limit`)."""
    want = len(STREAM_HEAD) + int((BACKLOG_SECONDS + seconds) * kbps * 1000 / 8)
    curl = subprocess.Popen(["curl", "-s", "-S", "-N", "-D", "-", url], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    data = b""
    deadline = time.monotonic() + limit
    try:
        while len(data) < want and time.monotonic() < deadline:
            ready, _, _ = select.select([curl.stdout], [], [], 0.2)
            if not ready:
                continue
            piece = os.read(curl.stdout.fileno(), 65536)
            if not piece:
                break
            data += piece
    finally:
        curl.kill()
        curl.wait()
        curl.stdout.close()
    return data


def head_until_stop(service, path, line):
    """Everything a listener of `path` receives until the service, stopped once it has
    logged `line` for the listener, closes the connection; (bytes, the service's exit code).
    The stop and its close come after anything the stream could have sent."""
    with socket.create_connection(("127.0.0.1", service.port), timeout=30) as s:
        s.sendall(("GET %s HTTP/1.0\r\n\r\n" % path).encode())
        service.wait_for_line(line)
        code = service.stop(limit=30)
        data = b""
        while True:
            piece = s.recv(65536)
            if not piece:
                return data, code
            data += piece


@needs_programs()
class LiveStreamTest(unittest.TestCase):

    def test_players_hear_the_input_tone_at_each_bitrate(self):
        # Source 1 records "Test Tone 440", source 2 the 440/660 stereo device.
        service = h.Service(self, sources=2, settings=[("Live", "Device1", 1), ("Live", "Device2", 3)])
        service.start()
        cases = [
            # src, kbps, kbit/s and mono of the stream, tones per channel
            (1, 24, 24, True, [440]),
            (1, 64, 56, False, [440, 440]),
            (2, 56, 56, False, [440, 660]),
            (2, 24, 24, True, None),  # left and right mixed into one channel
        ]
        for src, kbps, stream_kbps, mono, tones in cases:
            with self.subTest(src=src, kbps=kbps):
                reply = curl_stream(service.url("/aircaster.mp3?src=%d&kbps=%d" % (src, kbps)), 3,
                                    stream_kbps)
                self.assertTrue(reply.startswith(STREAM_HEAD), reply[:80])
                mp3 = reply[len(STREAM_HEAD):]
                frames = h.mp3_frames(mp3)
                self.assertGreater(len(frames), 20)
                self.assertEqual({f[0] for f in frames}, {stream_kbps})
                self.assertEqual({f[1] for f in frames}, {mono})
                pcm, rate, channels = h.decode_pcm(mp3)
                self.assertEqual(channels, 1 if mono else 2)
                # About 3 s of sound arrived: the 32 chunks of the ring plus what came live.
                self.assertGreater(len(pcm) / (2 * channels * rate), 2.0)
                self.assertLess(h.longest_quiet_run(pcm, channels, rate), 0.01,
                                "the tone has a gap")
                if tones:
                    for channel, hz in enumerate(tones):
                        self.assertAlmostEqual(h.frequency(pcm, channels, channel, rate), hz,
                                               delta=hz * 0.02)
        self.assertEqual(service.stop(), 0)

    def test_mpg123_and_ffprobe_agree_on_the_stream(self):
        service = h.Service(self, settings=[("Live", "Device1", 2)])  # 1000 Hz
        service.start()
        reply = curl_stream(service.url("/aircaster.mp3?src=1&kbps=56"), 2, 56)
        mp3 = reply[len(STREAM_HEAD):]
        path = os.path.join(service.dir.name, "live.mp3")
        with open(path, "wb") as f:
            f.write(mp3)
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                                "stream=codec_name,sample_rate,channels,bit_rate", "-of",
                                "default=nw=1", path], capture_output=True, timeout=30).stdout.decode()
        self.assertIn("codec_name=mp3", probe)
        self.assertIn("sample_rate=44100", probe)
        self.assertIn("channels=2", probe)
        self.assertIn("bit_rate=56000", probe)
        pcm, rate, channels = h.decode_pcm(mp3, tool="mpg123")
        self.assertAlmostEqual(h.frequency(pcm, 2, 0, 44100), 1000, delta=20)
        self.assertAlmostEqual(h.frequency(pcm, 2, 1, 44100), 1000, delta=20)

    def test_default_input_and_a_device_opened_through_the_format_mapper(self):
        cases = [
            (0, 440),  # ALSA's default device
            (4, 660),  # 48 kHz mono only: opened through the plug layer
        ]
        for device, hz in cases:
            with self.subTest(device=device):
                service = h.Service(self, settings=[("Live", "Device1", device)])
                service.start()
                reply = curl_stream(service.url("/aircaster.mp3?src=1&kbps=56"), 2, 56)
                pcm, rate, channels = h.decode_pcm(reply[len(STREAM_HEAD):])
                self.assertAlmostEqual(h.frequency(pcm, channels, 0, rate), hz, delta=hz * 0.02)
                service.stop()

    def test_eight_sources_stream_at_once(self):
        devices = {1: 1, 2: 2, 3: 3, 4: 1, 5: 2, 6: 3, 7: 2, 8: 1}
        left_tone = {1: 440, 2: 1000, 3: 440}
        service = h.Service(self, sources=8,
                            settings=[("Live", "Device%d" % n, d) for n, d in devices.items()])
        service.start()
        readers = {n: h.StreamReader(service.port, "/aircaster.mp3?src=%d&kbps=56" % n)
                   for n in devices}
        for r in readers.values():
            self.assertTrue(r.wait_for_bytes(8000 + 1.5 * 56000 / 8))
        for n, r in readers.items():
            with self.subTest(source=n):
                pcm, rate, channels = h.decode_pcm(r.body())
                self.assertEqual(channels, 2)
                hz = left_tone[devices[n]]
                self.assertAlmostEqual(h.frequency(pcm, 2, 0, rate), hz, delta=hz * 0.02)
        self.assertEqual(service.stop(), 0)
        for r in readers.values():
            self.assertTrue(r.closed.wait(5))

    def test_log_lines_of_a_listener_and_of_the_service(self):
        service = h.Service(self, settings=[("Live", "Device1", 1), ("Live", "Name1", "Morning Show")])
        service.start()
        reader = h.StreamReader(service.port, "/aircaster.mp3?src=1&kbps=24")
        self.assertTrue(reader.wait_for_bytes(4000))
        reader.close()
        # The server notices the listener has gone at its next send.
        service.wait_for_line("Streaming Morning Show stopped")
        reply = h.raw_request(service.port, "GET /aircaster.mp3?src=9 HTTP/1.0\r\n\r\n", 2)
        self.assertEqual(reply, STREAM_HEAD)
        self.assertEqual(service.stop(), 0)
        expected = [
            "Starting audio input",
            "Starting web server",
            "Streaming Morning Show (24 kpbs)",
            "Streaming Morning Show stopped",
            "Streaming Aircaster Live 9 (64 kpbs)",
            "Error with streaming request",
            "Stopping web server",
            "Stopping audio input",
        ]
        self.assertEqual(service.log_lines(), expected)
        self.assertEqual(service.day_log_lines(), expected)

    def test_stop_ends_every_stream_quickly(self):
        service = h.Service(self, sources=2, settings=[("Live", "Device1", 1), ("Live", "Device2", 2)])
        service.start()
        readers = [h.StreamReader(service.port, "/aircaster.mp3?src=%d&kbps=%d" % (1 + i % 2, 24 if i < 3 else 56))
                   for i in range(6)]
        for r in readers:
            self.assertTrue(r.wait_for_bytes(2000), "a listener got no data")
        # Every listener is caught up and waiting for the next chunk when the stop comes.
        for r in readers:
            self.assertTrue(r.wait_for_live(), "a listener got no live chunks")
        t = time.monotonic()
        service.proc.send_signal(15)
        for r in readers:
            self.assertTrue(r.closed.wait(5), "a stream stayed open")
        ended = max(r.closed_at for r in readers) - t
        self.assertLess(ended, 1.5)
        self.assertEqual(service.proc.wait(10), 0)
        lines = service.log_lines()
        self.assertEqual(lines.count("Streaming Aircaster Live 1 stopped"), 3)
        self.assertEqual(lines.count("Streaming Aircaster Live 2 stopped"), 3)
        stop = lines.index("Stopping web server")
        self.assertTrue(all(i > stop for i, l in enumerate(lines) if l.endswith(" stopped")))
        self.assertEqual(lines[-1], "Stopping audio input")

    def test_restart_with_the_same_port_keeps_players_connected(self):
        service = h.Service(self, settings=[("Live", "Device1", 1)])
        service.start()
        reader = h.StreamReader(service.port, "/aircaster.mp3?src=1&kbps=64")
        self.assertTrue(reader.wait_for_bytes(20000))
        # A new device takes effect; the stream keeps its format, and the listener stays on.
        # (A new bitrate ends the stream's listeners: test_web_format_change.)
        service.set("Live", "Device1", 2)
        service.restart()
        service.wait_for_line("Restarting audio input")
        before = reader.size()
        reader.wait_for_bytes(before + 3 * 56000 // 8, limit=30)  # 3 s of the new stream
        self.assertFalse(reader.closed.is_set(), "the listener was disconnected")
        self.assertGreater(reader.size(), before + 15000, "no sound after the restart")
        frames = h.mp3_frames(reader.body())
        rates = [f[0] for f in frames]
        self.assertEqual(set(rates), {56})
        # The new device's tone at the end, the old one's at the start.
        pcm, rate, channels = h.decode_pcm(reader.body())
        second = rate * channels * 2
        self.assertAlmostEqual(h.frequency(pcm[:second], channels, 0, rate), 440, delta=9)
        self.assertAlmostEqual(h.frequency(pcm[-second:], channels, 0, rate, 0), 1000, delta=20)
        lines = service.log_lines()
        self.assertIn("Restarting web server", lines)
        self.assertNotIn("Restarting server", lines)
        reader.close()
        self.assertEqual(service.stop(), 0)

    def test_restart_with_a_new_port_moves_the_server(self):
        service = h.Service(self, settings=[("Live", "Device1", 1)])
        service.start()
        old_port = service.port
        reader = h.StreamReader(old_port, "/aircaster.mp3?src=1&kbps=24")
        self.assertTrue(reader.wait_for_bytes(2000))
        new_port = h.free_port()
        service.set("WebAccess", "ServerPort", new_port)
        service.restart()
        service.wait_for_port(new_port)
        self.assertTrue(reader.closed.wait(5), "the old listener stayed connected")
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", old_port), timeout=1).close()
        reply = curl_stream("http://127.0.0.1:%d/aircaster.mp3?src=1&kbps=24" % new_port, 2, 24)
        self.assertTrue(reply.startswith(STREAM_HEAD))
        pcm, rate, channels = h.decode_pcm(reply[len(STREAM_HEAD):])
        self.assertAlmostEqual(h.frequency(pcm, channels, 0, rate), 440, delta=9)
        lines = service.log_lines()
        i = lines.index("Restarting web server")
        self.assertEqual(lines[i:i + 2], ["Restarting web server", "Restarting server"])
        self.assertIn("Restarting audio input", lines[i:])
        self.assertEqual(service.stop(), 0)

    def test_without_sources_a_live_request_is_answered_without_sound(self):
        service = h.Service(self, sources=0)
        service.start()
        reply, code = head_until_stop(service, "/aircaster.mp3",
                                      "Streaming Aircaster Live 1 (64 kpbs)")
        self.assertEqual(reply, STREAM_HEAD)
        self.assertNotIn("Error with streaming request", service.log_lines())
        self.assertEqual(code, 0)

    def test_a_missing_device_or_encoder_leaves_the_source_silent_and_the_server_serving(self):
        silent = ("live source 1 is silent: sound input device 9 cannot be opened (setting Live "
                  "Device1); it sends silence and tries the device again")
        cases = [
            # settings, whether the encoder is installed, the notice on standard error, whether
            # MP3 (of silence) follows the head, the log's error line
            ([("Live", "Device1", 9)], True, "aircaster: " + silent, True,
             [silent[0].upper() + silent[1:]]),
            ([("Live", "Device1", 1)], False,
             "aircaster: live sources are silent: the encoder component mp3el is not installed",
             False, []),
        ]
        for settings, encoder, notice, sound, logged in cases:
            with self.subTest(notice=notice):
                service = h.Service(self, settings=settings, encoder=encoder)
                service.start()
                if sound:
                    # MP3 of silence, while the device cannot be opened.
                    reader = h.StreamReader(service.port, "/aircaster.mp3?src=1&kbps=24")
                    deadline = time.monotonic() + 20
                    while (len(h.mp3_frames(reader.body())) <= 10 and
                           time.monotonic() < deadline):
                        time.sleep(0.05)
                    reader.close()
                    self.assertTrue(reader.data.startswith(STREAM_HEAD))
                    self.assertGreater(len(h.mp3_frames(reader.body())), 10)
                    code = service.stop(limit=30)
                else:
                    reply, code = head_until_stop(service, "/aircaster.mp3?src=1&kbps=24",
                                                  "Streaming Aircaster Live 1 (24 kpbs)")
                    self.assertEqual(reply, STREAM_HEAD)
                self.assertEqual(code, 0)
                lines = service.stderr().splitlines()
                self.assertEqual([l for l in lines if l.startswith("aircaster: live ")], [notice])
                self.assertEqual([l for l in service.log_lines() if not l.startswith("Streaming")],
                                 ["Starting audio input", *logged, "Starting web server",
                                  "Stopping web server", "Stopping audio input"])


@needs_programs()
class DevicesCommandTest(unittest.TestCase):

    def test_lists_the_default_input_and_then_each_device(self):
        service = h.Service(self)
        out = service.ctl("devices")
        self.assertEqual(out, "0 [Default Sound In]\n1 Test Tone 440\n2 Test Tone 1000\n"
                              "3 Stereo 440/660\n4 Mono 48k\n")


if __name__ == "__main__":
    unittest.main()
