"""Real users for the root-only security tests: a member of the service's group and an
outsider, each able to run a command as itself through setpriv.

Stable interface (other test files import it):
    require_root(testcase): skips, with a notice on standard error, unless this runs as root
        and setpriv and useradd exist
    member_and_outsider(group="aircaster"): a context manager yielding (member, outsider)
        .name .uid .gid .groups .command(argv) .run(argv, **kw) .popen(argv, **kw)
    MachineTestCase: a unittest.TestCase whose set_up_machine(prefix) gives it the users and a
        machine root of its own: .member .outsider .dir .root .env (root's) .etc .ctl(*args)

The member is a fresh user made with useradd (no home) whose supplementary group is `group`;
the outsider is nobody (65534) with no supplementary groups. The group is made with
groupadd --system when it is missing and removed again only by the test that made it, once no
test's member is left in it. Setup and teardown take one lock, so tests running at the same
time share the group safely.
"""
import contextlib
import fcntl
import grp
import itertools
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest

import aircaster_harness as h

# Users made here are named PREFIX<pid>x<n>; one left behind by a killed test is removed by
# the next setup once its process is gone.
PREFIX = "acsec"
STATE_DIR = "/run/aircaster-test-users"
OUTSIDER_ID = 65534

_counter = itertools.count(1)


def require_root(testcase):
    """Skips `testcase` (a unittest.TestCase) with a visible notice unless the test runs as
    root and the programs that make users and switch to them exist."""
    missing = [p for p in ("setpriv", "useradd", "userdel", "groupadd") if shutil.which(p) is None]
    reason = None
    if os.geteuid() != 0:
        reason = "needs root to create users (euid %d)" % os.geteuid()
    elif missing:
        reason = "needs %s" % ", ".join(missing)
    if reason:
        print("\nNOTICE: %s skipped: %s" % (testcase.id(), reason), file=sys.stderr, flush=True)
        testcase.skipTest(reason)


class User:
    """One user a test acts as. `groups` are the supplementary group ids it runs with."""

    def __init__(self, name, uid, gid, groups, prefix):
        self.name = name
        self.uid = uid
        self.gid = gid
        self.groups = list(groups)
        self._prefix = list(prefix)

    def command(self, argv):
        """`argv` run through setpriv as this user."""
        return self._prefix + ["--"] + list(argv)

    def run(self, argv, **kw):
        """subprocess.run of `argv` as this user; output captured as text unless `kw` says
        otherwise."""
        kw.setdefault("capture_output", True)
        kw.setdefault("text", True)
        return subprocess.run(self.command(argv), **kw)

    def popen(self, argv, **kw):
        """subprocess.Popen of `argv` as this user."""
        return subprocess.Popen(self.command(argv), **kw)

    def __repr__(self):
        return "User(%s uid=%d gid=%d groups=%s)" % (self.name, self.uid, self.gid, self.groups)


def _setpriv_prefix(uid, gid, groups):
    prefix = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid]
    if groups:
        prefix.append("--groups=" + ",".join(str(g) for g in groups))
    else:
        prefix.append("--clear-groups")
    return prefix


def _quiet(argv):
    return subprocess.run(argv, capture_output=True, text=True)


def _group_has_members(name):
    try:
        g = grp.getgrnam(name)
    except KeyError:
        return False
    return bool(g.gr_mem) or any(p.pw_gid == g.gr_gid for p in pwd.getpwall())


def _remove_stale_users():
    """Removes users of earlier runs whose test process no longer exists."""
    for p in pwd.getpwall():
        if not p.pw_name.startswith(PREFIX):
            continue
        pid = p.pw_name[len(PREFIX):].split("x", 1)[0]
        if pid.isdigit() and not os.path.exists("/proc/" + pid):
            _quiet(["userdel", p.pw_name])


@contextlib.contextmanager
def _setup_lock():
    os.makedirs(STATE_DIR, mode=0o700, exist_ok=True)
    fd = os.open(os.path.join(STATE_DIR, "lock"), os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o600)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)


@contextlib.contextmanager
def member_and_outsider(group="aircaster"):
    """Yields (member, outsider) and removes the member (and the group, if made here and now
    unused) afterwards."""
    marker = os.path.join(STATE_DIR, "made-group-" + group)
    name = "%s%dx%d" % (PREFIX, os.getpid(), next(_counter))
    with _setup_lock():
        _remove_stale_users()
        try:
            grp.getgrnam(group)
        except KeyError:
            r = _quiet(["groupadd", "--system", group])
            if r.returncode != 0:
                raise RuntimeError("groupadd %s failed: %s" % (group, r.stderr.strip()))
            with open(marker, "w"):
                pass
        r = _quiet(["useradd", "--no-create-home", "--shell", "/usr/sbin/nologin",
                    "--groups", group, name])
        if r.returncode != 0:
            raise RuntimeError("useradd %s failed: %s" % (name, r.stderr.strip()))
    try:
        group_id = grp.getgrnam(group).gr_gid
        p = pwd.getpwnam(name)
        member = User(name, p.pw_uid, p.pw_gid, [group_id],
                      _setpriv_prefix(p.pw_uid, p.pw_gid, [group_id]))
        try:
            outsider_name = pwd.getpwuid(OUTSIDER_ID).pw_name
        except KeyError:
            outsider_name = "nobody"
        outsider = User(outsider_name, OUTSIDER_ID, OUTSIDER_ID, [],
                        _setpriv_prefix(OUTSIDER_ID, OUTSIDER_ID, []))
        yield member, outsider
    finally:
        with _setup_lock():
            _quiet(["userdel", name])
            if os.path.exists(marker) and not _group_has_members(group):
                if _quiet(["groupdel", group]).returncode == 0:
                    os.unlink(marker)


class MachineTestCase(unittest.TestCase):
    """A root-only test with a member and an outsider of the service's group and a machine
    root of its own in a temporary folder that every user may enter."""

    GROUP = "aircaster"

    def set_up_machine(self, prefix):
        """Skips unless root; makes the users (removed after the test), the folder
        (self.dir), the machine root (self.root, with self.etc its settings folder) and
        root's environment for it (self.env, with a home of its own and no XDG folders)."""
        require_root(self)
        users = member_and_outsider(self.GROUP)
        self.member, self.outsider = users.__enter__()
        self.addCleanup(users.__exit__, None, None, None)
        self.dir = tempfile.TemporaryDirectory(prefix=prefix)
        self.addCleanup(self.dir.cleanup)
        os.chmod(self.dir.name, 0o755)
        self.root = os.path.join(self.dir.name, "machine")
        self.etc = os.path.join(self.root, "etc", "aircaster")
        self.env = dict(os.environ, AIRCASTER_ROOT=self.root,
                        HOME=os.path.join(self.dir.name, "root-home"))
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"):
            self.env.pop(name, None)

    def ctl(self, *args, check=True):
        """aircasterctl as root on this machine root."""
        return subprocess.run([h.CTL, *args], env=self.env, check=check, capture_output=True,
                              text=True, timeout=120)
