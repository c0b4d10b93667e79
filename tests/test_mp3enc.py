"""End-to-end tests of mp3enc: real PCM in, real MP3 out, checked with ffmpeg/ffprobe."""
import array
import json
import math
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

BIN_DIR = os.environ.get("AIRCASTER_BIN_DIR", os.path.join(os.path.dirname(__file__), "..", "build", "bin"))
MP3ENC = os.path.join(BIN_DIR, "mp3enc")

LIVE_LOW = ["-m", "m", "-a", "-b", "24", "-h", "-r", "-x", "-s", "44.100", "-S", "-", "-"]
LIVE_HIGH = ["-m", "s", "-b", "56", "-h", "-r", "-x", "-s", "44.100", "-S", "-", "-"]

# MPEG audio frame header tables: version bits 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5.
BITRATES = {
    1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}
LAYER_III = 1
MODE_MONO = 3
TWO_FRAMES = 2 * 1152  # samples: the tolerance on decoded lengths


def pcm16le(samples):
    """Packs a list of ints as signed 16-bit little-endian bytes."""
    a = array.array("h", samples)
    if sys.byteorder == "big":
        a.byteswap()
    return a.tobytes()


def unpack16le(data):
    a = array.array("h")
    a.frombytes(data[: len(data) // 2 * 2])
    if sys.byteorder == "big":
        a.byteswap()
    return a


def sine(rate, seconds, freq=440.0, amplitude=12000):
    n = int(rate * seconds)
    step = 2 * math.pi * freq / rate
    return [int(amplitude * math.sin(step * i)) for i in range(n)]


def interleave(left, right):
    out = [0] * (2 * len(left))
    out[0::2] = left
    out[1::2] = right
    return out


def stereo_sine(rate, seconds):
    s = sine(rate, seconds)
    return pcm16le(interleave(s, s))


def mp3_frames(data):
    """Walks the stream frame by frame; fails on anything that is not a clean frame sequence."""
    frames = []
    i = 0
    while i < len(data):
        if len(data) - i < 4:
            raise AssertionError("trailing %d bytes after the last frame" % (len(data) - i))
        h = int.from_bytes(data[i:i + 4], "big")
        if h >> 21 != 0x7FF:
            raise AssertionError("no frame sync at byte %d" % i)
        version = (h >> 19) & 3
        frame = {
            "version": version,
            "layer": (h >> 17) & 3,
            "crc": ((h >> 16) & 1) == 0,
            "kbps": BITRATES[1 if version == 3 else 2][(h >> 12) & 15],
            "rate": RATES[version][(h >> 10) & 3],
            "mode": (h >> 6) & 3,
            "offset": i,
        }
        size = (144 if version == 3 else 72) * frame["kbps"] * 1000 // frame["rate"] + ((h >> 9) & 1)
        frame["size"] = size
        frames.append(frame)
        i += size
    return frames


def crc16(data, crc=0):
    """The CRC-16 of the LAME extension (polynomial 0x8005 reflected, starting at 0)."""
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def info_frame(data, first):
    """The Xing/Info frame at the start taken apart, or None when there is none."""
    body = data[first["offset"]:first["offset"] + first["size"]]
    side = (32 if first["mode"] != MODE_MONO else 17) if first["version"] == 3 else \
        (17 if first["mode"] != MODE_MONO else 9)
    at = 4 + (2 if first["crc"] else 0) + side
    magic = body[at:at + 4]
    if magic not in (b"Xing", b"Info"):
        return None
    if any(body[4:at]):
        raise AssertionError("the Info frame is not silent")
    flags = int.from_bytes(body[at + 4:at + 8], "big")
    if flags & 3 != 3:
        raise AssertionError("Info frame without a frame or byte count")
    lame = body[at + 120:at + 156]
    return {
        "magic": magic,
        "frames": int.from_bytes(body[at + 8:at + 12], "big"),
        "bytes": int.from_bytes(body[at + 12:at + 16], "big"),
        "encoder": lame[:9],
        "delay": lame[21] << 4 | lame[22] >> 4,
        "padding": (lame[22] & 15) << 8 | lame[23],
        "music_bytes": int.from_bytes(lame[28:32], "big"),
        "music_crc": int.from_bytes(lame[32:34], "big"),
        "tag_crc_ok": crc16(body[:at + 154]) == int.from_bytes(lame[34:36], "big"),
    }


def samples_per_frame(frame):
    return 1152 if frame["version"] == 3 else 576


def ffprobe(path):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-show_streams", "-of", "json", path],
        check=True, capture_output=True).stdout
    return json.loads(out)["streams"][0]


def decode_mono(path):
    """Decodes an MP3 file to mono 16-bit samples at its own rate."""
    out = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", path, "-ac", "1", "-f", "s16le", "-"],
        check=True, capture_output=True).stdout
    return unpack16le(out)


