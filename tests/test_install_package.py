"""The self-installing package (build/aircaster-1.01-setup): what a quiet installation writes,
and how a damaged package, a file in use, an unwritable folder, a user who is not root and
links planted at the targets stop it without changing what is there."""
import fcntl
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

import aircaster_harness as h

PACKAGE = os.path.join(h.BUILD, "aircaster-1.01-setup")
SOURCE = os.environ.get("AIRCASTER_SOURCE_DIR",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
HELP = ["hlp.css", "hlpfoot.js", "hlphead.js", "index.html", "introduction.html",
        "installation.html", "general.html", "live.html", "recordings.html", "other.html",
        "source.html", "routing.html"]
# The package's files in its order, and where the build keeps each one's bytes.
FILES = ([(name, os.path.join(h.BUILD, "package", name)) for name in
          ("aircaster", "aircasterctl", "aircaster-component-setup", "aircaster-desktop.so",
           "lib/pnen3260.so")] +
         [("help/" + page, os.path.join(SOURCE, "resources", "help", page)) for page in HELP])
TRAILER = (len(FILES) + 2) * 4
CORRUPT = ("Install Error: Installation file corrupt.\n\nA checksum error was detected in your "
           "install file, please redownload file and install again.")
ADMINISTRATOR = ("Install Error: To install software you must be logged on as this computer's "
                 "Administrator.")
NOBODY = 65534
# The sharing locks of our own programs: open-file-description locks on bytes far beyond any
# file's end; the first is held by every opener that reads.
HAS_READ = 0x7FFFFFFF00000000
F_OFD_SETLK = getattr(fcntl, "F_OFD_SETLK", 37)


def files_under(folder):
    found = []
    for top, _, names in os.walk(folder):
        found += [os.path.relpath(os.path.join(top, n), folder) for n in names]
    return sorted(found)


def read(path):
    with open(path, "rb") as f:
        return f.read()


@unittest.skipUnless(os.access(PACKAGE, os.X_OK), "the install package is not built")
class InstallPackageTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="aircaster-install-")
        self.addCleanup(self.dir.cleanup)
        os.chmod(self.dir.name, 0o755)
        self.root = os.path.join(self.dir.name, "machine")
        self.home = os.path.join(self.dir.name, "home")
        os.makedirs(self.root)
        os.makedirs(self.home)
        self.folder = os.path.join(self.root, "opt", "Quillmere", "Aircaster")

    def env(self, display):
        env = dict(os.environ, AIRCASTER_ROOT=self.root, HOME=self.home, LQUIET="1")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR",
                     "XDG_CACHE_HOME", "SUDO_USER", "PKEXEC_UID"):
            env.pop(name, None)
        if display:
            env["QT_QPA_PLATFORM"] = "offscreen"
        return env

    def package(self, name="aircaster-1.01-setup", change=None):
        """A copy of the package, changed by `change(bytearray)`."""
        data = bytearray(read(PACKAGE))
        if change:
            change(data)
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o755)
        return path

    def install(self, package, display=False, user=None):
        argv = [package]
        if user is not None:
            argv = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups",
                    "--"] + argv
        done = subprocess.run(argv, env=self.env(display), capture_output=True, timeout=120)
        # Decoded as they are: the messages keep their "\r\n".
        done.stderr = done.stderr.decode("utf-8", "replace")
        return done

    def require_root(self):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            print("\nNOTICE: %s skipped: needs root and setpriv" % self.id(), file=sys.stderr,
                  flush=True)
            self.skipTest("needs root and setpriv")

    def assert_nothing_installed(self, done):
        self.assertEqual(files_under(self.root) if os.path.isdir(self.folder) else [], [],
                         done.stderr)

    def test_a_quiet_install_writes_every_file_of_the_list(self):
        for display in (False, True):
            with self.subTest(display=display):
                shutil.rmtree(self.root)
                os.makedirs(self.root)
                done = self.install(self.package(), display)
                self.assertEqual(done.returncode, 0, done.stderr)
                # Line 0, then each file's name as it is copied, in the package's order.
                lines = [l for l in done.stderr.splitlines() if l.startswith("aircaster: ")]
                self.assertEqual(lines[:len(FILES) + 1], ["aircaster: Installing Aircaster"] +
                                 ["aircaster: " + name for name, _ in FILES])
                for name, source in FILES:
                    path = os.path.join(self.folder, name)
                    info = os.lstat(path)
                    self.assertTrue(stat.S_ISREG(info.st_mode), name)
                    # The program ends in the installed program's four zero bytes.
                    tail = b"\0\0\0\0" if name == "aircaster" else b""
                    self.assertEqual(read(path), read(source) + tail, name)
                    self.assertEqual(stat.S_IMODE(info.st_mode),
                                     0o644 if name.startswith("help/") else 0o755, name)
                for sub in ("", "help", "lib"):
                    info = os.lstat(os.path.join(self.folder, sub))
                    self.assertEqual((info.st_uid, stat.S_IMODE(info.st_mode)),
                                     (os.geteuid(), 0o755), sub)
                # No temporary name is left beside the files, and the desktop module that the
                # wizard ran from is gone from the private temporary folder.
                self.assertEqual(
                    [f for f in files_under(self.folder) if os.path.basename(f)[0] == "."], [])
                self.assertEqual([f for f in files_under(self.home) if "aircaster-setup" in f],
                                 [])
                # The registration: the uninstaller with its marker, the menu entry, the start at
                # log-on, the uninstall entry and the encoder component.
                program = read(os.path.join(h.BUILD, "package", "aircaster"))
                self.assertEqual(read(os.path.join(self.folder, "uninst")),
                                 program + struct.pack("<I", 0xF0F00F0F))
                etc = os.path.join(self.root, "etc")
                for path in ("usr/share/applications/aircaster.desktop",
                             "etc/xdg/autostart/AircasterRun.desktop",
                             "etc/aircaster/trusted/uninstall.reg",
                             "etc/aircaster/trusted/components.reg",
                             "etc/aircaster/trusted/trust.conf",
                             "opt/Quillmere/Components/mp3el/mp3enc"):
                    self.assertTrue(os.path.isfile(os.path.join(self.root, path)), path)
                with open(os.path.join(etc, "aircaster", "trusted", "uninstall.reg")) as f:
                    self.assertIn(os.path.join(self.folder, "uninst"), f.read())
                version = subprocess.run([os.path.join(self.folder, "aircaster"), "--version"],
                                         env=self.env(False), capture_output=True, text=True,
                                         timeout=30)
                self.assertEqual(version.stdout, "Aircaster v 1.01\n")
                # The uninstaller removes what the installation made and keeps the encoder
                # component and the trust settings.
                removed = subprocess.run([os.path.join(self.folder, "uninst")],
                                         env=self.env(False), capture_output=True, text=True,
                                         timeout=120)
                self.assertEqual(removed.returncode, 0, removed.stderr)
                self.assertFalse(os.path.exists(self.folder), removed.stderr)
                for path in ("usr/share/applications/aircaster.desktop",
                             "etc/xdg/autostart/AircasterRun.desktop",
                             "etc/aircaster/trusted/uninstall.reg"):
                    self.assertFalse(os.path.exists(os.path.join(self.root, path)), path)
                for path in ("opt/Quillmere/Components/mp3el/mp3enc",
                             "etc/aircaster/trusted/trust.conf"):
                    self.assertTrue(os.path.isfile(os.path.join(self.root, path)), path)

    def test_the_installed_service_serves_its_connect_page(self):
        service = h.Service(self)
        self.root, self.home = service.root, service.home
        self.folder = os.path.join(self.root, "opt", "Quillmere", "Aircaster")
        done = self.install(self.package())
        self.assertEqual(done.returncode, 0, done.stderr)
        service.stderr_file = open(service.stderr_path, "ab")
        service.proc = subprocess.Popen([os.path.join(self.folder, "aircaster"), "-service"],
                                        env=service.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=service.stderr_file)
        service.wait_for_port(service.port)
        page = h.raw_request(service.port, "GET / HTTP/1.0\r\n\r\n")
        self.assertTrue(page.startswith(b"HTTP/1.0 200"), page[:80])
        self.assertIn(b"aircaster.mp3", page)

    def test_a_damaged_package_installs_nothing(self):
        sizes = struct.unpack("<%dI" % len(FILES), read(PACKAGE)[-TRAILER:-8])
        index = [name for name, _ in FILES].index("help/index.html")
        in_index = sum(sizes[:index]) + 3

        def flip(data):
            data[in_index] ^= 0x01

        def sizes_as(new):
            def change(data):
                data[-TRAILER:-8] = struct.pack("<%dI" % len(FILES), *new)
            return change

        past = list(sizes)
        past[-1] += 1
        # The same sum modulo 2^32: it matches the trailer's offset only when it wraps.
        wrapped = list(sizes)
        wrapped[5] += 0x7FFFFFFF
        wrapped[6] += 0x80000001
        cases = [
            ("one byte of a help file flipped", flip, False),
            ("one byte of a help file flipped, with the wizard", flip, True),
            ("sizes past the trailer", sizes_as(past), False),
            ("sizes that wrap around 32 bits", sizes_as(wrapped), True),
        ]
        for what, change, display in cases:
            with self.subTest(what):
                shutil.rmtree(self.root)
                os.makedirs(self.root)
                done = self.install(self.package(change=change), display)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(CORRUPT, done.stderr)
                self.assert_nothing_installed(done)
        # A package named "...setup" that lost its trailer is refused at its start.
        cut = self.package(change=lambda data: data.__delitem__(slice(-TRAILER, None)))
        done = self.install(cut)
        self.assertEqual((done.returncode, done.stderr), (0, CORRUPT + "\n"))
        self.assert_nothing_installed(done)

    def test_a_file_in_use_or_a_folder_not_writable_stops_the_copy(self):
        self.assertEqual(self.install(self.package()).returncode, 0)
        css = os.path.join(self.folder, "help", "hlp.css")
        with open(css, "wb") as f:
            f.write(b"left as it was")
        index = os.path.join(self.folder, "help", "index.html")
        holder = os.open(index, os.O_RDONLY)
        try:
            fcntl.fcntl(holder, F_OFD_SETLK,
                        struct.pack("hhxxxxqqixxxx", fcntl.F_RDLCK, os.SEEK_SET, HAS_READ, 1, 0))
            done = self.install(self.package())
        finally:
            os.close(holder)
        self.assertEqual(done.returncode, 1)
        self.assertIn('Install Error: Please check you have exited any previous running '
                      'instances of Aircaster and any other programs that might be using the '
                      'file "%s". Then run the installer again.\r\n\r\nInstallation cannot be '
                      'completed because the file is currently being used.' % index, done.stderr)
        # Nothing was put in place: the file before it in the list is still the old one.
        self.assertEqual(read(css), b"left as it was")
        self.assertEqual(
            [f for f in files_under(self.folder) if os.path.basename(f)[0] == "."], [])

        # A folder the installer cannot write to, under a machine root of its own user.
        self.require_root()
        shutil.rmtree(self.root)
        os.makedirs(os.path.join(self.folder, "help"))
        for top, dirs, _ in os.walk(self.dir.name):
            for d in dirs:
                os.chown(os.path.join(top, d), NOBODY, NOBODY)
        os.chown(self.root, NOBODY, NOBODY)
        os.chmod(os.path.join(self.folder, "help"), 0o555)
        done = self.install(self.package(), user=NOBODY)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn('Install Error: Installation cannot be completed because the file "%s" '
                      'cannot be written to.' % os.path.join(self.folder, "help", "hlp.css"),
                      done.stderr)
        self.assert_nothing_installed(done)

    def test_a_user_who_is_not_root_changes_nothing(self):
        self.require_root()
        os.chown(self.home, NOBODY, NOBODY)
        before = sorted(os.walk(self.root))
        done = self.install(self.package(), user=NOBODY)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn(ADMINISTRATOR, done.stderr)
        self.assertEqual(sorted(os.walk(self.root)), before)

    def test_links_planted_at_the_targets_are_not_followed(self):
        victim = os.path.join(self.dir.name, "victim")
        with open(victim, "wb") as f:
            f.write(b"not the installer's")
        os.makedirs(os.path.join(self.folder, "help"))
        for name in ("aircasterctl", "help/index.html"):
            os.symlink(victim, os.path.join(self.folder, name))
        done = self.install(self.package())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(read(victim), b"not the installer's")
        for name in ("aircasterctl", "help/index.html"):
            self.assertFalse(os.path.islink(os.path.join(self.folder, name)), name)
        # A folder in place of a file cannot be replaced: found before any file is put in place.
        shutil.rmtree(self.root)
        os.makedirs(os.path.join(self.folder, "help", "routing.html"))
        done = self.install(self.package())
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn('cannot be completed because the file "%s" cannot be written to.'
                      % os.path.join(self.folder, "help", "routing.html"), done.stderr)
        self.assertEqual(files_under(self.folder), [])
        # A link in place of a folder the files go into is refused before anything is written.
        shutil.rmtree(self.root)
        elsewhere = os.path.join(self.dir.name, "elsewhere")
        os.makedirs(elsewhere)
        os.makedirs(self.folder)
        os.symlink(elsewhere, os.path.join(self.folder, "lib"))
        done = self.install(self.package())
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn('cannot be completed because the file "%s" cannot be written to.'
                      % os.path.join(self.folder, "lib"), done.stderr)
        self.assertEqual(os.listdir(elsewhere), [])
        self.assertEqual(files_under(self.folder), [])


if __name__ == "__main__":
    unittest.main()
