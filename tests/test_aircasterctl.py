"""aircasterctl: settings and components from the command line, on a temporary machine root."""
import os
import subprocess
import tempfile
import unittest

BIN = os.environ.get("AIRCASTER_BIN_DIR", os.path.join(os.path.dirname(__file__), "..", "build", "bin"))


class AircasterctlTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.TemporaryDirectory()
        self.env = dict(os.environ, AIRCASTER_ROOT=os.path.join(self.root.name, "machine"),
                        HOME=os.path.join(self.root.name, "home"))
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME"):
            self.env.pop(name, None)

    def tearDown(self):
        self.root.cleanup()

    def ctl(self, *args):
        return subprocess.run([os.path.join(BIN, "aircasterctl"), *args], env=self.env,
                              capture_output=True, text=True, timeout=30)

    def test_set_then_get_on_the_machine_and_user_hives(self):
        self.assertEqual(self.ctl("set", "WebAccess", "ServerPort", "8123").returncode, 0)
        got = self.ctl("get", "WebAccess", "serverport")
        self.assertEqual((got.returncode, got.stdout), (0, "8123\n"))
        self.assertEqual(self.ctl("set", "--user", "MainWindow", "Width", "640").returncode, 0)
        self.assertEqual(self.ctl("get", "--user", "MainWindow", "Width").stdout, "640\n")
        self.assertEqual(self.ctl("get", "MainWindow", "Width").returncode, 1)
        hive = os.path.join(self.env["AIRCASTER_ROOT"], "etc", "aircaster", "machine.reg")
        with open(hive, encoding="utf-8") as f:
            text = f.read()
        self.assertIn("[Software\\Quillmere\\Aircaster\\WebAccess]\n\"ServerPort\"=\"8123\"\n", text)

    def test_missing_values_and_bad_usage(self):
        missing = self.ctl("get", "Settings", "Nothing")
        self.assertEqual((missing.returncode, missing.stdout), (1, ""))
        for args in (["get", "Settings"], ["set", "A", "B"], ["frobnicate"], []):
            result = self.ctl(*args)
            self.assertEqual(result.returncode, 2, args)
            self.assertTrue(result.stderr.strip(), args)

    def test_a_number_or_flag_setting_refuses_other_text(self):
        refused = [("Settings", "BroadBandKBPS", "abc"), ("settings", "dialupkbps", "56k"),
                   ("WebAccess", "ServerPort", ""), ("WebAccess", "ServerPort", "99999999999"),
                   ("Live", "Device3", "2.5"), ("Service", "Enabled", "true"),
                   ("RawAudio", "Codec", " 3")]
        for section, key, value in refused:
            result = self.ctl("set", section, key, value)
            self.assertEqual(result.returncode, 2, (key, value))
            self.assertIn(key, result.stderr)
            self.assertEqual(self.ctl("get", section, key).returncode, 1, (key, value))
        taken = [("Settings", "BroadBandKBPS", "64"), ("Live", "Device3", "-1"),
                 ("Service", "Enabled", "0"), ("Live", "Device9", "any text"),
                 ("Live", "Name1", "123 Radio")]
        for section, key, value in taken:
            self.assertEqual(self.ctl("set", section, key, value).returncode, 0, (key, value))
            self.assertEqual(self.ctl("get", section, key).stdout, value + "\n")

    def program(self, name, mode=0o755):
        path = os.path.join(self.root.name, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(path, mode)
        return path

    def test_component_registration(self):
        self.assertEqual(self.ctl("component", "mp3el").returncode, 1)
        encoder = self.program("x y/mp3enc")
        self.assertEqual(self.ctl("component", "mp3el", encoder).returncode, 0)
        shown = self.ctl("component", "mp3el")
        self.assertEqual((shown.returncode, shown.stdout), (0, encoder + "\n"))
        # Machine-wide registrations are in the trusted folder, in the hive's format, 0644 in
        # a 0755 folder.
        trusted = os.path.join(self.env["AIRCASTER_ROOT"], "etc", "aircaster", "trusted")
        with open(os.path.join(trusted, "components.reg"), encoding="utf-8") as f:
            self.assertEqual(f.read(),
                             '[Software\\Quillmere\\Components\\mp3el]\n"Path"="%s"\n' % encoder)
        self.assertEqual(os.stat(trusted).st_mode & 0o7777, 0o755)
        self.assertEqual(os.stat(os.path.join(trusted, "components.reg")).st_mode & 0o7777, 0o644)

    def test_component_refuses_a_path_it_cannot_use(self):
        library = os.path.abspath(os.path.join(BIN, "aircaster-desktop.so"))  # any library
        folder = os.path.join(self.root.name, "real")
        os.makedirs(folder)
        os.symlink(library, os.path.join(folder, "pnen3260.so"))
        os.makedirs(os.path.join(self.root.name, "empty"))
        script = self.program("flac")
        cases = [  # name, path, exit status, what the refusal says
            ("flacdec", script, 0, ""),
            ("flacdec", "flac", 2, "is not an absolute path"),
            ("flacdec", "/nonexistent/flac", 2, "No such file or directory"),
            ("flacdec", self.root.name, 2, "is not a regular file"),
            ("flacdec", self.program("plain", 0o644), 2, "is not executable"),
            ("flacdec", self.program("everyones", 0o757), 2, "may be written by any user"),
            ("dss32", script, 2, "is not a shared library"),
            ("dss32", library, 0, ""),
            ("VoiceItLibrary", library, 0, ""),
            ("VoiceItLibrary", "SrPump.so", 2, "is not an absolute path"),
            ("RealAudioFolder", folder, 0, ""),
            ("RealAudioFolder", os.path.join(self.root.name, "empty"), 2, "pnen3260.so"),
            ("a/b", script, 2, "is not a component name"),
        ]
        for name, path, status, reason in cases:
            result = self.ctl("component", name, path)
            self.assertEqual(result.returncode, status, (name, path, result.stderr))
            self.assertIn(reason, result.stderr, (name, path))
            if status == 0:
                self.assertEqual(self.ctl("component", name).stdout, path + "\n")
        # A refused path leaves the earlier registration as it was.
        self.assertEqual(self.ctl("component", "flacdec").stdout, script + "\n")

    def test_a_components_file_that_fails_the_trust_check_registers_nothing(self):
        encoder = self.program("mp3enc")
        self.assertEqual(self.ctl("component", "mp3el", encoder).returncode, 0)
        registrations = os.path.join(self.env["AIRCASTER_ROOT"], "etc", "aircaster", "trusted",
                                     "components.reg")
        os.chmod(registrations, 0o664)
        shown = self.ctl("component", "mp3el")
        self.assertEqual((shown.returncode, shown.stdout), (1, ""))
        self.assertIn(registrations + " are not used: ", shown.stderr)
        self.assertIn("may be written by its group or by others (mode 0664)", shown.stderr)
        refused = self.ctl("component", "mp3el", encoder)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("may be written by its group", refused.stderr)

    def test_user_components(self):
        program = self.program("oggdec")
        result = self.ctl("component", "--user", "oggdec", program)
        if os.geteuid() == 0:
            # Root's processes never use a user's registrations, so root may not make one.
            self.assertEqual(result.returncode, 2)
            self.assertIn("processes of root never use per-user components", result.stderr)
            return
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.ctl("component", "oggdec").stdout, program + "\n")
        self.assertEqual(self.ctl("component", "--user", "oggdec").stdout, program + "\n")
        trusted = os.path.join(self.env["AIRCASTER_ROOT"], "etc", "aircaster", "trusted")
        self.assertFalse(os.path.exists(os.path.join(trusted, "components.reg")))

    def test_values_with_any_characters_survive(self):
        value = 'Tom & "Jerry" \\ <live>\twith\ttabs ünïcödé'
        self.assertEqual(self.ctl("set", "Live", "Name1", value).returncode, 0)
        self.assertEqual(self.ctl("get", "Live", "Name1").stdout, value + "\n")


if __name__ == "__main__":
    unittest.main()
