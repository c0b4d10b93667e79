"""The service under attack and failure: log lines forged through a request, many restarts
with listeners attached, a log that cannot be written, a settings hive that cannot be used."""
import errno
import fcntl
import os
import re
import shutil
import subprocess
import time
import unittest

import aircaster_harness as h

STREAM_HEAD = h.STREAM_HEAD
needs_programs = h.needs_programs


def descriptors(pid):
    """What each open descriptor of a process points at."""
    targets = []
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            targets.append(os.readlink("/proc/%d/fd/%s" % (pid, fd)))
        except OSError:
            pass
    return sorted(targets)


thread_names = h.thread_names


def resources(pid):
    """Descriptors, threads and child processes (zombies included) of a process."""
    fds = len(os.listdir("/proc/%d/fd" % pid))
    tasks = len(os.listdir("/proc/%d/task" % pid))
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The command may hold blanks and parentheses: the fields follow the last ")".
        fields = stat[stat.rfind(")") + 2:].split()
        if int(fields[1]) == pid:
            children.append((int(entry), fields[0]))
    return fds, tasks, sorted(children)


def log_folder(service):
    return os.path.join(service.home, ".local", "share", "Quillmere", "Aircaster", "Logs")


def day_file_names():
    """Today's and tomorrow's log file names, so a test that runs over midnight still hits."""
    names = []
    for offset in (0, 86400):
        t = time.localtime(time.time() + offset)
        names.append("20%02d-%02d-%02d Aircaster Log.txt" % (t.tm_year % 100, t.tm_mon, t.tm_mday))
    return names


def can_mount_tmpfs():
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return False
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                            "mount -t tmpfs -o size=16k tmpfs /mnt"], capture_output=True)
    return probe.returncode == 0


