"""aircasterctl decode: built-in readers, conversion and the limiter, checked with sox; MP3 files
made with lame and decoded to their real end, compared with libmpg123."""
import array
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

BIN = os.environ.get("AIRCASTER_BIN_DIR", os.path.join(os.path.dirname(__file__), "..", "build", "bin"))
CTL = os.path.join(BIN, "aircasterctl")


def read_wav(path):
    with wave.open(path, "rb") as w:
        frames = w.readframes(w.getnframes())
        samples = array.array("h", frames)
        if sys.byteorder == "big":
            samples.byteswap()
        return w.getframerate(), w.getnchannels(), w.getsampwidth(), samples


def mpg123_pcm(path):
    """The file as libmpg123 decodes it, every frame kept (no gapless trimming)."""
    out = subprocess.run(["mpg123", "-q", "--no-gapless", "-s", path], capture_output=True,
                         check=True, timeout=60).stdout
    samples = array.array("h", out)
    if sys.byteorder == "big":
        samples.byteswap()
    return samples


def psnr(ours, theirs):
    """PSNR of two equally aligned sample arrays over their common part, in dB."""
    n = min(len(ours), len(theirs))
    err = sum((a - b) * (a - b) for a, b in zip(ours[:n], theirs[:n]))
    if err == 0:
        return 200.0
    return 20 * math.log10(32767 / math.sqrt(err / n))


def crossings_per_second(samples, channels, rate):
    left = samples[0::channels]
    n = sum(1 for a, b in zip(left, left[1:]) if a < 0 <= b)
    return n * rate / len(left)


