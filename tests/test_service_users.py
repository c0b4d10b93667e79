"""The installed service as a member of its group and as an outsider would meet it (root only:
real users through setpriv). A member cannot make root's `service stop` signal a process of its
choosing, nor fill the service with desktops; an outsider is told which permission it lacks."""
import os
import socket
import struct
import subprocess
import time
import unittest

import aircaster_harness as h
import security_users
from test_service import Supervised

HEADER = struct.Struct("<HHIII")
MAX_CLIENTS = 64
PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else "python3"


def alive(pid):
    """Whether `pid` runs (a zombie does not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def boot_ms():
    return int(time.clock_gettime(time.CLOCK_BOOTTIME) * 1000)


@h.needs_programs()
class ServiceAsUsersTest(unittest.TestCase):

    def setUp(self):
        security_users.require_root(self)
        users = security_users.member_and_outsider()
        self.member, self.outsider = users.__enter__()
        self.addCleanup(users.__exit__, None, None, None)
        # A process of root's that nobody may signal: it must outlive every step.
        self.decoy = subprocess.Popen(["sleep", "600"])
        self.addCleanup(self.decoy.wait)
        self.addCleanup(self.decoy.kill)

    def started(self):
        service = Supervised(self, sources=0)
        service.install_and_start()
        return service

    def as_user(self, user, argv, service, **kw):
        return user.run([str(a) for a in argv], env=service.world.env, timeout=60, **kw)

    def test_a_stop_as_root_signals_only_the_live_service(self):
        service = self.started()
        runtime = service.runtime
        record = os.path.join(runtime, "service")
        st = os.lstat(record)
        self.assertEqual((st.st_uid, st.st_mode & 0o7777),
                         (__import__("pwd").getpwnam("aircaster").pw_uid, 0o755))
        real = service.pid()

        # The member cannot write the record ...
        wrote = self.as_user(self.member, ["sh", "-c", 'echo %d > "$1"' % self.decoy.pid, "sh",
                                           os.path.join(record, "AircasterService.pid")], service)
        self.assertNotEqual(wrote.returncode, 0)
        self.assertIn("Permission denied", wrote.stderr)
        # ... so it plants the decoy where the record used to be, and moves the record folder
        # aside (the runtime folder is the group's) for one of its own naming the decoy.
        plant = ('import os, sys\n'
                 'runtime, pid = sys.argv[1], sys.argv[2]\n'
                 'with open(os.path.join(runtime, "AircasterService.pid"), "w") as f: f.write(pid)\n'
                 'os.rename(os.path.join(runtime, "service"), os.path.join(runtime, "moved"))\n'
                 'os.mkdir(os.path.join(runtime, "service"))\n'
                 'with open(os.path.join(runtime, "service", "AircasterService.pid"), "w") as f:\n'
                 '    f.write(pid + "\\n")\n')
        planted = self.as_user(self.member, [PYTHON, "-c", plant, runtime, self.decoy.pid],
                               service)
        self.assertEqual(planted.returncode, 0, planted.stderr)

        # Root stops the service it finds listening, as its own user running its program.
        stop = service.ctl("service", "stop", check=False)
        self.assertEqual(stop.returncode, 0, stop.stderr)
        self.assertIn("state: stopped", stop.stdout)
        self.assertTrue(alive(self.decoy.pid), "the planted process was signalled")
        self.assertFalse(alive(real))

        # A record of the member's folder that names the decoy, with a lock a member's process
        # holds: it is not believed, nothing is signalled, and a start says why.
        holder = self.member.popen(
            [PYTHON, "-c",
             'import fcntl, os, struct, sys, time\n'
             'folder, pid, now = sys.argv[1], sys.argv[2], sys.argv[3]\n'
             'with open(os.path.join(folder, "AircasterService.status"), "w") as f:\n'
             '    f.write("state=running\\npid=%s\\ntime=%s\\n" % (pid, now))\n'
             'fd = os.open(os.path.join(folder, "AircasterService.pid"), os.O_RDWR)\n'
             'fcntl.fcntl(fd, 37, struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 0, 0))\n'
             'print("locked", flush=True)\n'
             'time.sleep(600)\n',
             record, str(self.decoy.pid), str(boot_ms())],
            env=service.world.env, stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline().strip(), "locked")
        self.assertIn("state: stopped", service.ctl("service", "status").stdout)
        stop = service.ctl("service", "stop", check=False)
        self.assertIn("state: stopped", stop.stdout)
        self.assertTrue(alive(self.decoy.pid))
        self.assertTrue(alive(holder.pid))
        # A start refuses the member's folder instead of trusting it.
        start = service.ctl("service", "start", check=False)
        self.assertEqual(start.returncode, 1)
        self.assertIn("belongs to user %d, not to the service's" % self.member.uid, start.stderr)

    def test_the_socket_admits_members_only_and_at_most_64_of_them(self):
        service = self.started()
        probe = ('import socket, struct, sys, time\n'
                 'socks = []\n'
                 'for i in range(int(sys.argv[2])):\n'
                 '    s = socket.socket(socket.AF_UNIX)\n'
                 '    try: s.connect(sys.argv[1])\n'
                 '    except PermissionError: print("denied"); sys.exit(0)\n'
                 '    socks.append(s)\n'
                 'time.sleep(1)\n'
                 'ended = 0\n'
                 'for s in socks:\n'
                 '    s.settimeout(0.2)\n'
                 '    try:\n'
                 '        while s.recv(65536): pass\n'
                 '        ended += 1\n'
                 '    except socket.timeout: pass\n'
                 '    except OSError: ended += 1\n'
                 'print("held %d ended %d" % (len(socks) - ended, ended))\n')
        outsider = self.as_user(self.outsider, [PYTHON, "-c", probe, service.socket_path, 1],
                                service)
        self.assertEqual(outsider.stdout.strip(), "denied", outsider.stderr)
        member = self.as_user(self.member, [PYTHON, "-c", probe, service.socket_path, 200],
                              service)
        self.assertEqual(member.returncode, 0, member.stderr)
        held, ended = [int(w) for w in member.stdout.split()[1::2]]
        self.assertEqual((held, ended), (MAX_CLIENTS, 200 - MAX_CLIENTS))
        # Once they are gone, a desktop attaches again.
        self.assertEqual(service.ctl("restart").returncode, 0)

    def test_an_outsider_is_told_the_permission_it_lacks(self):
        service = self.started()
        for command in (["restart"], ["log"]):
            with self.subTest(command=command):
                done = self.as_user(self.outsider, [service.ctl_copy, *command], service)
                self.assertEqual(done.returncode, 1)
                self.assertNotIn("no service is running", done.stderr)
                self.assertIn("permission denied", done.stderr)
                self.assertIn("members of group aircaster", done.stderr)
                self.assertIn(service.socket_path, done.stderr)
        # A member is let in.
        done = self.as_user(self.member, [service.ctl_copy, "restart"], service)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_start_the_account_cannot_make_prints_why(self):
        service = Supervised(self, sources=0)
        service.install()
        # The service account cannot reach its settings root any more.
        os.chmod(service.world.dir.name, 0o700)
        start = service.ctl("service", "start", check=False)
        self.assertEqual(start.returncode, 1)
        self.assertIn("state: stopped", start.stdout)
        self.assertIn("the last lines of %s" % os.path.join(
            service.world.root, "var", "log", "aircaster", "service.log"), start.stderr)
        self.assertRegex(start.stderr, r"ended with (exit status [1-9]\d*|signal \d+)")


if __name__ == "__main__":
    unittest.main()
