"""The service under the built-in supervisor, end to end: `aircasterctl service` installs and
starts it (as its own account when run as root), `aircasterctl log` and raw clients attach to
its local socket, `aircasterctl restart` applies settings over it."""
import grp
import os
import pwd
import re
import shutil
import select
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

import aircaster_harness as h

IS_ROOT = os.geteuid() == 0
HEADER = struct.Struct("<HHIII")
MAGIC = 0x1234


class Supervised:
    """The harness's world (machine root, home, devices, settings), with the service started
    by the built-in supervisor instead of in the foreground."""

    def __init__(self, test, **kwargs):
        self.world = h.Service(test, **kwargs)
        # The service account must reach its settings, its devices and its programs.
        os.chmod(self.world.dir.name, 0o755)
        self.runtime = os.path.join(self.world.root, "run", "aircaster")
        self.socket_path = os.path.join(self.runtime, "Aircaster Service")
        test.addCleanup(self.cleanup)

    def ctl(self, *args, check=True, timeout=60):
        return subprocess.run([h.CTL, *[str(a) for a in args]], env=self.world.env, check=check,
                              capture_output=True, text=True, timeout=timeout)

    def install_programs(self):
        """The programs copied where the service account reaches them, as into /opt on a real
        machine (the build folder may be in a home closed to it); the service's encoder and
        sound devices point at the copies. The copy of aircaster."""
        folder = os.path.join(self.world.dir.name, "programs")
        os.makedirs(folder, exist_ok=True)
        for program in (h.AIRCASTER, h.CTL, h.MP3ENC, h.CAPTURE_PLUGIN):
            shutil.copy(program, folder)
        self.ctl_copy = os.path.join(folder, os.path.basename(h.CTL))
        self.world.ctl("component", "mp3el", os.path.join(folder, os.path.basename(h.MP3ENC)))
        with open(self.world.alsa_config) as f:
            config = f.read()
        with open(self.world.alsa_config, "w") as f:
            f.write(config.replace(h.CAPTURE_PLUGIN,
                                   os.path.join(folder, os.path.basename(h.CAPTURE_PLUGIN))))
        return os.path.join(folder, os.path.basename(h.AIRCASTER))

    def install(self):
        self.program = self.install_programs()
        self.ctl("service", "install", self.program)

    def install_and_start(self):
        self.install()
        out = self.ctl("service", "start").stdout
        assert "state: running" in out, out
        self.world.wait_for_port_only = True
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.world.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise AssertionError("the service does not listen")

    def pid(self):
        with open(os.path.join(self.runtime, "service", "AircasterService.pid")) as f:
            return int(f.read().strip())

    def cleanup(self):
        try:
            self.ctl("service", "stop", check=False, timeout=30)
        except subprocess.TimeoutExpired:
            pass
        try:
            os.kill(self.pid(), 9)
        except (OSError, ValueError):
            pass