class CtlTestCase(unittest.TestCase):
    """A private folder, and aircasterctl run with its machine and user data inside it."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.env = dict(os.environ, AIRCASTER_ROOT=os.path.join(self.dir.name, "machine"),
                        HOME=os.path.join(self.dir.name, "home"))

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def ctl(self, *args):
        return subprocess.run([CTL, *args], env=self.env, capture_output=True, text=True, timeout=60)


@unittest.skipUnless(shutil.which("sox"), "sox is not installed")
class DecodeTest(CtlTestCase):
    def sox(self, *args):
        subprocess.run(["sox", "-V1", "-D", *args], check=True, timeout=60)

    def test_formats_decode_to_the_samples_sox_reads(self):
        src = self.path("src.wav")
        self.sox("-n", "-r", "22050", "-c", "2", "-b", "16", src, "synth", "0.5", "sine", "440",
                 "sine", "660", "gain", "-3")
        # The compressed and deeper WAV encodings go through the codec stream.
        for name, options in (("a.wav", []), ("b.aiff", []), ("c.au", ["-e", "mu-law"]),
                              ("d.au", ["-e", "a-law"]), ("e.aif", ["-b", "8"]),
                              ("g.wav", ["-b", "24"]),
                              ("h.wav", ["-e", "floating-point", "-b", "32"]),
                              ("i.wav", ["-e", "mu-law"])):
            with self.subTest(name):
                coded = self.path(name)
                self.sox(src, *options, coded)
                ref = self.path(name + ".ref.wav")
                self.sox(coded, "-b", "16", "-e", "signed", ref)
                out = self.path(name + ".out.wav")
                r = self.ctl("decode", coded, out)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(read_wav(out), read_wav(ref))

    def test_rate_and_channel_conversion_keep_the_tone(self):
        src = self.path("tone.wav")
        self.sox("-n", "-r", "44100", "-c", "2", "-b", "16", src, "synth", "2", "sine", "1000")
        out = self.path("tone22.wav")
        r = self.ctl("decode", src, out, "--rate", "22050", "--channels", "1")
        self.assertEqual(r.returncode, 0, r.stderr)
        rate, channels, width, samples = read_wav(out)
        self.assertEqual((rate, channels, width), (22050, 1, 2))
        self.assertAlmostEqual(len(samples) / rate, 2.0, delta=0.01)
        self.assertAlmostEqual(crossings_per_second(samples, 1, rate), 1000, delta=2)

    def test_loud_gsm_stays_within_full_scale(self):
        src = self.path("speech.wav")
        self.sox("-n", "-r", "8000", "-c", "1", "-b", "16", src, "synth", "1", "square", "300")
        gsm = self.path("speech.gsm")
        self.sox(src, gsm)
        out = self.path("speech.out.wav")
        r = self.ctl("decode", gsm, out, "--rate", "44100")
        self.assertEqual(r.returncode, 0, r.stderr)
        rate, channels, _, samples = read_wav(out)
        self.assertEqual((rate, channels), (44100, 1))
        self.assertGreater(max(abs(s) for s in samples), 8000)
        self.assertLess(max(abs(s) for s in samples), 32768)

    def test_failures_give_status_2_and_the_message(self):
        cases = (
            ("missing.wav", None, "Check it exists and you have read access."),
            ("bad.wav", b"RIFF\x04\x00\x00\x00WAVE", "because it is corrupt."),
            ("bad.aiff", b"FORM\x00\x00\x00\x04AIFC", "because it is corrupt."),
            ("unknown.wav", None, "the required ACM codec is not installed"),
        )
        # A format tag that no codec decodes.
        fmt = (b"\x99\x99\x01\x00\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00")
        data = b"\x80" * 100
        with open(self.path("unknown.wav"), "wb") as f:
            f.write(b"RIFF" + (4 + 24 + 8 + len(data)).to_bytes(4, "little") + b"WAVEfmt " +
                    len(fmt).to_bytes(4, "little") + fmt + b"data" +
                    len(data).to_bytes(4, "little") + data)
        for name, content, message in cases:
            with self.subTest(name):
                if content is not None:
                    with open(self.path(name), "wb") as f:
                        f.write(content)
                r = self.ctl("decode", self.path(name), self.path("out.wav"))
                self.assertEqual(r.returncode, 2)
                self.assertIn(message, r.stderr)
        self.assertEqual(self.ctl("decode", "only-one-argument").returncode, 2)


MP3_FRAME = 1152  # samples per MPEG-1 frame


class Mp3DecodeTest(CtlTestCase):
    """decode on MP3s: the whole file, as libmpg123 hears it."""

    def setUp(self):
        for tool in ("sox", "lame", "mpg123"):
            self.assertTrue(shutil.which(tool), f"{tool} is not installed (tools/install-deps.sh)")
        super().setUp()

    def encode(self, name, synth, lame_options):
        wav = self.path(name + ".wav")
        subprocess.run(["sox", "-V1", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, *synth],
                       check=True, timeout=60)
        mp3 = self.path(name + ".mp3")
        subprocess.run(["lame", "--quiet", *lame_options, wav, mp3], check=True, timeout=60)
        return mp3

    def decode(self, mp3, *options):
        out = mp3 + ".out.wav"
        r = self.ctl("decode", mp3, out, *options)
        self.assertEqual(r.returncode, 0, r.stderr)
        rate, channels, width, samples = read_wav(out)
        self.assertEqual((rate, channels, width), (44100, 2, 2))
        return samples

    def test_vbr_without_a_header_decodes_to_its_real_end(self):
        # Without a Xing header the length is estimated from the first frames' bitrate: a loud
        # start makes it far too short, a quiet one far too long.
        cases = (
            ("loud-start", ["synth", "1", "whitenoise", "gain", "-3", ":", "synth", "3",
                            "sine", "440", "gain", "-30"]),
            ("quiet-start", ["synth", "1.5", "sine", "440", "gain", "-60", ":", "synth", "2.5",
                             "whitenoise", "gain", "-3"]),
            ("sweep", ["synth", "4", "sine", "300-3000", "sine", "440", "gain", "-6"]),
        )
        for name, synth in cases:
            with self.subTest(name):
                mp3 = self.encode(name, synth, ["-V", "2", "-t"])
                theirs = mpg123_pcm(mp3)
                ours = self.decode(mp3)
                self.assertLessEqual(abs(len(ours) - len(theirs)) // 2, MP3_FRAME,
                                     f"{len(ours) // 2} frames, libmpg123 {len(theirs) // 2}")
                self.assertGreaterEqual(psnr(ours, theirs), 96)

    def test_without_conversion_the_samples_are_the_decoders(self):
        # A square wave at full scale overshoots after coding: the plain decode saturates each
        # sample as libmpg123 does; the import's limiter (with --limit or a conversion) instead
        # lowers the gain around the peaks.
        mp3 = self.encode("loud", ["synth", "2", "square", "220", "gain", "-0.1"], ["-b", "192"])
        theirs = mpg123_pcm(mp3)
        plain = self.decode(mp3)
        self.assertEqual(len(plain), len(theirs))
        self.assertLessEqual(max(abs(a - b) for a, b in zip(plain, theirs)), 2)
        for options in (["--limit"], ["--rate", "44100"]):
            with self.subTest(options):
                limited = self.decode(mp3, *options)
                self.assertEqual(len(limited), len(plain))
                self.assertGreater(max(abs(a - b) for a, b in zip(limited, plain)), 100)


if __name__ == "__main__":
    unittest.main()
