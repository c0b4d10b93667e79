"""A live encoder that dies or hangs is started again: `kill -9` or `kill -STOP` of one encoder
program while listeners stream. Its listeners stay connected and hear the tone again; the other
encoder's listeners never notice."""
import os
import signal
import time
import unittest

import aircaster_harness as h

# The dead program's stream must be back within this time after the kill: its 1 s pause,
# the start of a new program and 1.3 s of its sound, with room for a busy machine; a
# longer pause (2 s, 4 s) or none at all does not make it.
BACK_WITHIN = 4.0
# Bytes of 1.3 s of the 56 kbit/s stream: more than a second of sound, decoded.
BACK_BYTES = 56000 * 13 // 80


def encoder_children(pid):
    """{kbit/s: process id} of the encoder programs the service runs now."""
    found = {}
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            continue
        for child in children:
            try:
                with open("/proc/%d/cmdline" % child, "rb") as f:
                    args = f.read().split(b"\0")
            except OSError:
                continue
            if os.path.basename(args[0]) == b"mp3enc" and b"-b" in args:
                found[int(args[args.index(b"-b") + 1])] = child
    return found


def process_state(pid):
    """The state letter of a process ("Z" for a zombie), None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def body_since(reader, since):
    """What a listener received after the moment `since`."""
    with reader.lock:
        return b"".join(p for t, p in reader.pieces if t > since)


def longest_pause(reader, start, end):
    """The longest time between two pieces a listener received in [start, end]."""
    with reader.lock:
        times = [start] + [t for t, _ in reader.pieces if start <= t <= end] + [end]
    return max(b - a for a, b in zip(times, times[1:]))


@h.needs_programs()
class EncoderRestartTest(unittest.TestCase):

    def test_a_killed_encoder_is_restarted_and_its_listeners_hear_it_again(self):
        service = h.Service(self, settings=[("Live", "Device1", 1)])  # 440 Hz
        service.start()
        high = [h.StreamReader(service.port, "/aircaster.mp3?src=1&kbps=56") for _ in range(2)]
        low = h.StreamReader(service.port, "/aircaster.mp3?src=1&kbps=24")
        for r in high + [low]:
            self.assertTrue(r.wait_for_bytes(8000), "a listener got no data")
        encoders = encoder_children(service.proc.pid)
        self.assertEqual(sorted(encoders), [24, 56])
        for r in high + [low]:  # every listener is caught up with the live output
            self.assertTrue(r.wait_for_live(), "a listener got no live chunks")

        killed = encoders[56]
        os.kill(killed, signal.SIGKILL)
        at = time.monotonic()
        deadline = at + 30
        while time.monotonic() < deadline and not any(r.closed.is_set() for r in high) and \
                any(len(body_since(r, at)) < BACK_BYTES for r in high):
            time.sleep(0.02)
        back_after = time.monotonic() - at

        for r in high:
            self.assertFalse(r.closed.is_set(), "a listener was disconnected")
            after = body_since(r, at)
            self.assertGreater(len(after), 7000, "less than a second of sound after the kill")
            # The new program's frames decode to the input tone: at least a second of it,
            # so it began well within the time.
            pcm, rate, channels = h.decode_pcm(after)
            self.assertGreater(len(pcm) / (2 * channels * rate), 1.0, "no sound again in time")
            self.assertAlmostEqual(h.frequency(pcm, channels, 0, rate, 0.1), 440, delta=9)
            self.assertEqual({f[0] for f in h.mp3_frames(after)}, {56})
        self.assertLess(back_after, BACK_WITHIN, "the sound came back late")

        # The other encoder went on as if nothing happened.
        self.assertFalse(low.closed.is_set())
        self.assertLess(longest_pause(low, at - 0.5, time.monotonic()), 1.0)
        pcm, rate, channels = h.decode_pcm(low.body())
        self.assertLess(h.longest_quiet_run(pcm, channels, rate), 0.01, "the tone has a gap")
        self.assertAlmostEqual(h.frequency(pcm, channels, 0, rate), 440, delta=9)
        self.assertEqual(encoder_children(service.proc.pid)[24], encoders[24])

        # The dead program was reaped (no zombie), a new one runs, and the log says so.
        self.assertIsNone(process_state(killed))
        restarted = encoder_children(service.proc.pid)
        self.assertIn(56, restarted)
        self.assertNotEqual(restarted[56], killed)
        self.assertIn("Live encoder of source 1 (56 kbps) ended, restarting in 1 s",
                      service.log_lines())
        self.assertEqual(service.stop(), 0)
        for r in high + [low]:
            self.assertTrue(r.closed.wait(5))

    def test_a_stopped_encoder_is_killed_and_restarted_and_its_listeners_hear_it_again(self):
        service = h.Service(self, settings=[("Live", "Device1", 1)])  # 440 Hz
        service.start()
        high = h.StreamReader(service.port, "/aircaster.mp3?src=1&kbps=56")
        low = h.StreamReader(service.port, "/aircaster.mp3?src=1&kbps=24")
        for r in (high, low):
            self.assertTrue(r.wait_for_bytes(8000), "a listener got no data")
        encoders = encoder_children(service.proc.pid)
        self.assertEqual(sorted(encoders), [24, 56])
        threads, descriptors = process_counts(service.proc.pid)

        stopped = encoders[56]
        os.kill(stopped, signal.SIGSTOP)
        self.addCleanup(lambda: process_state(stopped) is None or os.kill(stopped, signal.SIGKILL))
        at = time.monotonic()
        line = ("Live encoder of source 1 (56 kbps) gave no output for 5 s and was stopped, "
                "restarting in 1 s")
        service.wait_for_line(line, limit=30)
        logged_after = time.monotonic() - at
        # The listener hears the new program: a second of the tone, within the back-off.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            after = body_since(high, at + logged_after)
            if len(after) > 12000:
                break
            time.sleep(0.05)
        self.assertGreater(len(after), 12000, "no sound after the restart")
        self.assertFalse(high.closed.is_set(), "the listener was disconnected")
        pcm, rate, channels = h.decode_pcm(after)
        self.assertGreater(len(pcm) / (2 * channels * rate), 1.0)
        self.assertAlmostEqual(h.frequency(pcm, channels, 0, rate, 0.1), 440, delta=9)
        # Not before the limit: five seconds without output while sound was offered.
        self.assertGreater(logged_after, 4.9)

        # The stopped program was killed and reaped; a new one runs; the other encoder went on
        # as if nothing happened; no thread or descriptor was left behind.
        self.assertIsNone(process_state(stopped))
        restarted = encoder_children(service.proc.pid)
        self.assertNotEqual(restarted.get(56), stopped)
        self.assertEqual(restarted[24], encoders[24])
        # The capture waits once for the stopped program's full pipe, 2 s, within what the
        # sound device holds: the other stream pauses, and its sound has no gap.
        self.assertLess(longest_pause(low, at, time.monotonic()), 3.0)
        pcm, rate, channels = h.decode_pcm(low.body())
        self.assertLess(h.longest_quiet_run(pcm, channels, rate), 0.01, "the tone has a gap")
        self.assertEqual(process_counts(service.proc.pid), (threads, descriptors))
        self.assertEqual(service.stop(), 0)


def process_counts(pid):
    """(threads, open descriptors) of a process."""
    return (len(os.listdir("/proc/%d/task" % pid)), len(os.listdir("/proc/%d/fd" % pid)))


if __name__ == "__main__":
    unittest.main()