class LogFollower:
    """`aircasterctl log` with its printed lines collected as they come."""

    def __init__(self, service, test=None):
        self.proc = subprocess.Popen([h.CTL, "log"], env=service.world.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def messages(self):
        with self.lock:
            return [l[9:] for l in self.lines]

    def wait_for(self, message, count=1, limit=15.0):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if self.messages().count(message) >= count:
                return
            time.sleep(0.02)
        raise AssertionError("no %d x %r in %r" % (count, message, self.messages()[-20:]))

    def wait_for_count(self, count, limit=30.0):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and len(self.messages()) < count:
            time.sleep(0.02)
        return len(self.messages())

    def end(self, limit=10.0):
        """Waits for the command to end by itself; its exit code and standard error."""
        code = self.proc.wait(timeout=limit)
        self.thread.join(5)
        err = self.proc.stderr.read()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return code, err

    def interrupt(self):
        if self.proc.poll() is None:
            self.proc.send_signal(2)
        return self.end()


class RawClient:
    """A desktop of our own making on the socket: sends headers, reads messages."""

    def __init__(self, path, receive_buffer=None):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.connect(path)
        self.sock.settimeout(5)

    def send(self, typ, value=0, length=0, extra=0, magic=MAGIC):
        self.sock.sendall(HEADER.pack(magic, typ, value, length, extra))

    def message(self):
        head = h.recv_exact(self.sock, 16)
        if len(head) < 16:
            return None
        fields = HEADER.unpack(head)
        payload = h.recv_exact(self.sock, fields[3]) if fields[1] in (17, 19) else b""
        return fields, payload

    def wait_for_hangup(self, limit=10.0):
        """True when the service closes its end within `limit`, seen without reading a byte
        (reading would make a stalled desktop a reading one)."""
        poller = select.poll()
        poller.register(self.sock, select.POLLRDHUP)
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            left = max(0.0, deadline - time.monotonic())
            if any(ev & (select.POLLRDHUP | select.POLLHUP) for _, ev in poller.poll(left * 1000)):
                return True
        return False

    def until_end(self, limit=5.0):
        """True when the service closes the connection within `limit` (data is skipped)."""
        self.sock.settimeout(limit)
        try:
            while self.sock.recv(65536):
                pass
            return True
        except (socket.timeout, OSError):
            return False

    def close(self):
        self.sock.close()


def flood(port, requests):
    """Requests that each log two lines; the longest a request took, in seconds."""
    longest = 0.0
    for _ in range(requests):
        t = time.monotonic()
        h.raw_request(port, "GET /aircaster.mp3?src=9 HTTP/1.0\r\n\r\n", 5)
        longest = max(longest, time.monotonic() - t)
    return longest


@h.needs_programs()
class SupervisedServiceTest(unittest.TestCase):

    def test_followers_see_the_start_the_listeners_and_a_restart_that_keeps_them(self):
        service = Supervised(self, settings=[("Live", "Device1", 1)])
        service.install_and_start()
        status = service.ctl("service", "status").stdout
        self.assertIn("manager: built-in supervisor", status)
        self.assertIn("start: with the system", status)
        self.assertIn("state: running", status)

        first, second = LogFollower(service), LogFollower(service)
        for follower in (first, second):
            follower.wait_for("Starting audio input")
            follower.wait_for("Starting web server")
        reader = h.StreamReader(service.world.port, "/aircaster.mp3?src=1&kbps=24")
        self.assertTrue(reader.wait_for_bytes(4000))
        for follower in (first, second):
            follower.wait_for("Streaming Aircaster Live 1 (24 kpbs)")

        # A new bitrate with the same port: the web server stays, and the listener of the
        # ring whose format changed is ended so that its player reconnects to the new one.
        service.world.set("Settings", "DialUpKBPS", 32)
        restart = service.ctl("restart")
        self.assertEqual(restart.returncode, 0)
        self.assertIn("Restarting web server", restart.stdout)
        before = reader.size()
        for follower in (first, second):
            follower.wait_for("Restarting audio input")
            self.assertIn("Restarting web server", follower.messages())
            self.assertNotIn("Restarting server", follower.messages())
        self.assertTrue(reader.closed.wait(30), "the listener of the old format stayed on")
        self.assertGreaterEqual(reader.size(), before)
        first.wait_for("Streaming Aircaster Live 1 stopped")
        again = h.StreamReader(service.world.port, "/aircaster.mp3?src=1&kbps=24")
        self.assertTrue(again.wait_for_bytes(6000), "no sound after the restart")
        self.assertEqual({f[0] for f in h.mp3_frames(again.body())[-20:]}, {32})
        again.close()

        # The stop breaks the link; each follower tries once more, finds nothing, and ends.
        self.assertIn("state: stopped", service.ctl("service", "stop").stdout)
        for follower in (first, second):
            code, err = follower.end()
            self.assertEqual(code, 1)
            self.assertIn("the service has gone away", err)
        self.assertEqual(first.lines, second.lines)
        self.assertFalse(os.path.exists(service.socket_path))
        self.assertIn("state: stopped", service.ctl("service", "status").stdout)
        gone = service.ctl("restart", check=False)
        self.assertEqual(gone.returncode, 1)
        self.assertIn("no service is running", gone.stderr)

    def test_bytes_on_the_socket_and_a_wrong_magic_ends_only_that_connection(self):
        service = Supervised(self, sources=0)
        service.install_and_start()
        follower = LogFollower(service)
        follower.wait_for("Starting web server")
        raw = RawClient(service.socket_path)
        raw.send(3, extra=5)  # the lines from before it attached, then a reply
        seen = []
        while True:
            (magic, typ, value, length, extra), payload = raw.message()
            if typ == 18:
                self.assertEqual((magic, length, extra), (MAGIC, 0, 5))
                break
            seen.append(((magic, typ, value, length, extra), payload))
        # The reply counts the history's lines, which come straight before it.
        self.assertTrue(1 <= value <= len(seen), (value, len(seen)))
        web = [s for s in seen[len(seen) - value:] if s[1].endswith(b"\0Starting web server\0")]
        self.assertEqual(len(web), 1)
        self.assertEqual(web[0][0], (0x1234, 19, 0, 29, 9))
        self.assertRegex(web[0][1], rb"^\d\d:\d\d:\d\d\0Starting web server\0$")

        raw.send(2, magic=0x4321)
        self.assertTrue(raw.until_end())
        raw.close()
        # One service per machine: a second one started by hand leaves it alone.
        second = subprocess.run([h.AIRCASTER, "-service"], env=service.world.env,
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(second.returncode, 1)
        self.assertIn("another service process is running", second.stderr)
        flood(service.world.port, 1)
        follower.wait_for("Error with streaming request")
        self.assertIsNone(follower.proc.poll())
        follower.interrupt()

    def test_a_desktop_that_stops_reading_is_dropped_and_the_others_lose_nothing(self):
        service = Supervised(self, sources=0)
        service.install_and_start()
        follower = LogFollower(service)
        follower.wait_for("Starting web server")
        stalled = RawClient(service.socket_path, receive_buffer=4096)
        baseline = len(follower.messages())
        requests = 1500
        longest = flood(service.world.port, requests)
        # Every request logs two lines, and every one reached the follower.
        self.assertEqual(follower.wait_for_count(baseline + 2 * requests), baseline + 2 * requests)
        # No request waited for the desktop that stopped reading (one write to it may take a
        # second): the service never writes to it on the logging thread.
        self.assertLess(longest, 0.9)
        # Its buffers filled early in the flood; a second later it was dropped.
        self.assertTrue(stalled.wait_for_hangup(10))
        self.assertTrue(stalled.until_end(5))
        stalled.close()
        follower.interrupt()

    def test_start_up_choices_and_start_types(self):
        service = Supervised(self, sources=0)
        wants = os.path.join(service.world.root, "etc", "systemd", "system",
                             "multi-user.target.wants", "AircasterService.service")
        machine_entry = os.path.join(service.world.root, "etc", "xdg", "autostart",
                                     "AircasterRun.desktop")
        user_entry = os.path.join(service.world.home, ".config", "autostart", "AircasterRun.desktop")
        out = service.ctl("startup").stdout
        self.assertIn("* 4 Run as Service. Do not show to users.", out)  # nothing written yet
        service.install()
        self.assertTrue(os.path.islink(wants))
        cases = [
            # choice, service starts with the system, machine-wide entry, user's entry
            ("2", True, True, False),
            ("1", False, False, True),
            ("3", True, False, True),
            ("off", False, False, False),
            ("0", False, True, False),
        ]
        for choice, with_system, machine, user in cases:
            with self.subTest(choice=choice):
                out = service.ctl("startup", choice).stdout
                marked = [l for l in out.splitlines() if l.startswith("*")]
                self.assertEqual(len(marked), 1)
                self.assertIn(" %s " % choice if choice != "off" else " off ", marked[0] + " ")
                self.assertEqual(os.path.islink(wants), with_system)
                self.assertEqual(os.path.exists(machine_entry), machine)
                self.assertEqual(os.path.exists(user_entry), user)
        with open(machine_entry) as f:
            self.assertIn('Exec="%s" -logon' % os.path.realpath(h.AIRCASTER), f.read())
        service.ctl("service", "enable")
        self.assertTrue(os.path.islink(wants))
        service.ctl("service", "remove")
        self.assertIn("installed: no", service.ctl("service", "status").stdout)


@h.needs_programs()
@unittest.skipUnless(IS_ROOT, "the service account needs root")
class ServiceAccountTest(unittest.TestCase):

    def test_the_service_runs_as_its_account_and_the_owners_group_shares_its_folders(self):
        low_port = None
        for port in range(900, 1024):
            with socket.socket() as s:
                try:
                    s.bind(("127.0.0.1", port))
                    low_port = port
                    break
                except OSError:
                    continue
        service = Supervised(self, sources=0, settings=[("WebAccess", "ServerPort", low_port)])
        service.world.port = low_port
        service.install_and_start()
        account = pwd.getpwnam("aircaster")
        group = grp.getgrnam("aircaster")
        self.assertIn("audio", [g.gr_name for g in grp.getgrall() if "aircaster" in g.gr_mem])
        with open("/proc/%d/status" % service.pid()) as f:
            status = f.read()
        self.assertRegex(status, r"Uid:\t%d\t%d" % (account.pw_uid, account.pw_uid))
        effective = int(re.search(r"CapEff:\t([0-9a-f]+)", status).group(1), 16)
        self.assertEqual(effective, 1 << 10)  # CAP_NET_BIND_SERVICE and nothing else
        # ... so the port below 1024 is bound by the account, not by root.
        socket.create_connection(("127.0.0.1", low_port), timeout=2).close()

        unit = os.path.join(service.world.root, "etc", "systemd", "system",
                            "AircasterService.service")
        with open(unit) as f:
            text = f.read()
        self.assertIn("User=aircaster\n", text)
        self.assertIn("AmbientCapabilities=CAP_NET_BIND_SERVICE\n", text)

        root = service.world.root
        shared = {
            os.path.join(root, "etc", "aircaster"): 0o2775,
            os.path.join(root, "etc", "aircaster", "machine.reg"): 0o664,
            os.path.join(root, "var", "lib", "Quillmere", "Aircaster"): 0o2775,
            service.runtime: 0o2775,
            service.socket_path: 0o660,
        }
        for path, mode in shared.items():
            st = os.stat(path)
            self.assertEqual(st.st_gid, group.gr_gid, path)
            self.assertEqual(st.st_mode & 0o7777, mode, path)

        # An owner: any user in the group. nobody without it is refused at the socket.
        probe = ("import socket,struct,sys\n"
                 "s=socket.socket(socket.AF_UNIX)\n"
                 "try: s.connect(sys.argv[1])\n"
                 "except PermissionError: sys.exit(7)\n"
                 "s.sendall(struct.pack('<HHIII',0x1234,2,0,0,42))\n"
                 "s.settimeout(5)\n"
                 "sys.exit(0 if struct.unpack('<HHIII',s.recv(16))[4]==42 else 1)\n")
        # The system's interpreter: the one running this test may live in root's home.
        python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
        nobody = dict(user=65534, group=65534, extra_groups=[], env=service.world.env)
        stranger = subprocess.run([python, "-c", probe, service.socket_path], **nobody)
        self.assertEqual(stranger.returncode, 7)
        nobody["extra_groups"] = [group.gr_gid]
        owner = subprocess.run([python, "-c", probe, service.socket_path], **nobody)
        self.assertEqual(owner.returncode, 0)
        # The owner changes a setting and adds a file to the shared data folder without root.
        changed = subprocess.run([service.ctl_copy, "set", "Live", "Name1", "Owner's Show"],
                                 capture_output=True, **nobody)
        self.assertEqual(changed.returncode, 0, changed.stderr)
        self.assertEqual(service.world.ctl("get", "Live", "Name1").strip(), "Owner's Show")
        made = subprocess.run(["touch", os.path.join(root, "var", "lib", "Quillmere", "Aircaster",
                                                     "owner-file")], **nobody)
        self.assertEqual(made.returncode, 0)
        # Stopping the service is root's: an owner is told so at once, and it goes on.
        stop = subprocess.run([service.ctl_copy, "service", "stop"], capture_output=True,
                              text=True, timeout=5, **nobody)
        self.assertEqual(stop.returncode, 1)
        self.assertIn("cannot stop the service: the service manager refused (run as root)",
                      stop.stderr)
        self.assertIn("state: running", service.ctl("service", "status").stdout)


if __name__ == "__main__":
    unittest.main()