def tone_fraction(samples, rate, freq=440, spread=4):
    """Share of one second's energy (from half a second in) within `spread` Hz of `freq`."""
    start = rate // 2
    block = samples[start:start + rate]
    if len(block) < rate:
        raise AssertionError("decoded sound shorter than 1.5 s")
    total = sum(float(x) * x for x in block)
    if total == 0:
        return 0.0
    power = 0.0
    for f in range(freq - spread, freq + spread + 1):  # Goertzel at 1 Hz steps (N = rate)
        coeff = 2 * math.cos(2 * math.pi * f / rate)
        s1 = s2 = 0.0
        for x in block:
            s1, s2 = x + coeff * s1 - s2, s1
        power += s1 * s1 + s2 * s2 - coeff * s1 * s2
    # A real tone's energy is split between the positive and the negative frequency.
    return 2 * power / (rate * total)


def zero_crossing_frequency(samples, rate):
    start = rate // 2
    block = samples[start:start + rate]
    crossings = sum(1 for a, b in zip(block, block[1:]) if (a < 0) != (b < 0))
    return crossings / 2 / (len(block) / rate)


def run_encoder(args, data, timeout=30):
    return subprocess.run([MP3ENC] + args, input=data, capture_output=True, timeout=timeout)


# The number of read(2) on this machine, as /proc/PID/syscall shows it.
READ_SYSCALL = {"x86_64": "0", "aarch64": "63", "i686": "3"}.get(os.uname().machine)


