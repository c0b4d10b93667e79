"""End-to-end import of recordings with aircasterctl: real files in every format of the
dispatcher's table, made with sox, ffmpeg, lame, oggenc and flac, decoded by the built-in
readers, the codec stream, Debian's own decoder programs registered as the components, stand-in
programs, the media framework and the Real Audio core library; each copy checked with ffprobe
and by its sound. Then bad input, cancelling, two imports at once, and a running service that
serves, lists and offers what was imported."""
import fcntl
import json
import math
import os
import pty
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest
import wave

from aircaster_harness import CTL, Service, decode_pcm, frequency, needs_programs, wait_until
from aircaster_harness import fetch as harness_fetch

SECONDS = 3
TONE = 440
HIGH, LOW = "High", "Low"
TOOLS = ("sox", "ffmpeg", "ffprobe", "lame", "oggenc", "oggdec", "flac", "faad")
MISSING = [t for t in TOOLS if shutil.which(t) is None]


def run(*args, **kwargs):
    subprocess.run([str(a) for a in args], check=True, capture_output=True, timeout=120, **kwargs)


def probe(path):
    """Sample rate, channels, bitrate and duration of a file's first audio stream."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=sample_rate,channels,bit_rate:format=duration", "-of", "json",
                          path], capture_output=True, timeout=30, check=True).stdout
    info = json.loads(out)
    stream = info["streams"][0]
    return (int(stream["sample_rate"]), int(stream["channels"]), int(stream.get("bit_rate", 0)),
            float(info["format"]["duration"]))


def sine(path, rate, channels, seconds=SECONDS, frequency_hz=TONE, *sox_options):
    """A sine on every channel, written by sox with its options for the file's encoding
    (16-bit signed PCM unless given)."""
    run("sox", "-n", "-r", rate, "-c", channels, *(sox_options or ("-b", "16", "-e", "signed")),
        path, "synth", seconds, "sine", frequency_hz, "vol", "0.5")


def ffmpeg_sine(path, rate, channels, *codec, seconds=SECONDS, frequency_hz=TONE, video=False):
    inputs = ["-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=%d:duration=%d"
              % (frequency_hz, rate, seconds)]
    if video:
        inputs += ["-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=%d" % seconds]
    run("ffmpeg", "-v", "error", "-y", *inputs, "-ac", channels, *codec, path)


def dct_file(path, wav_bytes, version=3, corrupt=None):
    """A dictation file around a complete WAV: the header fields in order, little-endian."""
    body = struct.pack("<I", 0)  # flags
    body += bytes(8)
    if version == 3:
        body += struct.pack("<I", 2) + b"xx"
    body += bytes(4)
    for i in range(11):
        text = b"field %d" % i
        body += bytes([len(text)]) + text
    body += bytes(1)
    body += struct.pack("<I", 5) + b"notes"
    if version >= 1:
        body += bytes([0 if corrupt == "channels" else 1]) + struct.pack("<I", len(wav_bytes))
    body += wav_bytes
    size = 2 + 4 + len(body)
    head = struct.pack("<HI", 4 if corrupt == "version" else version, size)
    with open(path, "wb") as f:
        f.write(head + body)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def stand_in(folder, name, body):
    """A decoder program of our own: a shell script with `body`, arguments as $1, $2, $3."""
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, 0o755)
    return path


@needs_programs()
@unittest.skipIf(MISSING, "missing tools: %s" % ", ".join(MISSING))
class ImportTestCase(unittest.TestCase):
    """A machine root with the encoder and the decoder programs registered; no service."""

    def setUp(self):
        self.world = Service(self, sources=0)
        self.files = tempfile.mkdtemp(prefix="aircaster-import-")
        self.addCleanup(shutil.rmtree, self.files, True)
        self.world.ctl("component", "oggdec", shutil.which("oggdec"))
        self.world.ctl("component", "flacdec", shutil.which("flac"))
        self.world.ctl("component", "aacdec", shutil.which("faad"))
        # Stand-ins with the argument orders of their components: input then output WAV
        # (shndec after -x), and raw 16-bit 8000 Hz mono for amrdec.
        decode = 'ffmpeg -v error -y -i "$IN" -f wav "$OUT"'
        self.world.ctl("component", "shndec", stand_in(
            self.files, "shndec", '[ "$1" = -x ] || exit 9\nIN=$2 OUT=$3\n' + decode))
        self.world.ctl("component", "actdec", stand_in(
            self.files, "actdec", "IN=$1 OUT=$2\n" + decode))
        self.world.ctl("component", "amrdec", stand_in(
            self.files, "amrdec",
            'ffmpeg -v error -y -i "$1" -f s16le -ar 8000 -ac 1 "$2"'))

    def path(self, name):
        return os.path.join(self.files, name)

    def copy(self, folder, title):
        return os.path.join(self.world.folder(folder), title + ".mp3")

    def ctl(self, *args, timeout=120):
        """aircasterctl in the test's world: (exit status, standard error)."""
        done = subprocess.run([CTL, *[str(a) for a in args]], env=self.world.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        return done.returncode, done.stderr.decode("utf-8", "replace")

    def import_ok(self, *paths, options=()):
        code, err = self.ctl("import", *options, *paths)
        self.assertEqual(code, 0, err)
        return err

    def assert_tone(self, mp3_path, channel=0):
        with open(mp3_path, "rb") as f:
            pcm, rate, channels = decode_pcm(f.read())
        # Within 5 percent: the vocoder of RealAudio 14.4 moves a tone by about 3.
        self.assertAlmostEqual(frequency(pcm, channels, channel, rate), TONE, delta=TONE * 0.05,
                               msg=mp3_path)

    def assert_nothing_for(self, title):
        for folder in (HIGH, LOW):
            self.assertFalse(os.path.exists(self.copy(folder, title)), (folder, title))


class FormatsTest(ImportTestCase):
    # (file, maker, (High rate, Low rate), High channels). The Low copy is always mono: one
    # channel fed, or two mixed by the encoder (" -a -m m").
    CASES = [
        ("pcm.wav", lambda p: sine(p, 44100, 2), (44100, 22050), 2),
        ("ima.wav", lambda p: sine(p, 22050, 1, SECONDS, TONE, "-e", "ima-adpcm"), (22050, 22050), 1),
        ("msadpcm.wav", lambda p: sine(p, 11025, 2, SECONDS, TONE, "-e", "ms-adpcm"),
         (11025, 11025), 2),
        ("gsm in wav.wav", lambda p: sine(p, 8000, 1, SECONDS, TONE, "-e", "gsm-full-rate"),
         (8000, 8000), 1),
        ("ulaw.wav", lambda p: sine(p, 8000, 1, SECONDS, TONE, "-e", "u-law"), (8000, 8000), 1),
        ("alaw.wav", lambda p: sine(p, 16000, 1, SECONDS, TONE, "-e", "a-law"), (16000, 16000), 1),
        ("pcm24.wav", lambda p: sine(p, 48000, 2, SECONDS, TONE, "-b", "24", "-e", "signed"),
         (48000, 22050), 2),
        ("pcm32.wav", lambda p: sine(p, 32000, 1, SECONDS, TONE, "-b", "32", "-e", "signed"),
         (32000, 22050), 1),
        ("float.wav", lambda p: sine(p, 44100, 1, SECONDS, TONE, "-e", "floating-point", "-b", "32"),
         (44100, 22050), 1),
        ("mp3 in wav.wav", lambda p: ffmpeg_sine(p, 44100, 2, "-c:a", "libmp3lame", "-b:a", "64k"),
         (44100, 22050), 2),
        # WAVE_FORMAT_EXTENSIBLE with six channels: mixed down to stereo before the encoder.
        ("surround.wav", lambda p: ffmpeg_sine(p, 48000, 6, "-c:a", "pcm_s16le"), (48000, 22050), 2),
        ("reencoded.mp3", lambda p: run("lame", "--quiet", "-b", "128", p[:-4] + ".src.wav", p),
         (44100, 22050), 2),
        ("aiff.aiff", lambda p: sine(p, 22050, 2), (22050, 22050), 2),
        ("sun.au", lambda p: sine(p, 8000, 1, SECONDS, TONE, "-e", "u-law"), (8000, 8000), 1),
        ("phone.gsm", lambda p: sine(p, 8000, 1), (8000, 8000), 1),
        ("dialogic.vox", lambda p: sine(p, 8000, 1), (8000, 8000), 1),
        ("vorbis.ogg", lambda p: run("oggenc", "-Q", "-q", "3", "-o", p, p[:-4] + ".src.wav"),
         (44100, 22050), 2),
        ("lossless.flac", lambda p: run("flac", "-s", "-f", "-o", p, p[:-5] + ".src.wav"),
         (44100, 22050), 2),
        ("aac.m4a", lambda p: ffmpeg_sine(p, 44100, 2, "-c:a", "aac", "-b:a", "96k"),
         (44100, 22050), 2),
        ("windows media.wma", lambda p: ffmpeg_sine(p, 44100, 2, "-c:a", "wmav2", "-b:a", "64k"),
         (44100, 22050), 2),
        ("layer2.mp2", lambda p: ffmpeg_sine(p, 44100, 2, "-c:a", "mp2", "-b:a", "128k"),
         (44100, 22050), 2),
        ("real.ra", lambda p: ffmpeg_sine(p, 8000, 1, "-c:a", "real_144"), (8000, 8000), 1),
        ("video.avi", lambda p: ffmpeg_sine(p, 22050, 1, "-c:a", "pcm_s16le", "-c:v", "mpeg4",
                                            video=True), (22050, 22050), 1),
        ("dictation.dct", None, (11025, 11025), 1),
        ("shorten.shn", lambda p: sine(p + ".wav", 22050, 1) or os.rename(p + ".wav", p),
         (22050, 22050), 1),
        ("record.act", lambda p: sine(p + ".wav", 16000, 2) or os.rename(p + ".wav", p),
         (16000, 16000), 2),
        ("narrowband.amr", lambda p: sine(p + ".wav", 8000, 1) or os.rename(p + ".wav", p),
         (8000, 8000), 1),
    ]

    def make(self, name, maker):
        path = self.path(name)
        if name.endswith((".mp3", ".ogg", ".flac")):
            # The encoders take a WAV made for them.
            stem = path[: path.rfind(".")]
            sine(stem + ".src.wav", 44100, 2)
        if maker is None:  # the dictation file carries a WAV
            wav_path = path + ".wav"
            sine(wav_path, 11025, 1)
            with open(wav_path, "rb") as f:
                dct_file(path, f.read())
            os.unlink(wav_path)
        else:
            maker(path)
        return path

    def test_every_format_becomes_two_copies_with_the_chosen_rate_channels_and_bitrate(self):
        paths = [self.make(name, maker) for name, maker, _, _ in self.CASES]
        # One import of all of them; the VOX file is read with the stored defaults.
        self.import_ok(*paths)
        for (name, _, rates, channels), path in zip(self.CASES, paths):
            title = os.path.splitext(name)[0]
            for folder, kbps, rate, chans in ((HIGH, 56, rates[0], channels), (LOW, 24, rates[1], 1)):
                with self.subTest(file=name, copy=folder):
                    got_rate, got_channels, bitrate, duration = probe(self.copy(folder, title))
                    self.assertEqual((got_rate, got_channels, bitrate), (rate, chans, kbps * 1000))
                    # The whole source, and at most the encoder's delay and the padding of its
                    # last frame more (the copies carry no Info frame that would trim them).
                    self.assertGreaterEqual(duration, SECONDS - 1152 / rate)
                    self.assertLessEqual(duration, SECONDS + 2 * 1152 / rate + 0.03)
                    self.assert_tone(self.copy(folder, title))

    def test_the_surround_source_keeps_its_channels_in_the_stereo_mix(self):
        # Front left only (the others silent): the mix puts it on the left side alone.
        path = self.path("left.wav")
        run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000:duration=2", "-filter_complex",
            "[0]pan=5.1|FL=c0|FR=0*c0|FC=0*c0|LFE=0*c0|BL=0*c0|BR=0*c0", path)
        self.import_ok(path)
        with open(self.copy(HIGH, "left"), "rb") as f:
            pcm, rate, channels = decode_pcm(f.read())
        self.assertEqual(channels, 2)
        left = max(abs(v) for v in struct.unpack("<%dh" % (len(pcm) // 2), pcm)[0::2])
        right = max(abs(v) for v in struct.unpack("<%dh" % (len(pcm) // 2), pcm)[1::2])
        self.assertGreater(left, 3000)  # the lavfi sine is at 1/8 of full scale
        self.assertLess(right, left / 10)

    def test_an_mp3_at_a_low_enough_bitrate_is_copied_unchanged(self):
        source = self.path("talk.wav")
        sine(source, 22050, 1)
        mp3 = self.path("talk.mp3")
        run("lame", "--quiet", "-m", "m", "-b", "24", source, mp3)
        self.import_ok(mp3)
        with open(mp3, "rb") as f:
            original = f.read()
        for folder in (HIGH, LOW):
            with open(self.copy(folder, "talk"), "rb") as f:
                self.assertEqual(f.read(), original, folder)
        # A 128 kbit/s file is copied for a broadband rate of 160 and re-encoded for the
        # dial-up copy.
        loud = self.path("music.mp3")
        sine(self.path("music.wav"), 44100, 2)
        run("lame", "--quiet", "-b", "128", self.path("music.wav"), loud)
        self.world.set("Settings", "BroadBandKBPS", 160)
        self.import_ok(loud)
        with open(loud, "rb") as f, open(self.copy(HIGH, "music"), "rb") as g:
            self.assertEqual(f.read(), g.read())
        self.assertEqual(probe(self.copy(LOW, "music"))[2], 24000)

    def test_raw_settings_given_up_front(self):
        raw = self.path("capture.raw")
        run("sox", "-n", "-r", 22050, "-c", 2, "-b", 16, "-e", "signed", "-L", "-t", "raw", raw,
            "synth", SECONDS, "sine", TONE)
        self.import_ok(raw, options=("--raw-rate", 22050, "--raw-channels", 2, "--raw-codec", 3))
        rate, channels, _, duration = probe(self.copy(HIGH, "capture"))
        self.assertEqual((rate, channels), (22050, 2))
        self.assertAlmostEqual(duration, SECONDS, delta=0.15)
        self.assert_tone(self.copy(HIGH, "capture"))
        self.assertEqual(self.world.ctl("get", "RawAudio", "SampleRate").strip(), "22050")
        # A rate the dialog refuses cancels the operation before anything is imported.
        code, err = self.ctl("import", "--raw-rate", 5000, raw)
        self.assertEqual(code, 2, err)

    def test_list_and_remove(self):
        for name in ("b.wav", "a.wav"):
            sine(self.path(name), 8000, 1, 1)
        self.import_ok(self.path("b.wav"), self.path("a.wav"))
        self.assertEqual(self.world.ctl("list").splitlines(), ["a", "b"])
        os.unlink(self.copy(HIGH, "a"))
        code, err = self.ctl("remove", "a", "b")
        self.assertEqual(code, 2)
        self.assertIn('no recording "a"', err)
        # Without its High copy "a" was not removed, so its Low copy stays.
        self.assertTrue(os.path.exists(self.copy(LOW, "a")))
        self.assert_nothing_for("b")
        self.assertEqual(self.world.ctl("list"), "")


class DecodeTest(ImportTestCase):
    def test_decode_reads_every_kind_of_row_of_the_table(self):
        wav_source = self.path("src.wav")
        sine(wav_source, 22050, 1)
        cases = [  # (file, maker, rate, channels)
            ("a.ogg", lambda p: run("oggenc", "-Q", "-o", p, wav_source), 22050, 1),
            ("a.m4a", lambda p: ffmpeg_sine(p, 44100, 2, "-c:a", "aac"), 44100, 2),
            ("a.wma", lambda p: ffmpeg_sine(p, 44100, 2, "-c:a", "wmav2"), 44100, 2),
            ("a.ra", lambda p: ffmpeg_sine(p, 8000, 1, "-c:a", "real_144"), 8000, 1),
            ("a.amr", lambda p: shutil.copy(wav_source, p), 8000, 1),
            ("a.dct", lambda p: dct_file(p, read_bytes(wav_source)), 22050, 1),
            ("a.shn", lambda p: shutil.copy(wav_source, p), 22050, 1),
        ]
        for name, maker, rate, channels in cases:
            with self.subTest(file=name):
                maker(self.path(name))
                out = self.path(name + ".wav")
                code, err = self.ctl("decode", self.path(name), out)
                self.assertEqual(code, 0, err)
                with wave.open(out) as w:
                    self.assertEqual((w.getframerate(), w.getnchannels(), w.getsampwidth()),
                                     (rate, channels, 2))
                    pcm = w.readframes(w.getnframes())
                    self.assertAlmostEqual(w.getnframes() / rate, SECONDS, delta=0.15)
                self.assertAlmostEqual(frequency(pcm, channels, 0, rate), TONE, delta=TONE * 0.05)
        # Its messages and exit status are the import's.
        code, err = self.ctl("decode", self.path("missing.ogg.gz"), self.path("x.wav"))
        self.assertEqual(code, 2)
        self.assertIn("Check it exists and you have read access.", err)


class BadInputTest(ImportTestCase):
    def expect_failure(self, path, message=None):
        code, err = self.ctl("import", path)
        self.assertEqual(code, 2, err)
        if message is not None:
            self.assertIn("Error: " + message, err)
        self.assert_nothing_for(os.path.splitext(os.path.basename(path))[0])
        return err

    def test_lying_empty_and_truncated_files_get_their_messages(self):
        text = b"This is a text file and nothing else.\n" * 300
        cases = [
            ("notes.wav", text, 'Cannot open the file "%s" because it is corrupt.'),
            ("notes.mp3", text,
             'Cannot open the file "%s". It is possibly either corrupt or not a true layer-3 '
             "MPEG file."),
            ("notes.aiff", text, 'Cannot open the file "%s" because it is corrupt.'),
            ("notes.gz", text,
             'Cannot open the file "%s". This means that either the file format is not '
             "supported by this program or that a required codec or plugin is not installed."),
            ("notes.wma", text, 'Cannot open file "%s". It is possible that the file does not '
             "exist, it is corrupt or the file is protected with Digital Rights Management"),
            ("empty.wav", b"", 'Cannot open the file "%s" because it is corrupt.'),
            ("empty.au", b"", 'Cannot open the file "%s" because it is corrupt.'),
            ("empty.dct", b"", "DCT File is corrupt"),
            ("empty.avi", b"", 'Cannot open the file "%s". This means that either'),
            # Decoded by a program that fails or writes no sound: the copies fail, and why.
            ("notes.ogg", text, 'Cannot open the file "%s": its decoder'),
            ("empty.flac", b"", 'Cannot open the file "%s": its decoder'),
        ]
        for name, data, message in cases:
            with self.subTest(file=name):
                path = self.path(name)
                with open(path, "wb") as f:
                    f.write(data)
                self.expect_failure(path, message % path if message and "%s" in message else message)
        missing = self.path("gone.ogg.mkv")
        self.expect_failure(missing, 'Cannot open the file "%s". Check it exists and you have '
                            "read access." % missing)

    def test_truncated_files_import_what_they_hold_or_fail_whole(self):
        whole = self.path("whole.wav")
        sine(whole, 44100, 2)
        with open(whole, "rb") as f:
            data = f.read()
        for name, size in (("header.wav", 30), ("half.wav", len(data) // 2)):
            with open(self.path(name), "wb") as f:
                f.write(data[:size])
        self.expect_failure(self.path("header.wav"),
                            'Cannot open the file "%s" because it is corrupt.' % self.path("header.wav"))
        # Half a WAV ends with its last sample: both copies, of the length it holds.
        self.import_ok(self.path("half.wav"))
        self.assertAlmostEqual(probe(self.copy(HIGH, "half"))[3], SECONDS / 2, delta=0.1)
        flac = self.path("cut.flac")
        run("flac", "-s", "-f", "-o", flac, whole)
        with open(flac, "rb") as f:
            head = f.read()
        with open(flac, "wb") as f:
            f.write(head[: len(head) // 2])
        code, err = self.ctl("import", flac)
        self.assertIn(code, (0, 2), err)
        copies = [os.path.exists(self.copy(folder, "cut")) for folder in (HIGH, LOW)]
        self.assertEqual(copies, [code == 0] * 2)

    def test_sizes_declared_beyond_the_file_end_with_the_file(self):
        """Headers that claim about 4 GB of sound in files of a few kilobytes: each is read to
        the end of what it holds and no further, by the import and by decode."""
        rate = 8000
        frames = 16000  # 2 s of mono 16-bit sound: 32,000 bytes
        tone = [int(8000 * math.sin(2 * math.pi * TONE * i / rate)) for i in range(frames)]
        le = struct.pack("<%dh" % frames, *tone)
        be = struct.pack(">%dh" % frames, *tone)
        fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
        wav = (b"RIFF" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + b"fmt " + struct.pack("<I", 16)
               + fmt + b"data" + struct.pack("<I", 0xFFFFFFF0) + le)
        au = b".snd" + struct.pack(">IIIII", 24, 0xFFFFFFF0, 3, rate, 1) + be
        # 8000 Hz as an 80-bit float: exponent 0x400B, mantissa 0xFA00...
        comm = struct.pack(">hIh", 1, frames, 16) + bytes([0x40, 0x0B, 0xFA]) + bytes(7)
        aiff = (b"FORM" + struct.pack(">I", 0xFFFFFFFF) + b"AIFF" + b"COMM"
                + struct.pack(">I", 18) + comm + b"SSND" + struct.pack(">I", 0xFFFFFFFF)
                + bytes(8) + be)
        for name, data in (("claims.wav", wav), ("claims.au", au), ("claims.aiff", aiff)):
            with open(self.path(name), "wb") as f:
                f.write(data)
        dct_file(self.path("claims.dct"), wav)
        for name in ("claims.wav", "claims.au", "claims.aiff", "claims.dct"):
            with self.subTest(file=name):
                out = self.path(name + ".out.wav")
                # Files of at most 10 MB: a decode that goes on past the data ends at once,
                # with SIGXFSZ, instead of filling the disk.
                done = subprocess.run(
                    [CTL, "decode", self.path(name), out], env=self.world.env,
                    stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                    preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE,
                                                          (10 << 20, 10 << 20)))
                self.assertEqual(done.returncode, 0, done.stderr)
                # The sound the file holds and its 46-byte header, not gigabytes of silence.
                self.assertEqual(os.path.getsize(out), 46 + 2 * frames)
                with wave.open(out) as w:
                    self.assertEqual(w.getnframes(), frames)
                    pcm = w.readframes(frames)
                self.assertAlmostEqual(frequency(pcm, 1, 0, rate), TONE, delta=TONE * 0.05)
                os.unlink(out)
        # Imported, the AIFF lasts its two seconds, not hours.
        self.import_ok(self.path("claims.aiff"))
        for folder in (HIGH, LOW):
            self.assertAlmostEqual(probe(self.copy(folder, "claims"))[3], 2, delta=0.2)

    def test_a_dictation_file_with_a_corrupt_field(self):
        wav_path = self.path("inner.wav")
        sine(wav_path, 8000, 1, 1)
        with open(wav_path, "rb") as f:
            inner = f.read()
        for corrupt, message in (("version", "DCT File load error"),
                                 ("channels", "Unable to load dct file because of file corruption "
                                              "(zero channels error).")):
            path = self.path("memo-%s.dct" % corrupt)
            dct_file(path, inner, corrupt=corrupt)
            self.expect_failure(path, message)
        # Version 0 takes the audio from the rest of the file.
        path = self.path("old.dct")
        dct_file(path, inner, version=0)
        self.import_ok(path)
        self.assert_tone(self.copy(HIGH, "old"))

    def test_decoder_programs_that_fail(self):
        source = self.path("x.wav")
        sine(source, 8000, 1, 1)
        program = os.path.join(self.files, "bad-shndec")
        path = self.path("take.shn")
        unreadable = ('Cannot open the file "%s": its decoder ended without writing sound that '
                      "can be read." % path)
        cases = [("writes nothing", "exit 0", unreadable),
                 ("exits at once with an error", "exit 1",
                  'Cannot open the file "%s": its decoder program "%s" exited with status 1.'
                  % (path, program)),
                 ("writes garbage", 'echo garbage > "$3"', unreadable),
                 ("writes a good WAV and says it failed",
                  'echo "shn: cannot read past block 7" >&2; cp "$2" "$3"; exit 5',
                  'Cannot open the file "%s": its decoder program "%s" exited with status 5.\n'
                  "shn: cannot read past block 7" % (path, program))]
        for what, body, message in cases:
            with self.subTest(program=what):
                self.world.ctl("component", "shndec", stand_in(self.files, "bad-shndec", body))
                shutil.copy(source, path)
                err = self.expect_failure(path, message)
                # Once, though both copies failed.
                self.assertEqual(err.count("Error: "), 1, err)
                self.assertIn("2 of 2 copies could not be made", err)

    def test_a_component_that_is_not_installed(self):
        # A world of its own, where only the encoder is registered.
        world = Service(self, sources=0)
        world.write_trust("ComponentPage=http://get.example/\n")
        for name, make in (("song.m4a", lambda p: ffmpeg_sine(p, 44100, 1, "-c:a", "aac")),
                           ("call.amr", lambda p: sine(p + ".wav", 8000, 1) or
                            os.rename(p + ".wav", p))):
            path = self.path(name)
            make(path)
            done = subprocess.run([CTL, "import", path], env=world.env, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=60)
            err = done.stderr.decode()
            self.assertEqual(done.returncode, 2, err)
            component = "aacdec" if name.endswith(".m4a") else "amrdec"
            self.assertIn('Error: Aircaster cannot install the required install-on-demand '
                          'component "%s". Please download it from http://get.example/ and '
                          "install it manually." % component, err)

    def test_a_media_file_without_sound(self):
        path = self.path("silent film.mkv")
        run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
            "testsrc=size=160x120:rate=10:duration=1", "-c:v", "mpeg4", path)
        self.expect_failure(path, 'Cannot open the file "%s". This means that either the file '
                            "format is not supported" % path)


class ImportMessagesTest(ImportTestCase):
    def test_a_failed_copy_says_why_once(self):
        wav_path = self.path("take.wav")
        sine(wav_path, 8000, 1, 1)
        liar = self.path("liar.wav")
        with open(liar, "wb") as f:
            f.write(b"RIFF and nothing that follows it is true.\n" * 100)
        shn = self.path("take.shn")
        shutil.copy(wav_path, shn)
        program = os.path.join(self.files, "failing")
        # (component, its stand-in's body or None, file, the one message expected). The
        # encoder comes last: it is not put back.
        cases = [
            ("shndec", 'printf "shn: 12%%\\rshn: \\033[31mnot a shorten file\\033[0m\\n" >&2; '
             "exit 5", shn,
             'Cannot open the file "%s": its decoder program "%s" exited with status 5.\n'
             "shn: not a shorten file" % (shn, program)),
            (None, None, liar, 'Cannot open the file "%s" because it is corrupt.' % liar),
            ("mp3el", 'echo "encoder: no space left on the device" >&2; exit 4', wav_path,
             'Cannot encode the file "%s": the encoder "%s" exited with status 4.\n'
             "encoder: no space left on the device" % (wav_path, program)),
            ("mp3el", "kill -9 $$", wav_path,
             'Cannot encode the file "%s": the encoder "%s" was killed by signal 9 (Killed).'
             % (wav_path, program)),
        ]
        for component, body, path, message in cases:
            with self.subTest(component=component, file=os.path.basename(path)):
                if component:
                    os.unlink(program) if os.path.exists(program) else None
                    self.world.ctl("component", component, stand_in(self.files, "failing", body))
                code, err = self.ctl("import", path)
                self.assertEqual(code, 2, err)
                self.assertEqual(err.count("Error: "), 1, err)
                self.assertIn("Error: " + message + "\n", err)
                self.assertIn("2 of 2 copies could not be made", err)
                self.assert_nothing_for(os.path.splitext(os.path.basename(path))[0])

    def test_titles_that_cannot_name_their_copies_are_refused(self):
        # The longest title whose copy keeps its ".mp3" within 259 bytes of path in the
        # longer folder, and whose lock ("TITLE.mp3.lock") is a name the file system takes.
        longest = min(259 - len(self.world.folder(HIGH)) - 1 - 4, 255 - 9)
        fits = "f" * longest
        cases = [  # (file name, what the message says; None: imported)
            (fits + ".wav", None),
            # Two titles that would be cut to one file.
            (fits + "X.wav", "a title may have at most %d here" % longest),
            (fits + "Y.wav", "a title may have at most %d here" % longest),
            ("back\\slash\\.wav", 'its title "back\\slash\\" holds a backslash'),
            ("two\\parts.wav", 'its title "two\\parts" holds a backslash'),
        ]
        for name, why in cases:
            with self.subTest(file=name[:20]):
                path = self.path(name)
                sine(path, 8000, 1, 1)
                code, err = self.ctl("import", path)
                if why is None:
                    self.assertEqual(code, 0, err)
                    continue
                self.assertEqual(code, 2, err)
                self.assertIn('Error: Cannot import the file "%s": ' % path, err)
                self.assertIn(why, err)
                self.assertEqual(err.count("Error: "), 1, err)
        # Only the title that fits, whole, with its extension; nothing hidden beside it.
        for folder in (HIGH, LOW):
            self.assertEqual(os.listdir(self.world.folder(folder)), [fits + ".mp3"], folder)
        self.assertEqual(self.world.ctl("list").splitlines(), [fits])

    def test_a_re_import_says_that_it_replaces(self):
        os.makedirs(self.path("new"))
        first, second = self.path("show.wav"), os.path.join(self.files, "new", "show.wav")
        sine(first, 22050, 1, 1, 440)
        sine(second, 22050, 1, 1, 880)
        notice = 'aircasterctl import: replacing the recording "show"\n'
        self.assertNotIn("replacing", self.import_ok(first))
        self.assertEqual(self.import_ok(second).count(notice), 1)
        with open(self.copy(HIGH, "show"), "rb") as f:
            pcm, rate, channels = decode_pcm(f.read())
        self.assertAlmostEqual(frequency(pcm, channels, 0, rate), 880, delta=880 * 0.03)
        # Two files of one new title in one import: the second replaces the first.
        third, fourth = self.path("pair.wav"), os.path.join(self.files, "new", "pair.wav")
        sine(third, 8000, 1, 1)
        sine(fourth, 8000, 1, 1)
        err = self.import_ok(third, fourth)
        self.assertEqual(err.count('replacing the recording "pair"'), 1, err)


def process_ended(pid):
    """Whether a process has ended: gone, or a zombie its new parent has not reaped yet."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def wait_for(condition, limit=30.0):
    return bool(wait_until(condition, limit))


class DecoderProgramLimitsTest(ImportTestCase):
    """Decoder stand-ins that hang or write for ever, each starting a child of its own."""

    def start_import(self, body):
        """Registers a shndec stand-in with `body` (output WAV in $3) that first writes its
        own and its child's process ids and its output's name; starts the import of a small
        file. (process, [pids], output path)."""
        pids = self.path("pids")
        self.world.ctl("component", "shndec", stand_in(
            self.files, "shndec-" + str(len(os.listdir(self.files))),
            'sleep 1000 &\necho $$ $! "$3" > "%s.part"\nmv "%s.part" "%s"\n%s'
            % (pids, pids, pids, body)))
        source = self.path("take.shn")
        with open(source, "wb") as f:
            f.write(bytes(4000))  # the stand-ins do not read it
        proc = subprocess.Popen([CTL, "import", source], env=self.world.env,
                                stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        self.assertTrue(wait_for(lambda: os.path.exists(pids)), "the stand-in did not start")
        with open(pids) as f:
            leader, child, output = f.read().split()
        os.unlink(pids)
        return proc, [int(leader), int(child)], output

    def test_ctrl_c_ends_a_hung_decoder_and_what_it_started(self):
        proc, started, output = self.start_import("sleep 1000")
        # The WAV it was given exists already, made by the import: empty, this user's alone.
        st = os.lstat(output)
        self.assertEqual((st.st_size, st.st_mode & 0o7777, st.st_uid), (0, 0o600, os.getuid()))
        self.assertFalse(any(process_ended(p) for p in started))
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 1, err)
        self.assertIn(b"Cancelled.", err)
        for pid in started:
            self.assertTrue(wait_for(lambda: process_ended(pid), 10), "process %d runs on" % pid)
        self.assertFalse(os.path.exists(output))
        self.assert_nothing_for("take")

    def test_a_decoder_writing_for_ever_is_stopped_at_its_limit(self):
        started_at = time.monotonic()
        proc, started, output = self.start_import('cat /dev/zero > "$3"\nsleep 1000')
        _, err = proc.communicate(timeout=120)
        err = err.decode("utf-8", "replace")
        self.assertEqual(proc.returncode, 2, err)
        # 20 times the input's few kilobytes plus 100 MB.
        limit = 20 * os.path.getsize(self.path("take.shn")) + 100_000_000
        self.assertIn("Error: Cannot open the file \"%s\": its decoder program wrote more than "
                      "%d MB for it and was stopped." % (self.path("take.shn"), limit // 1_000_000),
                      err)
        self.assertIn("2 of 2 copies could not be made", err)
        for pid in started:
            self.assertTrue(wait_for(lambda: process_ended(pid), 10), "process %d runs on" % pid)
        # Nothing of it is left: the temporary WAV went with the failure.
        self.assertFalse(os.path.exists(output))
        self.assert_nothing_for("take")
        self.assertLess(time.monotonic() - started_at, 100)


class CancelAndConcurrencyTest(ImportTestCase):
    def test_ctrl_c_during_the_second_file_leaves_its_title_as_it_was(self):
        # An earlier, short import of the second title: its copies must survive the cancel.
        os.makedirs(self.path("earlier"))
        earlier = os.path.join(self.files, "earlier", "two.wav")
        sine(earlier, 22050, 1, 1)
        self.import_ok(earlier)
        before = {folder: read_bytes(self.copy(folder, "two")) for folder in (HIGH, LOW)}
        paths = []
        for name in ("one", "two", "three"):
            paths.append(self.path(name + ".wav"))
            sine(paths[-1], 44100, 2, 40)
        proc = subprocess.Popen([CTL, "import", *paths], env=self.world.env,
                                stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def parts(folder):
            return [n for n in os.listdir(self.world.folder(folder)) if n.startswith(".")]

        def second_file_under_way():
            # The first file's copies are in place and a part of the second has grown.
            return os.path.exists(self.copy(LOW, "one")) and any(
                os.path.getsize(os.path.join(self.world.folder(HIGH), n)) > 20000
                for n in parts(HIGH) if os.path.exists(os.path.join(self.world.folder(HIGH), n)))

        self.assertTrue(wait_for(second_file_under_way, 60), "the second file never started")
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 1, err)
        for folder in (HIGH, LOW):
            self.assertAlmostEqual(probe(self.copy(folder, "one"))[3], 40, delta=0.2)
            # The title in progress is as it was: its earlier copies, whole, and no part.
            self.assertEqual(read_bytes(self.copy(folder, "two")), before[folder], folder)
            self.assertEqual(parts(folder), [], folder)
        self.assert_nothing_for("three")
        self.assertEqual(self.world.ctl("list").splitlines(), ["one", "two"])

    def test_two_imports_at_once_use_their_own_temporary_files(self):
        log = self.path("outputs.txt")
        self.world.ctl("component", "shndec", stand_in(
            self.files, "slow-shndec",
            'echo "$3" >> "%s"\nsleep 1\nffmpeg -v error -y -i "$2" -f wav "$3"' % log))
        sources = {"low tone": 440, "high tone": 880}
        for title, hz in sources.items():
            wav_path = self.path(title + ".wav")
            sine(wav_path, 22050, 1, SECONDS, hz)
            os.rename(wav_path, self.path(title + ".shn"))
        results = {}

        def one(title):
            results[title] = self.ctl("import", self.path(title + ".shn"))

        threads = [threading.Thread(target=one, args=(t,)) for t in sources]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        for title, (code, err) in results.items():
            self.assertEqual(code, 0, err)
        with open(log) as f:
            outputs = [os.path.basename(o) for o in f.read().split()]
        # Each file was decoded once, for both its copies, into a temporary WAV of its own:
        # the two imports, at work at the same time, never shared one.
        self.assertEqual(sorted(outputs), ["Temp1.wav", "Temp2.wav"])
        for title, hz in sources.items():
            for folder in (HIGH, LOW):
                with open(self.copy(folder, title), "rb") as f:
                    pcm, rate, channels = decode_pcm(f.read())
                self.assertAlmostEqual(frequency(pcm, channels, 0, rate), hz, delta=hz * 0.03)


class TerminalTest(ImportTestCase):
    """aircasterctl with a terminal: the progress bar and the settings prompt."""

    def run_on_terminal(self, args, answers=(), limit=60):
        """Runs aircasterctl with standard input and error on a pseudo-terminal, answering each
        (prompt, reply) in turn; (exit status, everything it wrote, seconds it ran)."""
        master, slave = pty.openpty()
        start = time.monotonic()
        proc = subprocess.Popen([CTL, *[str(a) for a in args]], env=self.world.env, stdin=slave,
                                stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        output = b""
        pending = list(answers)
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    piece = os.read(master, 65536)
                except OSError:
                    break  # the program has gone and closed its side
                if not piece:
                    break
                output += piece
                if pending and pending[0][0].encode() in output.rsplit(b"\n", 1)[-1]:
                    os.write(master, pending.pop(0)[1].encode() + b"\n")
            elif proc.poll() is not None:
                break
        code = proc.wait(timeout=limit)
        os.close(master)
        return code, output.decode("utf-8", "replace"), time.monotonic() - start

    def test_the_progress_bar_shows_both_lines_percent_and_times_at_most_ten_times_a_second(self):
        path = self.path("long.wav")
        sine(path, 44100, 2, 60)
        code, out, seconds = self.run_on_terminal(["import", path])
        self.assertEqual(code, 0, out)
        self.assertIn("Encoding Audio...", out)
        self.assertIn("Please wait...", out)
        bars = re.findall(r"\[[#-]+\] +(\d+)%  (\d\d:\d\d) elapsed  (\d\d:\d\d|--:--) left", out)
        self.assertGreater(len(bars), 3, out[-500:])
        percents = [int(p) for p, _, _ in bars]
        self.assertIn(0, percents)
        self.assertTrue(any(p >= 90 for p in percents), percents)
        self.assertTrue(any(left != "--:--" for _, _, left in bars))
        # Redraws move the cursor up over the two text lines; never more than ten a second.
        redraws = out.count("\x1b[2A")
        self.assertLessEqual(redraws, 10 * seconds + 2)
        # Plain lines when standard error is not a terminal (the title exists now).
        code, err = self.ctl("import", path)
        self.assertEqual(code, 0, err)
        self.assertNotIn("\x1b", err)
        self.assertEqual(err.splitlines()[:4], ['aircasterctl import: replacing the recording "long"',
                                                "Adding files...", "Loading... - long.wav",
                                                "Encoding Audio... - Please wait..."])

    def test_ctrl_c_on_the_terminal_cancels(self):
        path = self.path("long.wav")
        sine(path, 44100, 2, 120)
        master, slave = pty.openpty()
        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        proc = subprocess.Popen([CTL, "import", path], env=self.world.env, stdin=slave,
                                stdout=subprocess.DEVNULL, stderr=slave,
                                preexec_fn=controlling_terminal)
        os.close(slave)
        high = self.world.folder(HIGH)

        def encoding():
            # The High copy's part (a hidden file beside its place) has grown.
            for name in os.listdir(high):
                try:
                    if name.startswith(".") and os.path.getsize(os.path.join(high, name)):
                        return True
                except OSError:
                    pass
            return False

        self.assertTrue(wait_for(encoding, 30), "the import never started encoding")
        # The terminal's interrupt character, as a user presses it.
        os.write(master, b"\x03")
        self.assertEqual(proc.wait(timeout=30), 1)
        os.close(master)
        self.assert_nothing_for("long")
        self.assertEqual(os.listdir(high), [])

    def test_the_raw_settings_are_asked_once_on_the_terminal(self):
        raw = self.path("take.raw")
        vox = self.path("take2.vox")
        run("sox", "-n", "-r", 16000, "-c", 2, "-b", 16, "-e", "signed", "-L", "-t", "raw", raw,
            "synth", SECONDS, "sine", TONE)
        sine(vox, 8000, 1)  # read with the stored VOX settings: no second question
        answers = [("Format [", "3"), ("Channels", "2"), ("Sample rate [", "5000"),
                   ("Sample rate [", "16000")]
        code, out, _ = self.run_on_terminal(["import", raw, vox], answers)
        self.assertEqual(code, 0, out)
        self.assertIn("Please select a sample rate between 6000 and 196000.", out)
        self.assertEqual(out.count("Codec Settings"), 1)
        self.assertEqual(probe(self.copy(HIGH, "take"))[:2], (16000, 2))
        self.assert_tone(self.copy(HIGH, "take"))
        self.assert_tone(self.copy(HIGH, "take2"))
        # End of input at the prompt cancels the whole operation.
        code, out, _ = self.run_on_terminal(["import", raw], [("Format [", "\x04")])
        self.assertEqual(code, 1, out)


@needs_programs()
@unittest.skipIf(MISSING, "missing tools: %s" % ", ".join(MISSING))
class ServedRecordingTest(unittest.TestCase):
    def fetch(self, service, path):
        return harness_fetch(service.url(path))[0]

    def test_a_fresh_service_serves_the_example_and_what_is_imported(self):
        service = Service(self, sources=0)
        service.start()
        page = self.fetch(service, "/").decode("utf-8")
        self.assertIn("Aircaster Recording Example", page)
        example = self.fetch(service, "/aircaster.mp3?src=fAircaster%20Recording%20Example&kbps=56")
        self.assertEqual(probe_bytes(example)[:3], (22050, 1, 56000))

        folder = tempfile.mkdtemp(prefix="aircaster-import-")
        self.addCleanup(shutil.rmtree, folder, True)
        source = os.path.join(folder, "Evening Show.wav")
        sine(source, 44100, 2)
        done = subprocess.run([CTL, "import", source], env=service.env, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        src = "src=fEvening%20Show"
        for kbps, folder_name in ((56, HIGH), (24, LOW)):
            body = self.fetch(service, "/aircaster.mp3?%s&kbps=%d" % (src, kbps))
            with open(os.path.join(service.folder(folder_name), "Evening Show.mp3"), "rb") as f:
                self.assertEqual(body, f.read(), folder_name)
        page = self.fetch(service, "/").decode("utf-8")
        self.assertIn("Evening Show", page)
        self.assertIn("/aircaster.mp3?" + src, page)
        feed = self.fetch(service, "/aircaster.rss?%s&kbps=24" % src).decode("utf-8")
        self.assertIn("<title>Evening Show</title>", feed)
        self.assertIn("/aircaster.mp3?" + src, feed)


def probe_bytes(data):
    with tempfile.NamedTemporaryFile(suffix=".mp3") as f:
        f.write(data)
        f.flush()
        return probe(f.name)


if __name__ == "__main__":
    unittest.main()
