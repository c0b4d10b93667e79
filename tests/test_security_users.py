"""The users of the security tests: the member runs with the service's group, the outsider
without it, and the member is gone afterwards."""
import grp
import os
import pwd
import shutil
import tempfile
import unittest

from security_users import member_and_outsider, require_root

GROUP = "aircaster"


class SecurityUsersTest(unittest.TestCase):
    def setUp(self):
        require_root(self)

    def test_member_has_the_group_and_the_outsider_does_not(self):
        with member_and_outsider(GROUP) as (member, outsider):
            gid = grp.getgrnam(GROUP).gr_gid
            self.assertEqual(member.groups, [gid])
            self.assertIn(member.name, grp.getgrnam(GROUP).gr_mem)

            m = member.run(["id", "-u"])
            self.assertEqual(m.returncode, 0, m.stderr)
            self.assertEqual(int(m.stdout), member.uid)
            self.assertNotEqual(member.uid, 0)
            m = member.run(["id", "-G"])
            self.assertEqual(m.returncode, 0, m.stderr)
            self.assertIn(gid, [int(g) for g in m.stdout.split()])

            o = outsider.run(["id", "-u"])
            self.assertEqual(int(o.stdout), 65534)
            o = outsider.run(["id", "-G"])
            self.assertEqual(o.returncode, 0, o.stderr)
            groups = [int(g) for g in o.stdout.split()]
            self.assertNotIn(gid, groups)
            self.assertNotIn(0, groups)

            # popen gives the same identity as run.
            p = member.popen(["id", "-u"], stdout=-1, text=True)
            out, _ = p.communicate(timeout=60)
            self.assertEqual(int(out), member.uid)

            # A root-only file stays closed to both.
            # A root-only file in an open folder stays closed to both; the same file made
            # readable to the group opens for the member only.
            folder = tempfile.mkdtemp()
            try:
                os.chmod(folder, 0o755)
                path = os.path.join(folder, "decoy")
                with open(path, "w") as f:
                    f.write("root only\n")
                os.chmod(path, 0o600)
                for user in (member, outsider):
                    self.assertNotEqual(user.run(["cat", path]).returncode, 0, user)
                os.chown(path, 0, gid)
                os.chmod(path, 0o640)
                self.assertEqual(member.run(["cat", path]).stdout, "root only\n")
                self.assertNotEqual(outsider.run(["cat", path]).returncode, 0)
            finally:
                shutil.rmtree(folder)
            name = member.name
        with self.assertRaises(KeyError):
            pwd.getpwnam(name)


if __name__ == "__main__":
    unittest.main()
