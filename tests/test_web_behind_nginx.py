"""`aircaster -service` behind Debian's nginx, which ends TLS with a certificate made in the
test, as the README shows: the live stream plays through it unbuffered, a recording is served
with its ranges, and with WebAccess PublicUrl set the playlists and feeds name the https
addresses."""
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import aircaster_harness as h

NGINX = shutil.which("nginx") or ("/usr/sbin/nginx" if os.path.exists("/usr/sbin/nginx") else None)

# The README's site, with the test's ports, certificate and folders.
SITE = """daemon off; master_process off; worker_processes 1;
error_log %(w)s/error.log; pid %(w)s/nginx.pid;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path %(w)s; proxy_temp_path %(w)s; fastcgi_temp_path %(w)s;
  uwsgi_temp_path %(w)s; scgi_temp_path %(w)s;
  server {
    listen 127.0.0.1:%(tls)d ssl;
    ssl_certificate %(w)s/cert.pem;
    ssl_certificate_key %(w)s/key.pem;
    location / {
      proxy_pass http://127.0.0.1:%(port)d;
      proxy_http_version 1.1;
      proxy_set_header Host $host;
      proxy_buffering off;
      proxy_read_timeout 1h;
    }
  }
}
"""


def curl(url, *args):
    done = subprocess.run(["curl", "-s", "-k", "-D", "-", "-o", "-", *args, url],
                          capture_output=True, timeout=60)
    head, _, body = done.stdout.partition(b"\r\n\r\n")
    return head.decode("latin-1"), body


@unittest.skipUnless(NGINX and shutil.which("openssl") and shutil.which("curl") and shutil.which("lame"),
                     "nginx, openssl, curl and lame are needed")
@h.needs_programs()
class BehindNginxTest(unittest.TestCase):
    def test_tls_in_front_plays_the_stream_and_serves_ranges(self):
        from test_web_podcast import make_two_tone_mp3
        service = h.Service(self, settings=[("Live", "Device1", 1)])
        data = make_two_tone_mp3(os.path.join(service.folder("High"), "Show.mp3"), seconds=10)
        work = tempfile.mkdtemp(prefix="aircaster-nginx-")
        self.addCleanup(shutil.rmtree, work, True)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-keyout", os.path.join(work, "key.pem"),
                        "-out", os.path.join(work, "cert.pem")], check=True, capture_output=True,
                       timeout=60)
        tls = h.free_port()
        service.set("WebAccess", "PublicUrl", "https://127.0.0.1:%d" % tls)
        service.start()
        with open(os.path.join(work, "nginx.conf"), "w") as f:
            f.write(SITE % {"w": work, "tls": tls, "port": service.port})
        nginx = subprocess.Popen([NGINX, "-c", os.path.join(work, "nginx.conf"), "-p", work],
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(nginx.wait)
        self.addCleanup(nginx.terminate)
        deadline = time.monotonic() + 20
        while True:
            try:
                socket.create_connection(("127.0.0.1", tls), timeout=1).close()
                break
            except OSError:
                self.assertLess(time.monotonic(), deadline, "nginx does not listen")
                time.sleep(0.05)

        base = "https://127.0.0.1:%d" % tls
        head, body = curl(base + "/aircaster.mp3?src=fShow", "-r", "0-1")
        self.assertTrue(head.startswith("HTTP/1.1 206"), head)
        self.assertIn("Content-Range: bytes 0-1/%d" % len(data), head)
        self.assertEqual(body, data[:2])
        head, body = curl(base + "/aircaster.mp3?src=fShow")
        self.assertEqual(body, data)

        # The live stream comes through as it is made: a few seconds of it, unbuffered.
        stream = subprocess.Popen(["curl", "-s", "-k", "-N", base + "/aircaster.mp3?src=1&kbps=24"],
                                  stdout=subprocess.PIPE)
        got = b""
        deadline = time.monotonic() + 30
        while len(got) < 12000 and time.monotonic() < deadline:
            piece = stream.stdout.read1(65536)
            if not piece:
                break
            got += piece
        stream.kill()
        stream.wait()
        stream.stdout.close()
        frames = h.mp3_frames(got)
        self.assertGreater(len(frames), 20)
        self.assertEqual({kbps for kbps, _ in frames}, {24})

        # What players and podcast apps are given names the https addresses.
        _, m3u = curl(base + "/aircaster.m3u?src=fShow")
        self.assertIn(("%s/aircaster.mp3?src=fShow&kbps=64" % base).encode(), m3u)
        _, feed = curl(base + "/aircaster.rss")
        self.assertIn(('url="%s/aircaster.mp3?src=fShow&amp;kbps=64' % base).encode(), feed)
        self.assertNotIn(b"http://", feed.replace(b"http://www.itunes.com", b"").replace(
            b"http://www.w3.org", b""))
        self.assertEqual(service.stop(), 0)


if __name__ == "__main__":
    unittest.main()
