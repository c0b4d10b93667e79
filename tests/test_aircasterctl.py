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

    def test_component_registration(self):
        self.assertEqual(self.ctl("component", "mp3el").returncode, 1)
        self.assertEqual(self.ctl("component", "mp3el", "/opt/x y/mp3enc").returncode, 0)
        shown = self.ctl("component", "mp3el")
        self.assertEqual((shown.returncode, shown.stdout), (0, "/opt/x y/mp3enc\n"))

    def test_values_with_any_characters_survive(self):
        value = 'Tom & "Jerry" \\ <live>\twith\ttabs ünïcödé'
        self.assertEqual(self.ctl("set", "Live", "Name1", value).returncode, 0)
        self.assertEqual(self.ctl("get", "Live", "Name1").stdout, value + "\n")


if __name__ == "__main__":
    unittest.main()