@needs_programs()
class ServiceFaultTest(unittest.TestCase):
    def test_a_request_cannot_forge_a_log_line(self):
        service = h.Service(self)
        service.start()
        forged = "/aircaster.mp3?src=fA%0d%0a09:99:99%20Stopping%20web%20server"
        reply = h.raw_request(service.port, "GET %s HTTP/1.0\r\n\r\n" % forged)
        self.assertEqual(reply, b"HTTP/1.0 404 Not Found\r\n\r\n")
        shown = "Invalid file request A\\r\\n09:99:99 Stopping web server"
        service.wait_for_line(shown)
        # Neither the journal nor the day's file has a line that the request made up.
        for lines in (service.log_lines(), service.day_log_lines()):
            self.assertIn(shown, lines)
            self.assertNotIn("Stopping web server", lines)
        self.assertNotIn("09:99:99", service.stderr().replace(shown, ""))
        self.assertEqual(service.stop(), 0)
        self.assertEqual(service.log_lines().count("Stopping web server"), 1)

    def test_fifty_restarts_with_twenty_listeners_leave_nothing_behind(self):
        service = h.Service(self)
        service.start()
        readers = [h.StreamReader(service.port, "/aircaster.mp3?src=1&kbps=56", limit=120)
                   for _ in range(20)]
        for r in readers:
            self.assertTrue(r.wait_for_bytes(len(STREAM_HEAD) + 8192), "a listener got nothing")
        pid = service.proc.pid
        fds, tasks, children = resources(pid)
        fd_targets, threads = descriptors(pid), thread_names(pid)
        self.assertEqual(len(children), 2, children)  # the two encoders
        # 50 restarts in about 10 s: one every 200 ms, each taken before the next is sent
        # (the kernel merges a signal that is still pending with the next one).
        for n in range(1, 51):
            sent = time.monotonic()
            service.restart()
            service.wait_for_line("Restarting audio input", count=n)
            time.sleep(max(0.0, 0.2 - (time.monotonic() - sent)))
        # Once the last restart has settled, everything is back where it was: the listeners'
        # descriptors and the same number of threads, descriptors and encoders.
        deadline = time.monotonic() + 10
        while True:
            after = resources(pid)
            if (after[0], after[1], len(after[2])) == (fds, tasks, 2) or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(after[0], fds, (fd_targets, descriptors(pid)))
        self.assertEqual(after[1], tasks, (threads, thread_names(pid)))
        self.assertEqual(len(after[2]), 2, after[2])
        self.assertFalse([c for c in after[2] if c[1] == "Z"], "a child left a zombie")
        self.assertNotEqual(after[2], children, "the encoders were not restarted")
        # The listeners stayed connected and carry on from the restarted encoders.
        sizes = [r.size() for r in readers]
        for r, size in zip(readers, sizes):
            self.assertFalse(r.closed.is_set())
            self.assertTrue(r.wait_for_bytes(size + 4096), "a listener stopped hearing")
        for r in readers:
            r.close()
        self.assertEqual(service.stop(), 0)

    def test_a_lock_held_on_the_days_log_file_holds_no_listener_up(self):
        service = h.Service(self)
        service.start()
        path = "/aircaster.mp3?src=1&kbps=56"

        def listen_and_hang_up(count):
            readers = [h.StreamReader(service.port, path, limit=60) for _ in range(count)]
            for r in readers:
                self.assertTrue(r.wait_for_bytes(len(STREAM_HEAD) + 4096),
                                "a listener got %d bytes" % r.size())
            for r in readers:
                r.close()

        def settled(pid, most):
            deadline = time.monotonic() + 10
            while (any(a > b for a, b in zip(resources(pid)[:2], most)) and
                   time.monotonic() < deadline):
                time.sleep(0.1)
            return resources(pid)[:2]

        # Every listener's log line is written while another process holds the file's lock.
        listen_and_hang_up(20)  # the stream threads' first listeners, before the count
        pid = service.proc.pid
        service.wait_for_line("Streaming Aircaster Live 1 stopped", count=20)
        fds, tasks, _ = resources(pid)
        day = [os.path.join(log_folder(service), n) for n in day_file_names()
               if os.path.exists(os.path.join(log_folder(service), n))][0]
        # This test's process is the other process: it holds the lock until the end.
        holder = open(day, "rb")
        self.addCleanup(holder.close)
        fcntl.flock(holder, fcntl.LOCK_EX)
        listen_and_hang_up(20)
        service.wait_for_line("Streaming Aircaster Live 1 stopped", count=40)
        self.assertEqual(service.day_log_lines().count("Streaming Aircaster Live 1 stopped"), 40)
        # Nothing is left waiting: no more threads or descriptors than before.
        after = settled(pid, (fds, tasks))
        self.assertLessEqual(after[0], fds)
        self.assertLessEqual(after[1], tasks)
        self.assertEqual(service.stop(), 0)

    def check_streaming_without_a_log_file(self, service, wrapper=()):
        service.start(wrapper=wrapper)
        reader = h.StreamReader(service.port, "/aircaster.mp3?src=1&kbps=56")
        self.assertTrue(reader.wait_for_bytes(len(STREAM_HEAD) + 32768), "no stream")
        self.assertTrue(reader.data.startswith(STREAM_HEAD))
        size = reader.size()
        self.assertTrue(reader.wait_for_bytes(size + 8192), "the stream stalled")
        # Logging went on where it can: the journal has the lines the file could not take.
        service.wait_for_line("Streaming Aircaster Live 1 (56 kpbs)")
        reader.close()
        service.wait_for_line("Streaming Aircaster Live 1 stopped")
        self.assertEqual(service.stop(), 0)

    @unittest.skipUnless(can_mount_tmpfs(), "needs root and a private tmpfs mount")
    def test_streaming_goes_on_when_the_log_filesystem_is_full(self):
        service = h.Service(self)
        folder = log_folder(service)
        os.makedirs(folder)
        # The service runs in a mount namespace of its own, with its log folder on a 16 KB
        # tmpfs that a filler file has used up: creating the day's file works, writing to it
        # fails with ENOSPC.
        script = ('mount -t tmpfs -o size=16k tmpfs "$1" && '
                  '(dd if=/dev/zero of="$1/filler" bs=4096 2>/dev/null; true) && '
                  'if echo x > "$1/probe"; then exit 99; fi && rm -f "$1/probe" && '
                  'shift && exec "$@"')
        wrapper = ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                   folder]
        self.check_streaming_without_a_log_file(service, wrapper)
        self.assertNotIn("filler", os.listdir(folder), "the tmpfs was not the service's own")

    def test_streaming_goes_on_when_the_days_log_file_cannot_be_written(self):
        service = h.Service(self)
        folder = log_folder(service)
        os.makedirs(folder)
        for name in day_file_names():
            path = os.path.join(folder, name)
            os.symlink("/dev/full", path)
            # What the service meets there: the open works, every write fails for lack of space.
            with self.assertRaises(OSError) as failed:
                with open(path, "ab") as f:
                    f.write(b"x\r\n")
            self.assertEqual(failed.exception.errno, errno.ENOSPC)
        self.check_streaming_without_a_log_file(service)
        for name in day_file_names():
            self.assertEqual(os.readlink(os.path.join(folder, name)), "/dev/full")

    def test_a_corrupt_hive_leaves_the_running_settings_in_force_and_stops_a_first_start(self):
        service = h.Service(self, settings=[("Settings", "BroadBandKBPS", 128)])
        hive = os.path.join(service.root, "etc", "aircaster", "machine.reg")
        with open(hive, "rb") as f:
            valid = f.read()
        # Each would move the web server to another port and drop the bitrate, were it taken.
        other = h.free_port()
        moved = valid.replace(b'"ServerPort"="%d"' % service.port, b'"ServerPort"="%d"' % other)
        moved = moved.replace(b'"BroadBandKBPS"="128"', b'"BroadBandKBPS"="32"')
        self.assertNotEqual(moved, valid)
        cases = [
            ("a NUL byte", moved.replace(b'="32"', b'="32\0"'), "holds a NUL byte"),
            ("a byte outside UTF-8", moved + b'"Name"="caf\xe9"\n', "is not UTF-8 text"),
            ("random bytes", os.urandom(64 * 1024), ""),
        ]

        def plant(text):
            temp = hive + ".planted"
            with open(temp, "wb") as f:
                f.write(text)
            os.rename(temp, hive)

        service.start()
        service.wait_for_engine()
        reader = h.StreamReader(service.port, "/aircaster.mp3?src=1&kbps=128", limit=120)
        self.assertTrue(reader.wait_for_bytes(len(STREAM_HEAD) + 8192), "the listener got nothing")
        pid = service.proc.pid
        fds, tasks, children = resources(pid)
        fd_targets, threads = descriptors(pid), thread_names(pid)
        refused = "Settings not applied, the running ones stay in force: " + hive + " "
        for n, (name, text, problem) in enumerate(cases, 1):
            with self.subTest(case=name):
                plant(text)
                service.restart()
                deadline = time.monotonic() + 10
                while (sum(1 for l in service.log_lines() if l.startswith(refused)) < n and
                       time.monotonic() < deadline):
                    time.sleep(0.02)
                lines = [l for l in service.log_lines() if l.startswith(refused)]
                self.assertEqual(len(lines), n, service.stderr())
                self.assertIn(problem, lines[-1])
                # The marker came: nothing was restarted and the listener hears on.
                self.assertNotIn("Restarting audio input", service.log_lines())
                size = reader.size()
                self.assertTrue(reader.wait_for_bytes(size + 4096), "the listener stopped hearing")
                self.assertFalse(reader.closed.is_set())
        # Nothing started or left behind: the same threads, descriptors and encoders.
        deadline = time.monotonic() + 10
        while resources(pid)[:2] != (fds, tasks) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(resources(pid)[:2], (fds, tasks),
                         ((fd_targets, descriptors(pid)), (threads, thread_names(pid))))
        # The same encoders, none a zombie; whether one runs or sleeps at the moment of
        # looking is the machine's business.
        now = resources(pid)[2]
        self.assertEqual([p for p, _ in now], [p for p, _ in children], now)
        self.assertFalse([c for c in now if c[1] == "Z"], now)
        # The port and the bitrate in force are the ones read at the start.
        reply = h.raw_request(service.port, "GET /aircaster.mp3?src=1&kbps=128 HTTP/1.0\r\n\r\n",
                              limit=3)
        self.assertTrue(reply.startswith(STREAM_HEAD), reply[:80])
        self.assertEqual({f[0] for f in h.mp3_frames(reply[len(STREAM_HEAD):])}, {128})
        with self.assertRaises(OSError):
            h.raw_request(other, "GET / HTTP/1.0\r\n\r\n", limit=1)
        # Mended, the next restart applies it.
        plant(valid)
        service.restart()
        service.wait_for_line("Restarting audio input")
        reader.close()
        self.assertEqual(service.stop(), 0)

        # A first start on a corrupt hive is refused, with the reason on standard error.
        for name, text, problem in cases:
            with self.subTest(first_start=name):
                plant(text)
                service.start(wait=False)
                self.assertEqual(service.proc.wait(timeout=30), 1)
                said = "aircaster: the settings cannot be used: " + hive + " "
                lines = [l for l in service.stderr().splitlines() if l.startswith(said)]
                self.assertTrue(lines, service.stderr())
                self.assertIn(problem, lines[-1])


if __name__ == "__main__":
    unittest.main()
