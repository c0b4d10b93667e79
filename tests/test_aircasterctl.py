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

    def hives(self):
        return (os.path.join(self.env["AIRCASTER_ROOT"], "etc", "aircaster", "machine.reg"),
                os.path.join(self.env["HOME"], ".config", "aircaster", "user.reg"))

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
        for args in (["get", "Settings"], ["set", "A", "B"], ["frobnicate"], [],
                     ["get", "--any", "Settings", "Folder"], ["set", "--stored", "Live", "Name1", "x"]):
            result = self.ctl(*args)
            self.assertEqual(result.returncode, 2, args)
            self.assertTrue(result.stderr.strip(), args)

    def test_set_refuses_what_the_program_cannot_use_unless_told_any(self):
        # (options, section, key, value, exit status, what the error names)
        cases = [
            # Text that is not a number, or not 0 or 1, for a number or a flag.
            ([], "Settings", "BroadBandKBPS", "abc", 2, "8 to 320"),
            ([], "settings", "dialupkbps", "56k", 2, "8 to 320"),
            ([], "WebAccess", "ServerPort", "", 2, "1 to 65535"),
            ([], "WebAccess", "ServerPort", "99999999999", 2, "1 to 65535"),
            ([], "Live", "Device3", "2.5", 2, "-1 and up"),
            ([], "Service", "Enabled", "true", 2, "0 or 1"),
            ([], "RawAudio", "Codec", " 3", 2, "0 to 6"),
            # Numbers outside what the program can use.
            ([], "WebAccess", "ServerPort", "70000", 2, "1 to 65535"),
            ([], "WebAccess", "ServerPort", "0", 2, "1 to 65535"),
            ([], "Settings", "BroadBandKBPS", "7", 2, "8 to 320"),
            ([], "Settings", "BroadBandKBPS", "-5", 2, "8 to 320"),
            ([], "Settings", "DialUpKBPS", "321", 2, "8 to 320"),
            ([], "WebAccess", "StreamSendIntervalMs", "1001", 2, "0 to 1000"),
            ([], "Live", "Device3", "-2", 2, "-1 and up"),
            ([], "RawAudio", "Channels", "3", 2, "0 to 2"),
            ([], "VoxAudio", "SampleRate", "5999", 2, "6000 to 196000"),
            (["--user"], "MainWindow", "Width", "40000", 2, "0 to 32767"),
            # Keys the program does not read, and a key given for the wrong hive.
            ([], "Settings", "NoSuchKey", "12", 2, "NoSuchKey"),
            ([], "Nonsense", "Foo", "bar", 2, "Nonsense"),
            ([], "Live", "Device9", "1", 2, "Device9"),
            ([], "Live", "Name0", "x", 2, "Name0"),
            ([], "MainWindow", "Width", "640", 2, "--user"),
            (["--user"], "WebAccess", "ServerPort", "8000", 2, "--user"),
            # Within the range, and what a reader gives a meaning of its own.
            ([], "WebAccess", "ServerPort", "65535", 0, ""),
            ([], "WebAccess", "ServerPort", "1", 0, ""),
            ([], "Settings", "BroadBandKBPS", "8", 0, ""),
            ([], "Settings", "DialUpKBPS", "320", 0, ""),
            ([], "Live", "Sources", "12", 0, ""),  # counts as 8
            ([], "Live", "Sources", "-1", 0, ""),  # counts as 8
            ([], "RawAudio", "Channels", "0", 0, ""),  # counts as 1
            ([], "Live", "Device3", "-1", 0, ""),
            ([], "Live", "Device8", "300", 0, ""),
            ([], "WebAccess", "StreamSendIntervalMs", "1000", 0, ""),
            ([], "Service", "Enabled", "0", 0, ""),
            ([], "Live", "Name1", "123 Radio", 0, ""),
            ([], "settings", "folder", "/home/me/shows", 0, ""),
            (["--user"], "MainWindow", "X", "-32767", 0, ""),
            # --any stores anything.
            (["--any"], "Settings", "NoSuchKey", "12", 0, ""),
            (["--any"], "Nonsense", "Foo", "bar", 0, ""),
            (["--any", "--user"], "Live", "Device9", "x", 0, ""),
        ]
        for options, section, key, value, status, named in cases:
            with self.subTest(options=options, key=key, value=value):
                result = self.ctl("set", *options, section, key, value)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(named, result.stderr)
                user = ["--user"] if "--user" in options else []
                stored = self.ctl("get", "--stored", *user, section, key)
                # The refused cases come first: nothing of theirs is stored.
                expected = (0, value + "\n") if status == 0 else (1, "")
                self.assertEqual((stored.returncode, stored.stdout), expected)

    def test_get_prints_the_value_in_force_and_stored_what_is_stored(self):
        # (set first with --any, or None; options of get; section, key; exit, output)
        cases = [
            (None, [], "Settings", "BroadBandKBPS", 0, "56\n"),
            (None, ["--stored"], "Settings", "BroadBandKBPS", 1, ""),
            ("64", [], "Settings", "BroadBandKBPS", 0, "64\n"),
            ("64", ["--stored"], "Settings", "BroadBandKBPS", 0, "64\n"),
            (None, [], "WebAccess", "ServerPort", 0, "85\n"),
            (None, [], "Service", "Enabled", 0, "1\n"),
            (None, [], "Settings", "LastCheckVersion", 0, "101\n"),
            (None, [], "WebAccess", "Host", 0, "\n"),  # a text whose default is empty
            (None, ["--user"], "MainWindow", "Width", 1, ""),  # no default
            (None, [], "Settings", "Nothing", 1, ""),  # not a setting
            # A stored value the program cannot use: the default is in force.
            ("70000", [], "WebAccess", "ServerPort", 0, "85\n"),
            ("70000", ["--stored"], "WebAccess", "ServerPort", 0, "70000\n"),
            ("12abc", [], "Settings", "DialUpKBPS", 0, "12\n"),  # read as the program does
            ("yes", [], "Settings", "CustomASXBanner", 0, "1\n"),
            ("", [], "Settings", "DialUpKBPS", 0, "24\n"),
        ]
        for stored, options, section, key, status, output in cases:
            with self.subTest(stored=stored, options=options, key=key):
                user = ["--user"] if "--user" in options else []
                if stored is not None:
                    self.assertEqual(self.ctl("set", "--any", *user, section, key, stored)
                                     .returncode, 0)
                got = self.ctl("get", *options, section, key)
                self.assertEqual((got.returncode, got.stdout), (status, output), got.stderr)
                if stored == "70000" and not options:
                    self.assertIn("outside 1 to 65535", got.stderr)
                for hive in self.hives():
                    if os.path.exists(hive):
                        os.remove(hive)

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
