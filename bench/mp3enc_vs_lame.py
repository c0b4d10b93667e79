#!/usr/bin/env python3
"""mp3enc against Debian's lame command-line encoder, same library underneath.

Makes 10 minutes of 44.1 kHz stereo 16-bit little-endian PCM, then times both programs side by
side in one run, interleaved, on the two live settings:
  stereo: -m s -b 56 -h at 44.1 kHz out
  mono:   -m m -a -b 24 -h (stereo input mixed down) at 22.05 kHz out
mp3enc keeps the input rate where the bitrate allows and halves it for 24 kbit/s; lame would
pick its own output rate (24 kHz and 16 kHz here), so it is given --resample to do the same work.
lame reads raw input little-endian by default, so it gets no -x.

lame also analyses ReplayGain by default, which mp3enc never does (the result only goes into a
file's tag); a third column times lame with --noreplaygain. The MP3 bytes of all three are
checked to be identical first.

Afterwards it measures the live latency of both: input written in real time, 10 ms at a time,
and the time from the first input to the first MP3 byte on standard output.

Usage: bench/mp3enc_vs_lame.py [--bin build/bin] [--reps 3] [--minutes 10]
"""
import argparse
import array
import math
import os
import random
import select
import statistics
import subprocess
import sys
import tempfile
import time

RATE = 44100
FRAME_BYTES = 4  # stereo 16-bit
BLOCK_SECONDS = 10  # the generated material repeats after this long


