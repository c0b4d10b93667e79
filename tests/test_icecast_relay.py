"""More listeners than one machine holds: Icecast relays a live stream of the service (with
the relay configuration the README gives, tools/icecast-relay.xml), and a listener of the
relay hears the input's tone."""
import os
import pwd
import re
import shutil
import subprocess
import time
import unittest

import aircaster_harness as h

CONFIG = os.path.join(os.environ.get("AIRCASTER_SOURCE_DIR", os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..")), "tools", "icecast-relay.xml")
ICECAST = shutil.which("icecast2") or "/usr/bin/icecast2"


def relay_config(our_port, relay_port, log_folder):
    """The README's configuration with this test's ports and log folder; run as root, Icecast
    changes to its Debian account as the configuration says, otherwise it stays who it is."""
    with open(CONFIG) as f:
        text = f.read()
    text = text.replace("<port>8000</port>",
                        "<port>%d</port><bind-address>127.0.0.1</bind-address>" % relay_port)
    text = text.replace("<port>85</port>", "<port>%d</port>" % our_port)
    text = text.replace("/var/log/icecast2", log_folder)
    if os.geteuid() != 0:
        text = re.sub(r"<changeowner>.*?</changeowner>", "", text, flags=re.S)
    return text


@unittest.skipUnless(os.access(ICECAST, os.X_OK), "icecast2 is not installed")
@h.needs_programs()
class IcecastRelayTest(unittest.TestCase):

    def test_a_listener_of_the_relay_hears_the_live_tone(self):
        service = h.Service(self, settings=[("Live", "Device1", 2)])  # 1000 Hz
        service.start()
        relay_port = h.free_port()
        log_folder = os.path.join(service.dir.name, "icecast-log")
        os.makedirs(log_folder)
        if os.geteuid() == 0:
            account = pwd.getpwnam("icecast2")
            os.chmod(service.dir.name, 0o755)
            os.chown(log_folder, account.pw_uid, account.pw_gid)
        path = os.path.join(service.dir.name, "icecast.xml")
        with open(path, "w") as f:
            f.write(relay_config(service.port, relay_port, log_folder))
        icecast = subprocess.Popen([ICECAST, "-c", path], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (icecast.terminate(), icecast.wait(10)))

        # The relay connects by itself (on-demand 0); the mount exists once it has.
        url = "http://127.0.0.1:%d/live" % relay_port
        deadline = time.monotonic() + 20
        reply = b""
        while time.monotonic() < deadline:
            done = subprocess.run(["curl", "-s", "-m", "3", url], capture_output=True, timeout=15)
            reply = done.stdout
            if len(reply) > 8000:
                break
            time.sleep(0.2)
        self.assertGreater(len(reply), 8000, "the relay serves no stream")
        frames = h.mp3_frames(reply)
        self.assertGreater(len(frames), 20)
        self.assertEqual({f[0] for f in frames}, {56})
        pcm, rate, channels = h.decode_pcm(reply)
        self.assertAlmostEqual(h.frequency(pcm, channels, 0, rate), 1000, delta=20)
        self.assertIn("Streaming Aircaster Live 1 (56 kpbs)", service.log_lines())


if __name__ == "__main__":
    unittest.main()
