"""A newcomer's first run: tools/run-service.sh --port N serves on N, says so only once the
port is bound and tells where the log files are; aircasterctl with the same AIRCASTER_ROOT
(as the README shows) changes what the running service reads, and `restart` applies it."""
import os
import re
import signal
import subprocess
import tempfile
import time
import unittest
import urllib.request

import aircaster_harness as h

SOURCE = os.environ.get("AIRCASTER_SOURCE_DIR",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SCRIPT = os.path.join(SOURCE, "tools", "run-service.sh")


class FirstRunTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="aircaster-first-run-")
        self.addCleanup(self.dir.cleanup)
        # The script builds its three programs in the folder it is given: here the build under
        # test, which has them already, so the test starts no second build.
        self.env = dict(os.environ, AIRCASTER_ROOT=os.path.join(self.dir.name, "root"),
                        HOME=os.path.join(self.dir.name, "home"), AIRCASTER_RUN_BUILD=h.BUILD)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"):
            self.env.pop(name, None)
        alsa = os.path.join(self.dir.name, "asound.conf")
        h.write_alsa_config(alsa, h.DEFAULT_DEVICES)
        self.env["ALSA_CONFIG_PATH"] = alsa
        self.output_path = os.path.join(self.dir.name, "output.txt")

    def output(self):
        with open(self.output_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_for(self, pattern, proc, limit=120.0):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            found = re.search(pattern, self.output(), re.M)
            if found:
                return found
            self.assertIsNone(proc.poll(), self.output())
            time.sleep(0.05)
        self.fail("no %r in:\n%s" % (pattern, self.output()))

    def ctl(self, *args):
        return subprocess.run([h.CTL, *args], env=self.env, check=True, capture_output=True,
                              timeout=30).stdout.decode()

    def test_the_run_command_serves_the_port_it_was_given_and_the_readme_settings_apply(self):
        port = h.free_port()
        with open(self.output_path, "wb") as out:
            proc = subprocess.Popen([SCRIPT, "--port", str(port), "--no-install"], env=self.env,
                                    cwd=self.dir.name, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        self.wait_for(r"^aircaster: listening on port %d$" % port, proc)
        # "listening" comes only once the port is bound: the page is there at once.
        with urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=10) as reply:
            self.assertEqual(reply.status, 200)
            self.assertIn(b"Aircaster", reply.read())
        logs = self.wait_for(r"^aircaster: log files in (.*)$", proc).group(1)
        self.assertEqual(logs, os.path.join(self.env["HOME"], ".local", "share", "Quillmere",
                                            "Aircaster", "Logs"))
        day_files = [n for n in os.listdir(logs) if n.endswith(" Aircaster Log.txt")]
        self.assertEqual(len(day_files), 1, day_files)
        with open(os.path.join(logs, day_files[0]), "rb") as f:
            self.assertIn(b" Starting web server\r\n", f.read())
        # The README's way to change a setting of this service, then to apply it.
        self.assertEqual(self.ctl("get", "WebAccess", "ServerPort").strip(), str(port))
        moved = h.free_port()
        self.ctl("set", "WebAccess", "ServerPort", str(moved))
        self.ctl("restart")
        self.wait_for(r"^aircaster: listening on port %d$" % moved, proc)
        with urllib.request.urlopen("http://127.0.0.1:%d/" % moved, timeout=10) as reply:
            self.assertEqual(reply.status, 200)
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=20), 0)

    def test_a_port_that_is_not_a_number_is_refused_before_anything_runs(self):
        for args in (["--port", "eighty"], ["--port", "70000"], ["--port"], ["--verbose"]):
            with self.subTest(args=args):
                done = subprocess.run([SCRIPT, *args], env=self.env, capture_output=True,
                                      timeout=30)
                self.assertEqual(done.returncode, 2)
                self.assertFalse(os.path.exists(self.env["AIRCASTER_ROOT"]))


if __name__ == "__main__":
    unittest.main()
