"""End-to-end install on demand: `aircasterctl import` of an Ogg file whose decoder component is
not registered, against the tests' own server on 127.0.0.1 serving an installer made by
`aircasterctl publisher pack`, over HTTP and over TLS with a certificate authority made for the
test and trusted through TlsCaFile= of trust.conf. A refused installer (a bad signature, a TLS
server that cannot be verified) never runs: a marker installer would leave a file."""
import os
import shutil
import subprocess
import tempfile
import unittest

from aircaster_harness import BIN, CTL, Service
from download_server import FileServer, make_certificates

MARKER_INSTALLER = os.path.join(BIN, "marker_installer")
PUBLISHER = "Aircaster Test Publisher"
CANNOT = ('Error: Aircaster cannot install the required install-on-demand component "oggdec". '
          "Please download it from http://get.example/ and install it manually.")


def needs(*programs):
    missing = [p for p in programs if shutil.which(p) is None]
    return unittest.skipIf(missing, "missing: " + " ".join(missing))


@needs("oggdec", "sox", "openssl")
class InstallOnDemand(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="aircaster-downloads-")
        cls.certs = make_certificates(os.path.join(cls.dir.name, "certs"))
        cls.key = os.path.join(cls.dir.name, "publisher.key")
        cls.public = subprocess.run([CTL, "publisher", "keygen", cls.key], check=True,
                                    capture_output=True, text=True).stdout.strip()
        cls.ogg = os.path.join(cls.dir.name, "take.ogg")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", cls.ogg, "synth", "2", "sine",
                        "440"], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def setUp(self):
        self.world = Service(self, sources=0)
        self.site = os.path.join(self.world.dir.name, "site")
        os.makedirs(os.path.join(self.site, "components"))
        self.marker = os.path.join(self.world.dir.name, "marker.txt")
        self.world.env["AIRCASTER_TEST_MARKER"] = self.marker

    def pack(self, name="oggdec", served_as="oggdec", setup=None, key=None):
        path = os.path.join(self.site, "components", served_as + ".exe")
        args = [CTL, "publisher", "pack", name, shutil.which("oggdec"), "--key", key or self.key,
                "--publisher", PUBLISHER, "-o", path]
        if setup:
            args += ["--setup", setup]
        subprocess.run(args, check=True, capture_output=True)
        return path

    def serve(self, tls=None):
        server = FileServer(self.site, tls=tls)
        self.addCleanup(server.stop)
        return server

    def trust(self, host, extra=""):
        self.world.write_trust("ComponentHost=%s\nComponentPage=http://get.example/\n"
                               "Publisher=%s\nPublisherKey=%s\n%s" %
                               (host, PUBLISHER, self.public, extra))

    def import_take(self):
        done = subprocess.run([CTL, "import", self.ogg], env=self.world.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return done.returncode, done.stderr.decode()

    def downloads_left(self):
        folder = os.path.join(self.world.home, ".cache", "aircaster", "tmp")
        return [n for n in os.listdir(folder) if "oggdec" in n]

    def registered(self):
        path = os.path.join(self.world.root, "etc", "aircaster", "trusted", "components.reg")
        with open(path) as f:
            return "Components\\oggdec]" in f.read()

    def test_the_import_installs_the_missing_decoder(self):
        for tls in (False, True):
            with self.subTest(tls=tls):
                if tls:
                    self.setUp()
                self.pack()
                server = self.serve(self.certs["good"] if tls else None)
                self.trust(server.base, "TlsCaFile=%s\n" % self.certs["ca"] if tls else "")
                code, err = self.import_take()
                self.assertEqual(code, 0, err)
                self.assertIn("Running install-on-demand", err)
                self.assertEqual(server.requests, ["/components/oggdec.exe"])
                self.assertTrue(self.registered())
                program = os.path.join(self.world.root, "opt", "Quillmere", "Components",
                                       "oggdec", "oggdec")
                with open(program, "rb") as a, open(shutil.which("oggdec"), "rb") as b:
                    self.assertEqual(a.read(), b.read())
                self.assertEqual(self.downloads_left(), [])
                # Installed once: a second import downloads nothing.
                code, err = self.import_take()
                self.assertEqual(code, 0, err)
                self.assertEqual(len(server.requests), 1)

    def test_a_refused_installer_never_runs(self):
        other_key = os.path.join(self.world.dir.name, "other.key")
        subprocess.run([CTL, "publisher", "keygen", other_key], check=True, capture_output=True)

        def flipped():
            path = self.pack(setup=MARKER_INSTALLER)
            with open(path, "r+b") as f:
                f.seek(os.path.getsize(path) // 2)
                byte = f.read(1)
                f.seek(-1, os.SEEK_CUR)
                f.write(bytes([byte[0] ^ 1]))

        def unsigned():
            shutil.copy(MARKER_INSTALLER, os.path.join(self.site, "components", "oggdec.exe"))

        cases = [
            ("one byte flipped", flipped, None),
            ("signed with another key",
             lambda: self.pack(setup=MARKER_INSTALLER, key=other_key), None),
            ("not signed", unsigned, None),
            ("signed for another component",
             lambda: self.pack(name="flacdec", setup=MARKER_INSTALLER), None),
            ("a TLS certificate for another name",
             lambda: self.pack(setup=MARKER_INSTALLER), "wrong_name"),
            ("an expired TLS certificate", lambda: self.pack(setup=MARKER_INSTALLER), "expired"),
            ("a self-signed TLS certificate",
             lambda: self.pack(setup=MARKER_INSTALLER), "self_signed"),
            # The control: the same marker installer, properly served, runs.
            ("valid", lambda: self.pack(setup=MARKER_INSTALLER), "good"),
        ]
        for what, make, tls in cases:
            with self.subTest(what):
                self.setUp()
                make()
                server = self.serve(self.certs[tls] if tls else None)
                self.trust(server.base, "TlsCaFile=%s\n" % self.certs["ca"] if tls else "")
                code, err = self.import_take()
                # The marker installer registers nothing, so the import fails either way; only
                # the valid installer may have run, and the file is gone in every case.
                self.assertEqual(code, 2, err)
                self.assertIn(CANNOT, err)
                self.assertEqual(os.path.exists(self.marker), what == "valid", err)
                self.assertEqual(self.downloads_left(), [])
                if tls == "good" or not tls:
                    # The import opens the recording once for each of its two copies.
                    self.assertIn(len(server.requests), (1, 2))
                    self.assertEqual(set(server.requests), {"/components/oggdec.exe"})
                else:
                    self.assertEqual(server.requests, [])

    def test_a_group_writable_trust_file_is_not_believed(self):
        self.pack(setup=MARKER_INSTALLER)
        server = self.serve()
        self.trust(server.base)
        os.chmod(os.path.join(self.world.root, "etc", "aircaster", "trusted", "trust.conf"), 0o664)
        code, err = self.import_take()
        self.assertEqual(code, 2, err)
        self.assertIn("trust.conf are not used", err)
        # Its component page is not believed either: the default one is named.
        self.assertIn("install-on-demand component \"oggdec\". Please download it from https://",
                      err)
        self.assertEqual(server.requests, [])
        self.assertFalse(os.path.exists(self.marker))


if __name__ == "__main__":
    unittest.main()


@needs("openssl")
class UpdateCheckOnTheTerminal(unittest.TestCase):
    """`aircasterctl update-check` against a version server over TLS; the page goes to a
    stand-in for xdg-open on PATH that records what it was given."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="aircaster-update-")
        cls.certs = make_certificates(os.path.join(cls.dir.name, "certs"))

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def check(self, version_file, answer, cert="good"):
        world = Service(self, sources=0)
        site = os.path.join(world.dir.name, "site")
        os.makedirs(os.path.join(site, "versions"))
        # The whole address of the version file is lower-cased.
        with open(os.path.join(site, "versions", "aircaster.txt"), "w") as out:
            out.write(version_file)
        server = FileServer(site, tls=self.certs[cert])
        self.addCleanup(server.stop)
        world.write_trust("VersionServer=%s\nTlsCaFile=%s\n" % (server.base, self.certs["ca"]))
        bin_dir = os.path.join(world.dir.name, "bin")
        os.makedirs(bin_dir)
        opened = os.path.join(world.dir.name, "opened.txt")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as out:
            out.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % opened)
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        env = dict(world.env, PATH=bin_dir + ":" + os.environ["PATH"])
        done = subprocess.run([CTL, "update-check"], env=env, input=answer, capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return world, server, done.stdout, opened

    def wait_for_file(self, path, limit=20.0):
        import time
        end = time.monotonic() + limit
        while not os.path.exists(path) and time.monotonic() < end:
            time.sleep(0.05)
        with open(path) as f:
            return f.read()

    def test_a_newer_version_is_offered_and_its_page_opened(self):
        world, server, out, opened = self.check(
            "version=1.02&info=https://www.example.test/new&x=1", "y\n")
        self.assertIn("Update Version Available: An updated version", out)
        self.assertIn("Opening https://www.example.test/new", out)
        self.assertEqual(self.wait_for_file(opened), "https://www.example.test/new\n")
        self.assertEqual(world.ctl("get", "Settings", "LastCheckVersion").strip(), "102")
        self.assertEqual(server.requests, ["/versions/aircaster.txt"])

    def test_the_current_version_and_addresses_that_are_never_opened(self):
        _, _, out, _ = self.check("version=1.01", "")
        self.assertIn("Version Current: The current version is up-to-date", out)
        for page in ("file:///etc/passwd", "/usr/bin/xterm"):
            with self.subTest(page):
                world, _, out, opened = self.check("version=1.5&info=" + page, "y\n")
                self.assertIn("Update Version Available", out)
                self.assertNotIn("Opening", out)
                # Not moved: the user did not get to see that version (unset, or the default).
                got = subprocess.run([CTL, "get", "Settings", "LastCheckVersion"], env=world.env,
                                     capture_output=True, text=True)
                self.assertIn(got.stdout.strip(), ("", "101"))
                self.assertFalse(os.path.exists(opened))

    def test_a_server_whose_certificate_names_another_host_is_not_believed(self):
        world, server, out, _ = self.check("version=9.99&info=https://evil.example/", "y\n",
                                           cert="wrong_name")
        self.assertEqual(out, "")
        self.assertEqual(server.requests, [])


class SetupAsAnOrdinaryUser(unittest.TestCase):
    """The packed installer run by a user other than root installs the program into that user's
    data folder and registers it in that user's hive only."""

    def test_the_program_goes_to_the_users_folder_and_hive(self):
        import security_users
        security_users.require_root(self)
        if shutil.which("oggdec") is None:
            self.skipTest("missing: oggdec")
        work = tempfile.mkdtemp(prefix="aircaster-setup-user-")
        self.addCleanup(shutil.rmtree, work, True)
        os.chmod(work, 0o755)
        with security_users.member_and_outsider() as (_, outsider):
            home = os.path.join(work, "home")
            os.makedirs(home)
            os.chown(home, outsider.uid, outsider.gid)
            key = os.path.join(work, "publisher.key")
            subprocess.run([CTL, "publisher", "keygen", key], check=True, capture_output=True)
            installer = os.path.join(work, "oggdec.exe")
            subprocess.run([CTL, "publisher", "pack", "oggdec", shutil.which("oggdec"), "--key",
                            key, "--publisher", PUBLISHER, "-o", installer], check=True,
                           capture_output=True)
            os.chmod(installer, 0o755)
            env = {"PATH": os.environ["PATH"], "HOME": home, "LQUIET": "1",
                   "AIRCASTER_ROOT": os.path.join(work, "machine")}
            done = outsider.run([installer], env=env, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stdout, "")  # LQUIET=1: nothing asked, nothing said
            program = os.path.join(home, ".local", "share", "Quillmere", "Components", "oggdec",
                                   "oggdec")
            with open(program, "rb") as a, open(shutil.which("oggdec"), "rb") as b:
                self.assertEqual(a.read(), b.read())
            self.assertEqual(os.stat(program).st_uid, outsider.uid)
            with open(os.path.join(home, ".config", "aircaster", "user.reg")) as f:
                hive = f.read()
            self.assertIn("Components\\oggdec]", hive)
            self.assertIn(program, hive)
            self.assertFalse(os.path.exists(os.path.join(work, "machine", "etc", "aircaster",
                                                         "trusted", "components.reg")))
            # The user's own processes find it.
            shown = outsider.run([CTL, "component", "oggdec"], env=env, timeout=30)
            self.assertIn(program, shown.stdout + shown.stderr)
