"""A root import never writes through links that a member of the service's group plants in the
shared High and Low folders: each copy is written under a fresh name of its own and renamed
into place, which replaces a link instead of following it. Runs as root only; elsewhere it
skips with a notice."""
import grp
import os
import shutil
import subprocess
import tempfile
import unittest

import aircaster_harness as h
import security_users

GROUP = "aircaster"
DECOY = b"root's own file, not to be touched\n"


@h.needs_programs()
@unittest.skipUnless(shutil.which("sox"), "needs sox")
class PlantedLinksTest(unittest.TestCase):
    def setUp(self):
        security_users.require_root(self)
        users = security_users.member_and_outsider(GROUP)
        self.member, self.outsider = users.__enter__()
        self.addCleanup(users.__exit__, None, None, None)
        self.dir = tempfile.TemporaryDirectory(prefix="aircaster-sec-import-")
        self.addCleanup(self.dir.cleanup)
        self.root = os.path.join(self.dir.name, "machine")
        self.env = dict(os.environ, AIRCASTER_ROOT=self.root,
                        HOME=os.path.join(self.dir.name, "root-home"))
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"):
            self.env.pop(name, None)
        self.ctl("component", "mp3el", h.MP3ENC)
        # The shared data folder as a system-service installation makes it: the group's,
        # setgid and group-writable, and reachable by every member.
        self.shared = os.path.join(self.root, "var", "lib", "Quillmere", "Aircaster")
        gid = grp.getgrnam(GROUP).gr_gid
        for name in ("High", "Low"):
            os.makedirs(os.path.join(self.shared, name))
        path = self.shared
        while True:
            os.chmod(path, 0o755)
            if path == self.dir.name:
                break
            path = os.path.dirname(path)
        for path in (self.shared, os.path.join(self.shared, "High"),
                     os.path.join(self.shared, "Low")):
            os.chown(path, 0, gid)
            os.chmod(path, 0o2775)
        # Root-only decoys outside the shared folder.
        self.decoys = {}
        for name in ("high", "low", "low-part", "high-part"):
            decoy = os.path.join(self.dir.name, "decoy-" + name)
            with open(decoy, "wb") as f:
                f.write(DECOY)
            os.chmod(decoy, 0o600)
            self.decoys[name] = decoy
        self.source = os.path.join(self.dir.name, "Show.wav")
        subprocess.run(["sox", "-n", "-r", "22050", "-c", "2", "-b", "16", self.source, "synth",
                        "2", "sine", "440"], check=True, capture_output=True, timeout=60)

    def ctl(self, *args, check=True):
        return subprocess.run([h.CTL, *args], env=self.env, check=check, capture_output=True,
                              text=True, timeout=120)

    def copy(self, folder, suffix=""):
        return os.path.join(self.shared, folder, "Show.mp3" + suffix)

    def plant(self):
        """As the member: links at the copies' names, and at the name the Low copy used to be
        written under, to the decoys."""
        for decoy, link in (("high", self.copy("High")), ("low", self.copy("Low")),
                            ("low-part", self.copy("Low", ".part")),
                            ("high-part", self.copy("High", ".part"))):
            made = self.member.run(["ln", "-sfn", self.decoys[decoy], link], timeout=30)
            self.assertEqual(made.returncode, 0, made.stderr)
            self.assertTrue(os.path.islink(link))

    def assert_decoys_untouched(self):
        for name, decoy in self.decoys.items():
            st = os.stat(decoy)
            with open(decoy, "rb") as f:
                self.assertEqual(f.read(), DECOY, name)
            self.assertEqual((st.st_uid, st.st_mode & 0o7777), (0, 0o600), name)

    def test_a_root_import_replaces_planted_links_and_never_writes_through_them(self):
        self.plant()
        imported = self.ctl("import", self.source, check=False)
        self.assertEqual(imported.returncode, 0, imported.stderr)
        self.assert_decoys_untouched()
        # The copies took the links' places: regular files of the group, with the sound.
        for folder in ("High", "Low"):
            st = os.lstat(self.copy(folder))
            self.assertTrue(os.path.isfile(self.copy(folder)) and not os.path.islink(
                self.copy(folder)), folder)
            self.assertEqual(st.st_gid, grp.getgrnam(GROUP).gr_gid, folder)
            self.assertEqual(st.st_mode & 0o7777, 0o664, folder)
            with open(self.copy(folder), "rb") as f:
                pcm, rate, channels = h.decode_pcm(f.read())
            self.assertAlmostEqual(h.frequency(pcm, channels, 0, rate), 440, delta=22)
        self.assertEqual(self.ctl("list").stdout.splitlines(), ["Show"])

        # Planted again over the finished copies, and an import whose encoder fails: nothing
        # is written through, and the title is left as it was, links and all.
        self.plant()
        self.ctl("component", "mp3el", "/bin/false")
        failed = self.ctl("import", self.source, check=False)
        self.assertEqual(failed.returncode, 2, failed.stderr)
        self.assert_decoys_untouched()
        self.assertTrue(os.path.islink(self.copy("High")))


if __name__ == "__main__":
    unittest.main()
