"""Programs chosen by a member of the service's group never run as root: component
registrations are kept in the trusted folder, which only root (or the owner of the machine
root) may write, and a member's attempts to register or plant one are refused with a reason.
Runs as root only; elsewhere it skips with a notice."""
import grp
import os
import shutil
import subprocess
import unittest

import aircaster_harness as h
import security_users

GROUP = security_users.MachineTestCase.GROUP


def run(*argv):
    subprocess.run(argv, check=True, capture_output=True, timeout=60)


@unittest.skipUnless(shutil.which("flac") and shutil.which("sox"), "needs flac and sox")
class ComponentTrustTest(security_users.MachineTestCase):
    def setUp(self):
        self.set_up_machine("aircaster-sec-components-")
        # The member's own folder, where it keeps the program it wants root to run.
        self.own = os.path.join(self.dir.name, "member")
        os.makedirs(self.own)
        os.chown(self.own, self.member.uid, self.member.gid)
        self.member_env = dict(self.env, HOME=self.own)
        self.marker = os.path.join(self.own, "ran-as")
        self.program = os.path.join(self.own, "x.sh")
        with open(self.program, "w") as f:
            f.write("#!/bin/sh\nid -u > '%s'\n" % self.marker)
        os.chmod(self.program, 0o755)
        os.chown(self.program, self.member.uid, self.member.gid)
        # The machine folders as a system-service installation shares them with the group:
        # the settings folder and the hive writable by every member.
        self.ctl("set", "Settings", "BroadBandKBPS", "56")
        gid = grp.getgrnam(GROUP).gr_gid
        for path, mode in ((self.etc, 0o2775), (os.path.join(self.etc, "machine.reg"), 0o664)):
            os.chown(path, 0, gid)
            os.chmod(path, mode)
        self.flac = os.path.join(self.dir.name, "Show.flac")
        wav = os.path.join(self.dir.name, "show.wav")
        run("sox", "-n", "-r", "22050", "-c", "1", "-b", "16", wav, "synth", "1", "sine", "440")
        run("flac", "-s", "-f", "-o", self.flac, wav)

    def plant_in_hive(self):
        """The registration as it used to be made: appended to the group-writable hive."""
        line = '[Software\\Quillmere\\Components\\flacdec]\n"Path"="%s"\n' % self.program
        result = self.member.run(["sh", "-c", 'printf "%s" "$1" >> "$2"', "-", line,
                                  os.path.join(self.etc, "machine.reg")])
        self.assertEqual(result.returncode, 0, result.stderr)

    def assert_member_refused(self):
        for user, component in ((self.member, "flacdec"), (self.member, "mp3el"),
                                (self.outsider, "flacdec")):
            refused = user.run([h.CTL, "component", component, self.program],
                               env=self.member_env, timeout=60)
            self.assertEqual(refused.returncode, 2, refused.stderr)
            self.assertIn("aircasterctl: component %s not registered: cannot change " % component,
                          refused.stderr)
            self.assertIn("only root or the owner of %s may change it" % self.root,
                          refused.stderr)

    def test_a_members_program_never_runs_in_roots_import(self):
        # Before root registered anything: the member plants a trusted folder of its own.
        self.assert_member_refused()
        self.plant_in_hive()
        trusted = os.path.join(self.etc, "trusted")
        planted = '[Software\\Quillmere\\Components\\flacdec]\n"Path"="%s"\n' % self.program
        made = self.member.run(["sh", "-c", 'mkdir -m 755 "$1" && printf "%s" "$2" > "$1/c"'
                                ' && chmod 644 "$1/c" && mv "$1/c" "$1/components.reg"', "-",
                                trusted, planted])
        self.assertEqual(made.returncode, 0, made.stderr)
        imported = self.ctl("import", self.flac, check=False)
        self.assertNotEqual(imported.returncode, 0)
        self.assertIn("components registered in %s/components.reg are not used: %s is owned by "
                      "uid %d" % (trusted, trusted, self.member.uid), imported.stderr)
        self.assertIn('install-on-demand component "flacdec"', imported.stderr)
        refused = self.ctl("component", "mp3el", h.MP3ENC, check=False)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("%s is owned by uid %d" % (trusted, self.member.uid), refused.stderr)
        self.assertFalse(os.path.exists(self.marker))

        # Root takes the folder back and registers the real programs.
        shutil.rmtree(trusted)
        self.ctl("component", "mp3el", h.MP3ENC)
        self.ctl("component", "flacdec", shutil.which("flac"))
        self.assert_member_refused()
        self.plant_in_hive()
        replaced = self.member.run(["sh", "-c", 'printf "%s" "$1" > "$2"', "-", planted,
                                    os.path.join(trusted, "components.reg")])
        self.assertNotEqual(replaced.returncode, 0)
        imported = self.ctl("import", self.flac)
        self.assertEqual(self.ctl("list").stdout.split("\n")[0].split("\t")[0], "Show")
        high = os.path.join(self.root, "var", "lib", "Quillmere", "Aircaster", "High", "Show.mp3")
        self.assertGreater(os.path.getsize(high), 1000)
        # The import has ended with its copies made by the registered flac: the member's
        # program never ran.
        self.assertFalse(os.path.exists(self.marker), "the member's program ran")
        self.assertEqual(self.ctl("component", "flacdec").stdout, shutil.which("flac") + "\n")


if __name__ == "__main__":
    unittest.main()
