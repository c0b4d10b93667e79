"""A live source without a working input: listeners get a valid stream of digital silence
that real players play, and sound replaces the silence in the same connection once the device
can be opened."""
import array
import math
import os
import shutil
import subprocess
import tempfile
import unittest

import aircaster_harness as h

STREAM = "/aircaster.mp3?src=1&kbps=56"
FRAME_SECONDS = 1152 / 44100.0  # one MPEG-1 Layer III frame at 44100 Hz


def wait_for(condition, limit, what):
    h.wait_or_fail(condition, what, limit, 0.05)


def seconds_of_audio(reader):
    return len(h.mp3_frames(reader.body())) * FRAME_SECONDS


def write_tone(path, frequency, seconds, rate=44100):
    """A raw s16le stereo sine, written whole under another name and then renamed, so the
    capture device never opens half of it."""
    frames = int(seconds * rate)
    pcm = array.array("h")
    for i in range(frames):
        v = int(12000 * math.sin(2 * math.pi * frequency * i / rate))
        pcm.extend((v, v))
    with open(path + ".part", "wb") as f:
        pcm.tofile(f)
    os.rename(path + ".part", path)


@h.needs_programs()
class SilentSourceTest(unittest.TestCase):

    def test_without_a_capture_device_the_stream_is_silence_that_players_play(self):
        # No device at all: the configuration defines none, not even the default.
        service = h.Service(self, devices=[])
        service.start()
        service.wait_for_line("Live source 1 is silent: sound input device 0 cannot be opened "
                              "(setting Live Device1); it sends silence and tries the device "
                              "again")
        reader = h.StreamReader(service.port, STREAM, limit=60)
        self.addCleanup(reader.close)
        wait_for(lambda: seconds_of_audio(reader) >= 5.0, 30, "5 s of the stream")
        reader.close()
        self.assertTrue(reader.data.startswith(h.STREAM_HEAD))

        folder = tempfile.mkdtemp(prefix="aircaster-silence-")
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "five-seconds.mp3")
        with open(path, "wb") as f:
            f.write(reader.body())
        probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0",
                                "-show_entries", "stream=codec_type,codec_name,sample_rate",
                                "-show_entries", "format=duration", "-of", "default=nw=1", path],
                               capture_output=True, text=True, timeout=60, check=True).stdout
        fields = dict(line.split("=", 1) for line in probe.split())
        self.assertEqual((fields["codec_type"], fields["codec_name"], fields["sample_rate"]),
                         ("audio", "mp3", "44100"))
        self.assertGreaterEqual(float(fields["duration"]), 4.9)
        # Digital silence, not noise.
        pcm, rate, channels = h.decode_pcm(reader.body())
        self.assertGreater(len(pcm), 4 * rate * channels * 2)
        self.assertLess(max(abs(v) for v in h.samples(pcm, channels, 0)), 8)

        # A player plays it to its end, and also the live stream for 5 s, and ends by itself.
        for target in (path, service.url(STREAM)):
            with self.subTest(target=target):
                played = subprocess.run(["mpv", "--no-config", "--no-video", "--ao=null",
                                         "--end=5", "--msg-level=all=info", target],
                                        capture_output=True, text=True, timeout=60)
                self.assertEqual(played.returncode, 0, played.stdout + played.stderr)
                self.assertIn("(End of file)", played.stdout + played.stderr)
        self.assertEqual(service.stop(), 0)

    def test_a_device_that_appears_replaces_the_silence_in_the_same_connection(self):
        folder = tempfile.mkdtemp(prefix="aircaster-plug-")
        self.addCleanup(shutil.rmtree, folder)
        sound = os.path.join(folder, "line-in.raw")
        # The default input plays this file, which is not there yet: the device cannot open.
        service = h.Service(self, devices=[h.file_device("default", None, sound)])
        service.start()
        reader = h.StreamReader(service.port, STREAM, limit=120)
        self.addCleanup(reader.close)
        wait_for(lambda: seconds_of_audio(reader) >= 3.0, 30, "3 s of silence")
        write_tone(sound, 440, 2.0)  # looped by the device

        def tone_heard():
            pcm, rate, channels = h.decode_pcm(reader.body())
            last = pcm[-rate * channels * 2:]  # the last second
            return (len(pcm) > 2 * rate * channels * 2 and
                    abs(h.frequency(last, channels, 0, rate, skip_seconds=0) - 440) < 15)

        # The back-off tries again after 1, 2, 4 ... s.
        wait_for(tone_heard, 60, "the tone")
        self.assertFalse(reader.closed.is_set())
        reader.close()
        pcm, rate, channels = h.decode_pcm(reader.body())
        left = h.samples(pcm, channels, 0)
        self.assertLess(max(abs(v) for v in left[:3 * rate]), 8, "silence first")
        self.assertGreater(max(abs(v) for v in left[-rate:]), 6000, "then the tone")
        self.assertIn("Live source 1 is silent: sound input device 0 cannot be opened (setting "
                      "Live Device1); it sends silence and tries the device again",
                      service.log_lines())
        self.assertEqual(service.stop(), 0)


if __name__ == "__main__":
    unittest.main()
