"""The Debian package, built here with cpack from the build folder: what it holds and where,
its control data and conffile, lintian's verdict, and the programs unpacked from it finding
their desktop module, their Real Audio core library and the component setup in Debian's
folders rather than beside themselves."""
import glob
import os
import shutil
import socket
import stat
import subprocess
import tempfile
import time
import unittest
import wave

import aircaster_harness as h

CPACK_CONFIG = os.path.join(h.BUILD, "CPackConfig.cmake")
SOURCE = os.environ.get("AIRCASTER_SOURCE_DIR",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
INSTANCE_SOCKET = "Aircaster Desktop"


def program_version():
    done = subprocess.run([h.AIRCASTER, "--version"], capture_output=True, text=True, timeout=30)
    return done.stdout.split()[-1]


@unittest.skipUnless(os.path.exists(CPACK_CONFIG) and shutil.which("cpack")
                     and shutil.which("dpkg-deb"), "no CPack configuration or dpkg-deb")
class DebianPackageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="aircaster-deb-")
        out = os.path.join(cls.work.name, "out")
        subprocess.run(["cpack", "-G", "DEB", "--config", CPACK_CONFIG, "-B", out],
                       cwd=h.BUILD, check=True, capture_output=True, timeout=300)
        cls.version = program_version()
        cls.deb = os.path.join(out, "aircaster_%s_amd64.deb" % cls.version)
        cls.tree = os.path.join(cls.work.name, "tree")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.tree], check=True, timeout=60)
        cls.control = os.path.join(cls.work.name, "control")
        subprocess.run(["dpkg-deb", "-e", cls.deb, cls.control], check=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def field(self, name):
        done = subprocess.run(["dpkg-deb", "-f", self.deb, name], capture_output=True, text=True,
                              check=True, timeout=30)
        return done.stdout.strip()

    def test_files_are_in_debians_folders_and_nothing_in_opt(self):
        helps = [os.path.basename(p) for p in glob.glob(os.path.join(SOURCE, "resources/help/*"))]
        expected = [  # (path, executable)
            ("usr/bin/aircaster", True),
            ("usr/bin/aircasterctl", True),
            ("usr/lib/aircaster/aircaster-desktop.so", False),
            ("usr/lib/aircaster/pnen3260.so", False),
            ("usr/lib/aircaster/aircaster-component-setup", True),
            ("usr/lib/aircaster/components/mp3el/mp3enc", True),
            ("usr/share/applications/aircaster.desktop", False),
            ("usr/share/doc/aircaster/copyright", False),
            ("usr/share/doc/aircaster/changelog.gz", False),
            ("usr/share/man/man1/aircaster.1.gz", False),
            ("usr/share/man/man1/aircasterctl.1.gz", False),
            ("etc/aircaster/trusted/trust.conf", False),
        ] + [("usr/share/aircaster/help/" + name, False) for name in helps]
        for path, executable in expected:
            with self.subTest(path=path):
                st = os.lstat(os.path.join(self.tree, path))
                self.assertTrue(stat.S_ISREG(st.st_mode))
                self.assertEqual(bool(st.st_mode & 0o111), executable, oct(st.st_mode))
                self.assertFalse(st.st_mode & 0o022, "writable by others: " + oct(st.st_mode))
        self.assertFalse(os.path.exists(os.path.join(self.tree, "opt")))
        # The program ends with four zero bytes, as an installation leaves it: no role marker.
        with open(os.path.join(self.tree, "usr/bin/aircaster"), "rb") as f:
            f.seek(-4, os.SEEK_END)
            self.assertEqual(f.read(), bytes(4))
        # The build's own helpers and tests stay out.
        found = []
        for folder, _, names in os.walk(self.tree):
            found += [os.path.relpath(os.path.join(folder, n), self.tree) for n in names]
        icons = ["usr/share/icons/hicolor/%s/apps/aircaster.png" % s for s in ("16x16", "32x32")]
        self.assertEqual(sorted(found), sorted([p for p, _ in expected] + icons))

    def test_control_data_version_dependencies_conffile_and_scripts(self):
        self.assertEqual(self.field("Package"), "aircaster")
        self.assertEqual(self.field("Version"), self.version)
        self.assertEqual(self.field("Architecture"), "amd64")
        depends = [d.strip().split(" ")[0] for d in self.field("Depends").split(",")]
        # From dpkg-shlibdeps: the libraries the programs and the module link.
        for package in ("adduser", "libc6", "libasound2", "libmp3lame0", "libsodium23",
                        "libqt6widgets6"):
            self.assertIn(package, depends)
        with open(os.path.join(self.control, "conffiles")) as f:
            self.assertEqual(f.read().split(), ["/etc/aircaster/trusted/trust.conf"])
        for script in ("postinst", "prerm", "postrm"):
            with self.subTest(script=script):
                path = os.path.join(self.control, script)
                self.assertEqual(os.stat(path).st_mode & 0o777, 0o755)
                subprocess.run(["sh", "-n", path], check=True, timeout=30)
        # The conffile is the program's own default text: no server, no publisher key.
        with open(os.path.join(self.tree, "etc/aircaster/trusted/trust.conf")) as f:
            values = dict(l.strip().split("=", 1) for l in f if "=" in l and l[0] != "#")
        self.assertEqual(values.get("PublisherKey"), "")
        self.assertEqual(values.get("ComponentMirror"), "")

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_reports_no_error(self):
        done = subprocess.run(["lintian", "--tag-display-limit", "0", self.deb],
                              capture_output=True, text=True, timeout=300)
        errors = [l for l in done.stdout.splitlines() if l.startswith("E:")]
        self.assertEqual(errors, [], done.stdout)
        self.assertNotIn("E:", done.stderr)

    def env(self, root):
        env = dict(os.environ, AIRCASTER_ROOT=os.path.join(root, "machine"),
                   HOME=os.path.join(root, "home"))
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                     "DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        return env

    def test_unpacked_programs_find_their_library_and_component_setup(self):
        ctl = os.path.join(self.tree, "usr/bin/aircasterctl")
        with tempfile.TemporaryDirectory(prefix="aircaster-deb-run-") as root:
            env = self.env(root)
            # The Real Audio core library, with no RealAudioFolder registered: only the one
            # in usr/lib/aircaster of the unpacked tree can decode it.
            ra = os.path.join(root, "a.ra")
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=8000:duration=2", "-ac", "1",
                            "-c:a", "real_144", ra], check=True, timeout=60)
            out = os.path.join(root, "a.wav")
            done = subprocess.run([ctl, "decode", ra, out], env=env, capture_output=True,
                                  text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)
            with wave.open(out) as w:
                self.assertAlmostEqual(w.getnframes() / w.getframerate(), 2, delta=0.15)
            # publisher pack puts the component setup of usr/lib/aircaster before the program.
            key = os.path.join(root, "publisher.key")
            subprocess.run([ctl, "publisher", "keygen", key], env=env, check=True,
                           capture_output=True, timeout=30)
            packed = os.path.join(root, "mp3el.exe")
            done = subprocess.run([ctl, "publisher", "pack", "mp3el",
                                   os.path.join(self.tree, "usr/lib/aircaster/components/mp3el/mp3enc"),
                                   "--key", key, "--publisher", "Example", "-o", packed],
                                  env=env, capture_output=True, text=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(os.path.join(self.tree, "usr/lib/aircaster/aircaster-component-setup"),
                      "rb") as f:
                setup = f.read()
            with open(packed, "rb") as f:
                self.assertEqual(f.read(len(setup)), setup)

    def test_unpacked_program_loads_its_desktop_module(self):
        with tempfile.TemporaryDirectory(prefix="aircaster-deb-desk-") as root:
            env = dict(self.env(root), QT_QPA_PLATFORM="offscreen")
            ctl = os.path.join(self.tree, "usr/bin/aircasterctl")
            port = h.free_port()
            for key, value in (("ServerPort", port), ("PreviousServerPort", port)):
                subprocess.run([ctl, "set", "WebAccess", key, str(value)], env=env, check=True,
                               timeout=30)
            # Documents the window opens go nowhere.
            stub = os.path.join(root, "bin")
            os.makedirs(stub)
            with open(os.path.join(stub, "xdg-open"), "w") as f:
                f.write("#!/bin/sh\nexit 0\n")
            os.chmod(os.path.join(stub, "xdg-open"), 0o755)
            env["PATH"] = stub + os.pathsep + env.get("PATH", "")
            err = open(os.path.join(root, "desktop.err"), "w+b")
            self.addCleanup(err.close)
            proc = subprocess.Popen([os.path.join(self.tree, "usr/bin/aircaster")], env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=err)
            try:
                # The window's instance socket exists once the module runs its window.
                deadline = time.monotonic() + 60
                found = None
                while found is None and time.monotonic() < deadline and proc.poll() is None:
                    for folder, _, names in os.walk(env["HOME"]):
                        if INSTANCE_SOCKET in names:
                            found = os.path.join(folder, INSTANCE_SOCKET)
                    time.sleep(0.1)
                err.seek(0)
                self.assertIsNotNone(found, err.read().decode("utf-8", "replace"))
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                    s.settimeout(30)
                    s.connect(found)
            finally:
                proc.kill()
                proc.wait()


if __name__ == "__main__":
    unittest.main()
