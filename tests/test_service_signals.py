"""A SIGTERM that reaches `aircaster -service` at any moment of its start or run stops it in
order (exit 0): no thread, ours or a library's, lets the control signals act by default."""
import fcntl
import os
import random
import signal
import time
import unittest

import aircaster_harness as h

CONTROL_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)


def threads_letting_through(pid):
    """The names of the process's threads that do not block every control signal."""
    open_threads = []
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue  # the thread ended meanwhile
        blocked = int(fields["SigBlk"].strip(), 16)
        if any(not blocked & (1 << (s - 1)) for s in CONTROL_SIGNALS):
            open_threads.append(fields["Name"].strip())
    return open_threads


thread_names = h.thread_names


@h.needs_programs()
class ServiceSignalsTest(unittest.TestCase):

    def wait_until(self, condition, what, limit=30.0):
        h.wait_or_fail(condition, what, limit, 0.01)

    def test_a_stop_while_another_start_holds_the_start_up_lock(self):
        # The earliest moment with threads: the service waits for the start-up lock, which
        # another starting process holds, and its lock holder thread runs meanwhile.
        service = h.Service(self)
        service.start()
        self.assertEqual(service.stop(), 0)
        lock_path = os.path.join(service.root, "run", "aircaster", "AircasterStarting")
        with open(lock_path, "rb") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            service.start(wait=False)
            pid = service.proc.pid
            self.wait_until(lambda: "startup lock" in thread_names(pid)
                            or service.proc.poll() is not None, "the start-up lock's holder")
            self.assertIsNone(service.proc.poll(), service.stderr())
            letting_through = threads_letting_through(pid)
            service.proc.send_signal(signal.SIGTERM)
            # The signal waits, pending, until the service takes it.
            waiting = service.proc.poll() is None
            fcntl.flock(lock, fcntl.LOCK_UN)
        self.assertEqual(service.proc.wait(timeout=60), 0, service.stderr())
        self.assertEqual(letting_through, [])
        self.assertTrue(waiting)

    def test_a_stop_at_any_point_of_the_start_or_the_run_ends_it_in_order(self):
        service = h.Service(self)
        rng = random.Random(7)
        # Right after its first line, right after it listens (while the start-up lock's holder
        # may still run), once it runs, and at random moments of the start.
        points = ["first line", "listening", "running"] + [rng.uniform(0, 1.5) for _ in range(9)]
        for point in points:
            with self.subTest(point=point):
                lines = service.stderr()
                first = lines.count("log files in") + 1
                listening = lines.count("listening on port %d\n" % service.port) + 1
                service.start(wait=False)
                pid = service.proc.pid
                letting_through = []
                if point == "first line":
                    self.wait_until(lambda: service.stderr().count("log files in") >= first,
                                    "the first line")
                elif point == "listening":
                    service.wait_for_line("aircaster: listening on port %d" % service.port,
                                          count=listening)
                    letting_through = threads_letting_through(pid)
                elif point == "running":
                    service.wait_for_port(service.port)
                    service.wait_for_engine()
                    letting_through = threads_letting_through(pid)
                else:
                    self.wait_until(lambda: service.stderr().count("log files in") >= first,
                                    "the first line")
                    time.sleep(point)  # a random point of the start; the exit code is asserted
                # Stopped before anything is asserted, so that a failure leaves no service
                # running to refuse the next start.
                self.assertEqual(service.stop(limit=60), 0, service.stderr())
                self.assertEqual(letting_through, [])


if __name__ == "__main__":
    unittest.main()
