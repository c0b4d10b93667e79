"""A member of the service's group cannot make root write, create or re-share a file through a
link it plants: not through the settings hive, its temporary files or its lock, and not
through a shared data folder replaced by a link before `service install` runs again. Every
refused step says why. Runs as root only; elsewhere it skips with a notice."""
import grp
import os
import shutil
import stat
import unittest

import aircaster_harness as h
import security_users

GROUP = security_users.MachineTestCase.GROUP


class PlantedLinkTest(security_users.MachineTestCase):
    def setUp(self):
        self.set_up_machine("aircaster-sec-files-")
        # Root's own files, which no step may change: a file and a folder only root may open.
        self.decoy = os.path.join(self.dir.name, "decoy")
        with open(self.decoy, "w") as f:
            f.write("root only\n")
        os.chmod(self.decoy, 0o600)
        self.secret = os.path.join(self.dir.name, "secret")
        os.mkdir(self.secret, 0o700)
        with open(os.path.join(self.secret, "key"), "w") as f:
            f.write("key\n")
        os.chmod(os.path.join(self.secret, "key"), 0o600)
        self.hive = os.path.join(self.etc, "machine.reg")
        self.quillmere = os.path.join(self.root, "var", "lib", "Quillmere")
        self.data = os.path.join(self.quillmere, "Aircaster")
        # A system-service installation: the hive, its folder and the data folder the group's.
        folder = os.path.join(self.dir.name, "programs")
        os.makedirs(folder)
        shutil.copy(h.AIRCASTER, folder)
        self.program = os.path.join(folder, os.path.basename(h.AIRCASTER))
        self.ctl("set", "Settings", "BroadBandKBPS", "32")
        installed = self.ctl("service", "install", self.program, check=False)
        self.addCleanup(self.ctl, "service", "remove", check=False)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        gid = grp.getgrnam(GROUP).gr_gid
        for path in (self.etc, self.hive, self.data):
            st = os.stat(path)
            self.assertEqual(st.st_gid, gid, path)
            self.assertTrue(st.st_mode & stat.S_IWGRP, path)

    def as_member(self, script, *args):
        done = self.member.run(["sh", "-c", script, "-", *args], timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)

    def assert_root_files_untouched(self):
        for path, mode in ((self.decoy, 0o600), (self.secret, 0o700),
                           (os.path.join(self.secret, "key"), 0o600)):
            st = os.lstat(path)
            self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)), (0, 0, mode), path)
        with open(self.decoy) as f:
            self.assertEqual(f.read(), "root only\n")
        self.assertFalse(os.path.exists(os.path.join(self.dir.name, "made-by-lock")))

    def test_roots_settings_writes_never_go_through_a_members_link(self):
        # The member adds a line, then plants links at every temporary name root's next
        # processes would once have used (PID.TID of a one-thread program).
        self.as_member('printf \'"Planted"="1"\\n\' >> "$1"', self.hive)
        with open("/proc/sys/kernel/ns_last_pid") as f:
            last = int(f.read())
        self.as_member('i=$2; while [ $i -lt $3 ]; do ln -s "$1" "$4.tmp.$i.$i"; i=$((i+1)); done',
                       self.decoy, str(last), str(last + 400), self.hive)
        done = self.ctl("set", "Settings", "BroadBandKBPS", "56")
        self.assertEqual(self.ctl("get", "Settings", "BroadBandKBPS").stdout.strip(), "56")
        self.assertFalse(os.path.islink(self.hive))
        self.assert_root_files_untouched()

        # The lock a link: root's write is refused, with the reason, and nothing is made.
        lock = self.hive + ".lock"
        self.as_member('rm -f "$1" && ln -s "$2" "$1"', lock,
                       os.path.join(self.dir.name, "made-by-lock"))
        done = self.ctl("set", "Settings", "BroadBandKBPS", "64", check=False)
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("lock file %s that is a symbolic link" % lock, done.stderr)
        self.as_member('rm -f "$1"', lock)

        # The hive itself a link to root's file: neither read through nor rewritten.
        self.as_member('mv "$1" "$1.old" && ln -s "$2" "$1"', self.hive, self.decoy)
        done = self.ctl("set", "Settings", "BroadBandKBPS", "64", check=False)
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("%s is a symbolic link" % self.hive, done.stderr)
        self.assertTrue(os.path.islink(self.hive))
        self.assert_root_files_untouched()

    def test_install_again_refuses_a_data_folder_that_a_member_made_a_link(self):
        self.as_member('mv "$1" "$1.old" && ln -s "$2" "$1"', self.data, self.secret)
        again = self.ctl("service", "install", self.program, check=False)
        self.assertNotEqual(again.returncode, 0, again.stdout)
        self.assertIn("%s is a symbolic link" % self.data, again.stderr)
        self.assert_root_files_untouched()

        # A link planted inside the real folder is left alone by the walk too.
        self.as_member('rm "$1" && mv "$1.old" "$1" && ln -s "$2" "$1/High" && ln -s "$3" "$1/x"',
                       self.data, self.secret, self.decoy)
        again = self.ctl("service", "install", self.program, check=False)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assert_root_files_untouched()


if __name__ == "__main__":
    unittest.main()
