"""The roles of the aircaster program at its start: the arguments and the last four bytes of
the program file decide."""
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

import aircaster_harness as h


@unittest.skipUnless(os.access(h.AIRCASTER, os.X_OK), "aircaster is not built")
class StartupRolesTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="aircaster-roles-")
        self.addCleanup(self.dir.cleanup)
        self.env = dict(os.environ, AIRCASTER_ROOT=os.path.join(self.dir.name, "machine"),
                        HOME=os.path.join(self.dir.name, "home"))
        # No display: a desktop start says so and ends.
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            self.env.pop(name, None)

    def run_program(self, program, *args, limit=20):
        t = time.monotonic()
        done = subprocess.run([program, *args], env=self.env, capture_output=True, text=True,
                              timeout=limit, stdin=subprocess.DEVNULL)
        return done, time.monotonic() - t

    def copy(self, name, trailer=b""):
        path = os.path.join(self.dir.name, name)
        shutil.copy(h.AIRCASTER, path)
        with open(path, "ab") as f:
            f.write(trailer)
        return path

    def test_ordinary_starts_are_desktop_starts(self):
        subprocess.run([h.CTL, "set", "Service", "Enabled", "0"], env=self.env, check=True)
        # Not a service start: the case and a leading blank count. "-logon" does not wait for
        # a service that is not meant to start at boot.
        for args in ([], ["-Service"], [" -service"], ["-logon"], ["-install"], ["-u"]):
            with self.subTest(args=args):
                done, took = self.run_program(h.AIRCASTER, *args)
                self.assertEqual(done.returncode, 2)
                self.assertIn("no display to show the window on", done.stderr)
                self.assertLess(took, 5)
        # With the service meant to start at boot, "-logon" followed by anything still does not.
        subprocess.run([h.CTL, "set", "Service", "Enabled", "1"], env=self.env, check=True)
        done, took = self.run_program(h.AIRCASTER, "-logon", "again")
        self.assertLess(took, 5)

    def test_help_and_version_print_without_a_display(self):
        cases = [
            (h.AIRCASTER, ["--help"], "usage: aircaster [-service | -logon | --help | --version]\n"),
            (h.AIRCASTER, ["--version"], "Aircaster v 1.01\n"),
            # Whatever the file is, and whatever follows.
            (self.copy("setup"), ["--version", "-service"], "Aircaster v 1.01\n"),
        ]
        for program, args, begins in cases:
            with self.subTest(args=args):
                done, _ = self.run_program(program, *args)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertTrue(done.stdout.startswith(begins), done.stdout)
        usage, _ = self.run_program(h.AIRCASTER, "--help")
        for word in ("-service", "-logon", "aircasterctl"):
            self.assertIn(word, usage.stdout)

    def test_the_file_name_and_the_trailer_choose_the_package_roles(self):
        done, _ = self.run_program(self.copy("aircaster-setup"))
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr, "Install Error: Installation file corrupt.\n\nA checksum "
                         "error was detected in your install file, please redownload file and "
                         "install again.\n")
        cases = [
            # The installer needs a display, or LQUIET for none.
            ("package-named-freely", struct.pack("<I", 0x0F0FF0F0),
             "no display to show the installer on"),
            ("setup", struct.pack("<I", 0x0F0FF0F0),
             "no display to show the installer on"),  # the magic decides
        ]
        for name, trailer, says in cases:
            with self.subTest(name=name):
                done, _ = self.run_program(self.copy(name, trailer))
                self.assertIn(says, done.stderr)
        # The uninstaller runs as a copy in the private temporary folder, which asks first:
        # with no terminal and no LQUIET it removes nothing.
        done, _ = self.run_program(self.copy("uninst", struct.pack("<I", 0xF0F00F0F)))
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("Uninstall Aircaster: no terminal to ask on", done.stderr)
        copy = os.path.join(self.env["HOME"], ".cache", "aircaster", "tmp", "uninst")
        with open(copy, "rb") as f:
            self.assertEqual(f.read()[-4:], struct.pack("<I", 0xF0F00F0F))


if __name__ == "__main__":
    unittest.main()
