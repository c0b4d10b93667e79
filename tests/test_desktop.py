"""The desktop window on a real X display (Xvfb) against a running service: it attaches
instead of starting an engine of its own, draws the service's log lines, a second start brings
it forward and ends, and it keeps working when the service goes away."""
import os
import re
import shutil
import socket
import stat
import subprocess
import tempfile
import time
import unittest

import aircaster_harness as h
from download_server import FileServer

XVFB = shutil.which("Xvfb")
IMPORT = shutil.which("import")
XDOTOOL = shutil.which("xdotool")
# Where the main window is put, clear of the splash, which stands at the screen's centre.
WINDOW = (0, 0, 300, 420)
SCREEN = (1024, 768)
# The socket a running window listens on for a second start.
INSTANCE_SOCKET = "Aircaster Desktop"


def start_display(test):
    """Xvfb on a free display number; the DISPLAY value."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen([XVFB, "-displayfd", str(write_end), "-screen", "0",
                             "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)

    def stop():
        proc.kill()
        proc.wait()
    test.addCleanup(stop)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        raise AssertionError("Xvfb did not start")
    return ":" + number


def screenshot(env, path):
    """The whole screen as a binary PPM; (width, height, bytes)."""
    subprocess.run([IMPORT, "-window", "root", "-depth", "8", "ppm:" + path], env=env,
                   check=True, timeout=30)
    with open(path, "rb") as f:
        data = f.read()
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    return int(m.group(1)), int(m.group(2)), data[m.end():]


def count_pixels(shot, box, near):
    """Pixels of `box` (left, top, width, height) for which near(r, g, b) holds."""
    width, _, pixels = shot
    left, top, w, h = box
    count = 0
    for y in range(top, top + h):
        row = pixels[(y * width + left) * 3:(y * width + left + w) * 3]
        for i in range(0, len(row), 3):
            if near(row[i], row[i + 1], row[i + 2]):
                count += 1
    return count


def ufw_enabled():
    try:
        with open("/etc/ufw/ufw.conf") as f:
            return any(l.strip() in ("ENABLED=yes", 'ENABLED="yes"') for l in f)
    except OSError:
        return False


def log_view_ground(r, g, b):
    return (r, g, b) == (0, 38, 68)


def red_text(r, g, b):
    # The error lines' colour, RGB(246, 40, 80), on the dark ground, with the edges of
    # antialiased strokes.
    return r > 150 and g < 90 and b < 130 and r > 2 * g


@unittest.skipUnless(os.access(h.AIRCASTER, os.X_OK), "aircaster is not built")
@unittest.skipUnless(XVFB and IMPORT, "Xvfb or ImageMagick's import is missing")
class DesktopTest(unittest.TestCase):

    def setUp(self):
        self.service = h.Service(self, sources=0)
        self.service.set("Settings", "Installed", 1)
        # The firewall prompt has been answered for the port (a modal box nobody clicks here).
        self.service.set("WebAccess", "PreviousServerPort", self.service.port)
        display = start_display(self)
        self.work = tempfile.TemporaryDirectory(prefix="aircaster-desktop-")
        self.addCleanup(self.work.cleanup)
        # The desktop user has a home of their own; the machine is the service's.
        self.home = os.path.join(self.work.name, "home")
        self.env = dict(self.service.env, HOME=self.home, DISPLAY=display)
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        # Documents the window opens go to a stand-in that writes down what it was given.
        self.bin_dir = bin_dir = os.path.join(self.work.name, "bin")
        os.makedirs(bin_dir)
        self.opened = os.path.join(self.work.name, "opened.txt")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\necho \"$@\" >> '%s'\n" % self.opened)
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        self.env["PATH"] = bin_dir + os.pathsep + self.env.get("PATH", "")
        for key, value in zip(("X", "Y", "Width", "Height"), WINDOW):
            subprocess.run([h.CTL, "set", "--user", "MainWindow", key, str(value)], env=self.env,
                           check=True)
        self.shot_path = os.path.join(self.work.name, "screen.ppm")
        self.desktops = []

    def tearDown(self):
        for proc in self.desktops:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def start_desktop(self, *args):
        proc = subprocess.Popen([h.AIRCASTER, *args], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(self.work.name, "desktop.err"), "ab"))
        self.desktops.append(proc)
        return proc

    def desktop_log(self):
        folder = os.path.join(self.home, ".local", "share", "Quillmere", "Aircaster", "Logs")
        lines = []
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name), "rb") as f:
                lines += [l[9:] for l in f.read().decode("utf-8", "replace").splitlines()]
        return [l.rstrip("\r") for l in lines]

    def wait_for(self, condition, limit=15.0, what="the condition"):
        h.wait_or_fail(condition, what, limit, 0.1)

    def event_loop_turn(self, limit=15.0):
        """Waits until the first window's event loop has taken a connection to its instance
        socket (one that asks for nothing) and closed it: the window is past everything it
        does before its loop runs (showing itself or not, say) and has handled what came
        before."""
        path = []

        def found():
            for folder, _, names in os.walk(self.home):
                if INSTANCE_SOCKET in names:
                    path.append(os.path.join(folder, INSTANCE_SOCKET))
                    return stat.S_ISSOCK(os.stat(path[-1]).st_mode)
            return False
        self.wait_for(found, limit, what="the instance socket")
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(limit)
            s.connect(path[-1])
            s.shutdown(socket.SHUT_WR)
            self.assertEqual(s.recv(1), b"", "the window answered a request of nothing")

    @staticmethod
    def accepts(port):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=5):
                return True
        except OSError:
            return False

    def visible_window(self, name, limit=30.0):
        """The id of a shown top-level window whose title is exactly `name`, once there is one."""
        found = []

        def shown():
            done = subprocess.run([XDOTOOL, "search", "--onlyvisible", "--name",
                                   "^%s$" % re.escape(name)], env=self.env, capture_output=True,
                                  text=True, timeout=30)
            found[:] = done.stdout.split()
            return bool(found)
        self.wait_for(shown, limit, what="the window \"%s\"" % name)
        return found[0]

    def keys(self, window, *keys):
        """Gives `window` the keyboard focus, then types `keys` through the X server; one
        xdotool run, so the X server handles the focus before the keys."""
        subprocess.run([XDOTOOL, "windowfocus", window, "key", "--clearmodifiers", *keys],
                       env=self.env, check=True, timeout=30)

    def stored(self, section, key):
        done = subprocess.run([h.CTL, "get", "--stored", section, key], env=self.env,
                              capture_output=True, text=True, timeout=30)
        return done.stdout.strip()

    def window_pixels(self, near):
        return count_pixels(screenshot(self.env, self.shot_path), WINDOW, near)

    def test_the_window_attaches_shows_the_services_lines_and_hands_over(self):
        self.service.start()
        # A start at log-on: the window stays hidden (a second argument skips the wait).
        first = self.start_desktop("-logon", "now")
        self.wait_for(lambda: "Aircaster Run" in self.desktop_log(), what="Aircaster Run")
        # Two turns of its event loop: a window it had shown would be drawn by then.
        self.event_loop_turn()
        self.event_loop_turn()
        self.assertEqual(self.window_pixels(log_view_ground), 0)
        # Attached: the service serves, and this process started no engine of its own.
        self.assertNotIn("Starting web server", self.desktop_log())

        # A second start brings the first window forward and ends at once.
        t = time.monotonic()
        second = subprocess.run([h.AIRCASTER, "an", "argument"], env=self.env, timeout=20,
                                capture_output=True)
        self.assertEqual(second.returncode, 0)
        self.assertLess(time.monotonic() - t, 10)
        self.wait_for(lambda: self.window_pixels(log_view_ground) > 20000, what="the window")
        self.assertIsNone(first.poll())

        # Lines the service logs reach the window: error lines are drawn in red.
        self.assertEqual(self.window_pixels(red_text), 0)
        for n in range(5):
            h.raw_request(self.service.port, "GET /aircaster.mp3?src=fnone%d HTTP/1.0\r\n\r\n" % n)
        self.service.wait_for_line("Invalid file request none4")
        self.wait_for(lambda: self.window_pixels(red_text) > 50, what="red lines")
        self.assertNotIn("Invalid file request none4", self.desktop_log())

        # The service goes away: the window goes on and still answers a second start.
        self.assertEqual(self.service.stop(), 0)
        self.event_loop_turn()
        self.assertIsNone(first.poll())
        third = subprocess.run([h.AIRCASTER], env=self.env, timeout=20, capture_output=True)
        self.assertEqual(third.returncode, 0)
        self.assertIsNone(first.poll())

        # The end of the session closes it in order.
        first.terminate()
        self.assertEqual(first.wait(timeout=15), 0)
        self.assertEqual(self.desktop_log()[-1], "Aircaster Exit")
        self.assertFalse(os.path.exists(self.opened))

    @unittest.skipUnless(XDOTOOL, "xdotool is missing")
    def test_the_help_menu_offers_a_newer_version_and_opens_its_page(self):
        site = os.path.join(self.work.name, "site")
        os.makedirs(os.path.join(site, "versions"))
        server = FileServer(site)
        self.addCleanup(server.stop)
        page = server.base + "/news/1.02.html"
        with open(os.path.join(site, "versions", "aircaster.txt"), "w") as f:
            f.write("version=1.02&info=%s" % page)
        self.service.write_trust("VersionServer=%s\n" % server.base)
        self.service.start()
        proc = self.start_desktop()
        main = self.visible_window("Aircaster", 60)
        # Past its start: the first show has only recorded the time, and asked nobody.
        self.event_loop_turn()
        self.assertEqual(server.requests, [])

        # Help (Alt+H) opens on its first entry; the next one is the check.
        self.keys(main, "alt+h", "Down", "Return")
        self.wait_for(lambda: server.requests, 60, what="the version server's request")
        question = self.visible_window("Update Version Available", 60)
        self.assertEqual(self.stored("Settings", "LastCheckVersion"), "")
        self.keys(question, "y")

        # Yes: the page goes to the browser, and that version counts as seen.
        self.wait_for(lambda: os.path.exists(self.opened), 60, what="the page to be opened")
        self.wait_for(lambda: self.stored("Settings", "LastCheckVersion") == "102", 60,
                      what="LastCheckVersion 102")
        with open(self.opened) as f:
            self.assertEqual(f.read().split(), [page])
        self.assertEqual(server.requests, ["/versions/aircaster.txt"])
        self.assertIsNone(proc.poll())
        proc.terminate()
        self.assertEqual(proc.wait(timeout=15), 0)

    def test_without_a_service_the_window_runs_the_engine(self):
        if ufw_enabled():
            self.skipTest("ufw is enabled here: the window would ask about the port")
        port = h.free_port()
        subprocess.run([h.CTL, "set", "WebAccess", "ServerPort", str(port)], env=self.env,
                       check=True)
        subprocess.run([h.CTL, "set", "Settings", "Installed", "0"], env=self.env, check=True)
        # A firewalld that is installed but stopped: no firewall to ask about the new port.
        with open(os.path.join(self.bin_dir, "firewall-cmd"), "w") as f:
            f.write("#!/bin/sh\necho 'not running'\nexit 252\n")
        os.chmod(os.path.join(self.bin_dir, "firewall-cmd"), 0o755)
        proc = self.start_desktop()
        self.wait_for(lambda: "Starting web server" in self.desktop_log(), what="the engine")
        # The new port counts as answered, without a box that would have held the start.
        stored = subprocess.run([h.CTL, "get", "--stored", "WebAccess", "PreviousServerPort"],
                                env=self.env, check=True, capture_output=True, text=True)
        self.assertEqual(stored.stdout.strip(), str(port))
        # The listener binds its port on its own thread, after the line.
        self.wait_for(lambda: self.accepts(port), what="the web server's port")
        body = h.raw_request(port, "GET / HTTP/1.0\r\n\r\n")
        self.assertTrue(body.startswith(b"HTTP/1.0 200"), body[:80])
        # The first run opened the connect page and placed the example recording.
        self.wait_for(lambda: os.path.exists(self.opened), what="the connect page")
        with open(self.opened) as f:
            self.assertEqual(f.read().split(), ["http://localhost:%d" % port])
        example = os.path.join(self.service.folder("High"), "Aircaster Recording Example.mp3")
        self.assertGreater(os.path.getsize(example), 1000)
        proc.terminate()
        self.assertEqual(proc.wait(timeout=15), 0)
        self.assertIn("Stopping web server", self.desktop_log())

    def test_an_end_signal_during_the_start_ends_the_window_in_order(self):
        if ufw_enabled():
            self.skipTest("ufw is enabled here: the window would ask about the port")
        # A new port: the start asks firewall-cmd whether firewalld runs, while the start-up
        # lock's holder (a thread started before the window took the end signals) still
        # holds the lock. The stand-in answers only when the test lets it.
        port = h.free_port()
        subprocess.run([h.CTL, "set", "WebAccess", "ServerPort", str(port)], env=self.env,
                       check=True)
        asked = os.path.join(self.work.name, "asked")
        answer = os.path.join(self.work.name, "answer")
        with open(os.path.join(self.bin_dir, "firewall-cmd"), "w") as f:
            f.write("#!/bin/sh\n"
                    "[ \"$1\" = --state ] || exit 1\n"
                    ": > '%s'\n"
                    "while [ ! -e '%s' ]; do sleep 0.05; done\n"
                    "echo 'not running'\nexit 252\n" % (asked, answer))
        os.chmod(os.path.join(self.bin_dir, "firewall-cmd"), 0o755)
        proc = self.start_desktop()
        self.wait_for(lambda: os.path.exists(asked), what="the firewall question")
        proc.terminate()
        open(answer, "w").close()
        # The window stands up, then ends as the signal asked, in order.
        self.assertEqual(proc.wait(timeout=30), 0)
        log = self.desktop_log()
        self.assertIn("Aircaster Run", log)
        self.assertEqual(log[-1], "Aircaster Exit")


if __name__ == "__main__":
    unittest.main()