def make_input(path, minutes):
    """A varied 10 s block (sweeping tones, a chord, noise bursts, silence), repeated."""
    rng = random.Random(1)
    n = RATE * BLOCK_SECONDS
    samples = array.array("h", bytes(4 * n))
    phase_l = phase_r = 0.0
    for i in range(n):
        t = i / RATE
        sweep = 200 + 1800 * (t % 2.5) / 2.5
        phase_l += 2 * math.pi * sweep / RATE
        phase_r += 2 * math.pi * sweep * 1.5 / RATE
        chord = math.sin(2 * math.pi * 261.6 * t) + math.sin(2 * math.pi * 329.6 * t)
        noise = rng.uniform(-1, 1) if int(t * 4) % 3 == 0 else 0.0
        quiet = 0.0 if 7.0 <= t < 7.5 else 1.0
        samples[2 * i] = int(quiet * (6000 * math.sin(phase_l) + 3000 * chord + 2500 * noise))
        samples[2 * i + 1] = int(quiet * (6000 * math.sin(phase_r) + 3000 * chord - 2500 * noise))
    if sys.byteorder == "big":
        samples.byteswap()
    block = samples.tobytes()
    with open(path, "wb") as f:
        for _ in range(minutes * 60 // BLOCK_SECONDS):
            f.write(block)


def time_run(command, input_path):
    """Returns (wall seconds, CPU seconds of the child: user + system)."""
    with open(input_path, "rb") as src:
        start = time.monotonic()
        p = subprocess.Popen(command, stdin=src, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        elapsed = time.monotonic() - start
        p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("%s failed (%d)" % (command[0], p.returncode))
    return elapsed, usage.ru_utime + usage.ru_stime


def no_replaygain(lame_cmd):
    return lame_cmd[:1] + ["--noreplaygain"] + lame_cmd[1:]


def check_identical(settings, source, tmp):
    """Same library, same settings: the first 20 s must encode to the same bytes."""
    short = os.path.join(tmp, "short.raw")
    with open(source, "rb") as src, open(short, "wb") as dst:
        dst.write(src.read(RATE * FRAME_BYTES * 20))
    for name, our_cmd, lame_cmd in settings:
        outputs = []
        for cmd in (our_cmd, lame_cmd, no_replaygain(lame_cmd)):
            with open(short, "rb") as src:
                outputs.append(subprocess.run(cmd, stdin=src, capture_output=True, check=True).stdout)
        same = outputs[0] == outputs[1] == outputs[2]
        print("%s: MP3 output %s" % (name, "identical" if same else "DIFFERS"))
        if not same:
            sys.exit("the encoders were not given the same settings")


def first_byte_latency(command, block_ms=10, limit_s=3.0):
    """Feeds input in real time; returns ms from the first write to the first output byte."""
    block = bytes(RATE * FRAME_BYTES * block_ms // 1000)
    # A tone rather than silence, so no encoder takes a shortcut.
    samples = array.array("h", [int(8000 * math.sin(2 * math.pi * 440 * i / RATE)) for i in range(len(block) // 4) for _ in (0, 1)])
    if sys.byteorder == "big":
        samples.byteswap()
    block = samples.tobytes()
    p = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.3)  # started and waiting for input
        start = time.monotonic()
        next_write = start
        while True:
            now = time.monotonic()
            if now >= next_write:
                os.write(p.stdin.fileno(), block)
                next_write += block_ms / 1000
            ready, _, _ = select.select([p.stdout], [], [], max(0.0, next_write - time.monotonic()))
            if ready:
                return (time.monotonic() - start) * 1000
            if time.monotonic() - start > limit_s:
                return None
    finally:
        p.kill()
        p.wait()
        p.stdin.close()
        p.stdout.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"))
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--minutes", type=int, default=10)
    args = parser.parse_args()
    ours = os.path.join(args.bin, "mp3enc")
    if not os.access(ours, os.X_OK):
        sys.exit("no mp3enc at " + ours)

    settings = [
        ("stereo 56 kbit/s",
         [ours, "-m", "s", "-b", "56", "-h", "-r", "-x", "-s", "44.100", "-S", "-", "-"],
         ["lame", "-m", "s", "-b", "56", "-h", "-r", "-s", "44.1", "--resample", "44.1", "-S", "-", "-"]),
        ("mono 24 kbit/s (downmix)",
         [ours, "-m", "m", "-a", "-b", "24", "-h", "-r", "-x", "-s", "44.100", "-S", "-", "-"],
         ["lame", "-m", "m", "-a", "-b", "24", "-h", "-r", "-s", "44.1", "--resample", "22.05", "-S", "-", "-"]),
    ]

    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "input.raw")
        make_input(source, args.minutes)
        size = os.path.getsize(source)
        print("input: %d min of 44.1 kHz stereo s16le (%d bytes), %d repetitions, %d cores"
              % (args.minutes, size, args.reps, os.cpu_count()))
        check_identical(settings, source, tmp)
        print("medians of wall time and of CPU time (user + system), in seconds")
        print("%-26s %-5s %9s %9s %9s %12s %12s" % ("setting", "", "mp3enc", "lame", "lame-noRG",
                                                   "mp3enc/lame", "mp3enc/noRG"))
        for name, our_cmd, lame_cmd in settings:
            commands = [our_cmd, lame_cmd, no_replaygain(lame_cmd)]
            runs = [[], [], []]
            for _ in range(args.reps):
                for k, cmd in enumerate(commands):
                    runs[k].append(time_run(cmd, source))
            for label, index in (("wall", 0), ("cpu", 1)):
                times = [[r[index] for r in rs] for rs in runs]
                o, l, n = (statistics.median(t) for t in times)
                print("%-26s %-5s %9.2f %9.2f %9.2f %12.3f %12.3f" % (name, label, o, l, n, o / l, o / n))
                print("%-32s each run: %s" % ("", " | ".join(
                    " ".join("%.2f" % t for t in ts) for ts in times)))

    print("\nlive latency, input written in real time in 10 ms blocks:")
    for name, our_cmd, lame_cmd in settings:
        for who, cmd in (("mp3enc", our_cmd), ("lame", lame_cmd)):
            runs = [first_byte_latency(cmd) for _ in range(3)]
            shown = " ".join("%.1f" % r if r is not None else ">3000" for r in runs)
            print("  %-26s %-7s first MP3 byte after (ms): %s" % (name, who, shown))


if __name__ == "__main__":
    main()