def waits_reading_stdin(pid, limit=10.0):
    """True once process `pid` sleeps in a read of its standard input."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/syscall" % pid) as f:
                fields = f.read().split()
            with open("/proc/%d/stat" % pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return False
        if state == "S" and (READ_SYSCALL is None or fields[:2] == [READ_SYSCALL, "0x0"]):
            return True
        time.sleep(0.005)
    return False


class Mp3encTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.access(MP3ENC, os.X_OK):
            raise unittest.SkipTest("mp3enc not built at " + MP3ENC)
        cls.tmp = tempfile.TemporaryDirectory()
        cls.stereo44 = stereo_sine(44100, 2.0)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def encode_to_file(self, args, data, name):
        """Runs a command line that writes to standard output and keeps the MP3 in a file."""
        r = run_encoder(args, data)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(r.stdout)
        return path, r.stdout

    def check_tone(self, path, rate, expected_samples):
        samples = decode_mono(path)
        self.assertGreater(tone_fraction(samples, rate), 0.8, "no clean 440 Hz tone")
        self.assertAlmostEqual(zero_crossing_frequency(samples, rate), 440, delta=5)
        self.assertLessEqual(abs(len(samples) - expected_samples), TWO_FRAMES,
                             "decoded %d samples, expected %d" % (len(samples), expected_samples))

    def test_live_lines_give_the_asked_bitrate_mode_and_a_clean_tone(self):
        # The dial-up line keeps 24 kbit/s by encoding at half the input rate (MPEG-2).
        cases = [
            ("low.mp3", LIVE_LOW, 24, 1, 22050),
            ("high.mp3", LIVE_HIGH, 56, 2, 44100),
        ]
        input_frames = len(self.stereo44) // 4
        for name, args, kbps, channels, rate in cases:
            with self.subTest(name):
                path, data = self.encode_to_file(args, self.stereo44, name)
                frames = mp3_frames(data)
                self.assertGreater(len(frames), 10)
                self.assertIsNone(info_frame(data, frames[0]), "a stream carries no Info frame")
                for f in frames:
                    self.assertEqual(f["layer"], LAYER_III)
                    self.assertEqual(f["kbps"], kbps)
                    self.assertEqual(f["rate"], rate)
                    self.assertEqual(f["mode"] == MODE_MONO, channels == 1)
                    self.assertFalse(f["crc"])
                info = ffprobe(path)
                self.assertEqual(info["codec_name"], "mp3")
                self.assertEqual(info["channels"], channels)
                self.assertEqual(int(info["sample_rate"]), rate)
                self.assertEqual(int(info["bit_rate"]), kbps * 1000)
                self.check_tone(path, rate, input_frames * rate // 44100)

    @unittest.skipUnless(shutil.which("lame"), "lame not installed")
    def test_live_lines_match_the_lame_program_with_the_same_settings(self):
        # Same library underneath: the bytes must be the same when lame is told the same rate
        # (lame reads raw input little-endian by default, so it gets no -x).
        cases = [
            (LIVE_HIGH, ["-m", "s", "-b", "56", "-h", "--resample", "44.1"]),
            (LIVE_LOW, ["-m", "m", "-a", "-b", "24", "-h", "--resample", "22.05"]),
        ]
        for ours, theirs in cases:
            with self.subTest(" ".join(ours)):
                mine = run_encoder(ours, self.stereo44)
                lame = subprocess.run(["lame", "-r", "-s", "44.1", "--silent"] + theirs + ["-", "-"],
                                      input=self.stereo44, capture_output=True, timeout=30)
                self.assertEqual(lame.returncode, 0, lame.stderr)
                self.assertGreater(len(mine.stdout), 1000)
                self.assertEqual(mine.stdout, lame.stdout)

    def test_input_is_read_little_endian(self):
        # The same sine with its bytes swapped must come out as noise, not as the tone:
        # this shows the tone check tells the two byte orders apart.
        swapped = array.array("h", unpack16le(self.stereo44))
        swapped.byteswap()
        path, _ = self.encode_to_file(LIVE_HIGH, swapped.tobytes(), "swapped.mp3")
        self.assertLess(tone_fraction(decode_mono(path), 44100), 0.2)

    def test_downmix_of_left_only_tone_gives_the_tone_in_mono(self):
        left = sine(44100, 2.0)
        data = pcm16le(interleave(left, [0] * len(left)))
        path, raw = self.encode_to_file(LIVE_LOW, data, "left.mp3")
        self.assertTrue(all(f["mode"] == MODE_MONO for f in mp3_frames(raw)))
        self.assertEqual(ffprobe(path)["channels"], 1)
        self.check_tone(path, 22050, len(left) // 2)

    def test_file_lines_write_a_complete_file_that_says_its_exact_length(self):
        mono8 = pcm16le(sine(8000, 2.0))
        mono22 = pcm16le(sine(22050, 2.3))
        stereo22 = stereo_sine(22050, 2.0)
        cases = [
            # name, options before the output, input, input frames, rate, channels, kbps (0: VBR), CRC
            ("vbr.mp3", ["-a", "-m", "m", "-p", "-v", "-b", "32", "-B", "128", "-V", "4",
                         "-r", "-x", "-s", "22.050", "-S", "-"], stereo22, 2 * 22050, 22050, 1, 0, True),
            # The import's two copies: libmp3lame alone leaves their Info frame out, as one
            # frame of their bitrate cannot hold it.
            ("high.mp3", ["-m", "j", "-b", "56", "-h", "-r", "-x", "-s", "44.100", "-S", "-"],
             self.stereo44, 2 * 44100, 44100, 2, 56, False),
            ("low.mp3", ["-m", "m", "-b", "24", "-h", "-r", "-x", "-s", "22.050", "-S", "-"],
             mono22, len(mono22) // 2, 22050, 1, 24, False),
            ("mono8k.mp3", ["-m", "m", "-b", "24", "-h", "-r", "-x", "-s", "8.000", "-S", "-"],
             mono8, 2 * 8000, 8000, 1, 24, False),
            ("crc.mp3", ["-m", "s", "-p", "-b", "128", "-r", "-x", "-s", "44.100", "-S", "-"],
             self.stereo44, 2 * 44100, 44100, 2, 128, True),
        ]
        for name, args, data, frames_in, rate, channels, kbps, crc in cases:
            with self.subTest(name):
                path = self.path(name)
                r = run_encoder(args + [path], data)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"")
                self.assertEqual(r.stdout, b"")
                with open(path, "rb") as f:
                    raw = f.read()
                frames = mp3_frames(raw)
                tag = info_frame(raw, frames[0])
                self.assertIsNotNone(tag, "no Info frame at the start of the file")
                self.assertEqual(tag["magic"], b"Xing" if not kbps else b"Info")
                # Same format as the sound, so that decoders take it; no CRC, so that they
                # find the header where they look for it.
                tag_head, frames = frames[0], frames[1:]
                self.assertEqual((tag_head["version"], tag_head["rate"], tag_head["mode"] == MODE_MONO),
                                 (frames[0]["version"], frames[0]["rate"], frames[0]["mode"] == MODE_MONO))
                self.assertFalse(tag_head["crc"])
                self.assertEqual(tag["frames"], len(frames))
                self.assertEqual(tag["bytes"], len(raw))
                self.assertEqual(tag["music_bytes"], len(raw))
                self.assertEqual(tag["music_crc"], crc16(raw[tag_head["size"]:]))
                self.assertTrue(tag["tag_crc_ok"], "the LAME extension's CRC is wrong")
                self.assertTrue(tag["encoder"].startswith(b"LAME"), tag["encoder"])
                spf = samples_per_frame(frames[0])
                # The delay and padding account for every sample: nothing added, nothing lost.
                self.assertEqual(len(frames) * spf - tag["delay"] - tag["padding"], frames_in)
                for f in frames:
                    self.assertEqual(f["layer"], LAYER_III)
                    self.assertEqual(f["rate"], rate)
                    self.assertEqual(f["crc"], crc)
                    if kbps:
                        self.assertEqual(f["kbps"], kbps)
                # The length a player shows comes from the header, not from a bitrate guess.
                probe = subprocess.run(["ffprobe", "-v", "warning", "-show_streams", "-show_format",
                                        "-of", "json", path], check=True, capture_output=True)
                self.assertEqual(probe.stderr, b"", "ffprobe warned: %r" % probe.stderr)
                info = json.loads(probe.stdout)
                stream = info["streams"][0]
                self.assertEqual(stream["channels"], channels)
                self.assertEqual(int(stream["sample_rate"]), rate)
                if kbps:
                    self.assertEqual(int(stream["bit_rate"]), kbps * 1000)
                self.assertAlmostEqual(float(info["format"]["duration"]), len(frames) * spf / rate,
                                       delta=0.001)
                # Gapless: both decoders give back exactly the samples that went in.
                samples = decode_mono(path)
                self.assertEqual(len(samples), frames_in, "ffmpeg decoded another length")
                if shutil.which("mpg123"):
                    out = subprocess.run(["mpg123", "-q", "-m", "-s", path], check=True,
                                         capture_output=True).stdout
                    self.assertEqual(len(out) // 2, frames_in, "mpg123 decoded another length")
                self.assertGreater(tone_fraction(samples, rate), 0.8, "no clean 440 Hz tone")
                self.assertAlmostEqual(zero_crossing_frequency(samples, rate), 440, delta=5)
                if not kbps:
                    self.assertGreater(len({f["kbps"] for f in frames}), 1, "VBR used one bitrate")

    def test_first_bytes_leave_promptly_and_the_program_ends_with_its_input(self):
        p = subprocess.Popen([MP3ENC] + LIVE_HIGH, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        try:
            # Started and waiting for its input, so only the encoding path is timed.
            self.assertTrue(waits_reading_stdin(p.pid), "mp3enc never read its input")
            chunk = self.stereo44[: 44100 * 4 // 5]  # 200 ms
            start = time.monotonic()
            p.stdin.write(chunk)
            p.stdin.flush()
            ready, _, _ = select.select([p.stdout], [], [], 5.0)
            elapsed = time.monotonic() - start
            self.assertTrue(ready, "no MP3 bytes within 5 s")
            first = os.read(p.stdout.fileno(), 65536)
            self.assertGreater(len(first), 0)
            print("\nfirst MP3 byte %.1f ms after 200 ms of input" % (elapsed * 1000), file=sys.stderr)
            self.assertLess(elapsed, 0.5)
            p.stdin.close()
            rest = p.stdout.read()
            p.wait(timeout=3)
            self.assertEqual(p.returncode, 0)
            self.assertEqual(p.stderr.read(), b"")
            mp3_frames(first + rest)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            p.stdout.close()
            p.stderr.close()

    def test_reader_going_away_ends_the_program_quietly(self):
        p = subprocess.Popen([MP3ENC] + LIVE_HIGH, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        try:
            p.stdout.close()
            try:
                for _ in range(50):  # far more than the pipes hold
                    p.stdin.write(self.stereo44)
                    p.stdin.flush()
            except BrokenPipeError:
                pass
            p.wait(timeout=10)
            self.assertNotEqual(p.returncode, 0)
            self.assertGreater(p.returncode, 0, "killed by a signal instead of exiting")
            self.assertEqual(p.stderr.read(), b"")
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            for f in (p.stdin, p.stderr):
                try:
                    f.close()
                except BrokenPipeError:
                    pass

    def test_bad_command_lines_exit_2_with_one_line(self):
        cases = [
            ["-m", "s", "-q", "-r", "-S", "-", "-"],          # unknown flag
            ["-r", "-S", "-", "-", "-b"],                      # missing value
            ["-b", "fast", "-r", "-S", "-", "-"],              # bitrate not a number
            ["-r", "-s", "44.2", "-S", "-", "-"],              # unsupported rate
            ["-r", "-S", "-", "-", "extra"],                   # too many files
            ["-r", "-S", "-"],                                 # too few files
        ]
        for args in cases:
            with self.subTest(" ".join(args)):
                r = run_encoder(args, b"\0" * 4096)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                text = r.stderr.decode()
                self.assertTrue(text.endswith("\n"), text)
                self.assertEqual(text.count("\n"), 1, text)

    def test_unwritable_output_file_fails_with_one_line(self):
        r = run_encoder(LIVE_HIGH[:-1] + [self.path("no/such/dir/x.mp3")], self.stereo44[:4096])
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode().count("\n"), 1, r.stderr)

    def test_a_link_at_the_output_name_is_refused_not_written_through(self):
        target = self.path("precious")
        with open(target, "wb") as f:
            f.write(b"keep me")
        link = self.path("planted.mp3")
        os.symlink(target, link)
        r = run_encoder(LIVE_HIGH[:-1] + [link], self.stereo44[:4096])
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"cannot create " + link.encode(), r.stderr)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"keep me")
        self.assertTrue(os.path.islink(link))
        # A FIFO that nobody reads does not hold the program at its open.
        fifo = self.path("planted-fifo.mp3")
        os.mkfifo(fifo)
        r = run_encoder(LIVE_HIGH[:-1] + [fifo], self.stereo44[:4096])
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"cannot create " + fifo.encode(), r.stderr)


if __name__ == "__main__":
    unittest.main()
