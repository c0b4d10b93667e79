"""Headless Chromium plays a recording and the live stream in <audio> elements of a page from
another origin (with crossorigin set, so that only the CORS answer lets it read them), seeks
the recording to its middle and checks currentTime after the seek."""
import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import unittest
import urllib.parse

import aircaster_harness as harness
from aircaster_harness import Service
from test_web_podcast import make_two_tone_mp3

CHROMIUM = shutil.which("chromium")

# The page reports what it saw to /done; its last script, /wait, is answered only then, so the
# page's load (after which Chromium dumps it) waits for the players.
PAGE = """<!doctype html><html><body><p id=result>waiting</p>
<audio id=file crossorigin="anonymous" preload="metadata" src="%(file)s"></audio>
<audio id=live crossorigin="anonymous" src="%(live)s"></audio>
<script>
const seen = {};
const file = document.getElementById('file'), live = document.getElementById('live');
file.muted = true;
live.muted = true;
function report() {
  document.getElementById('result').textContent = JSON.stringify(seen);
  if ((seen.seeked !== undefined || seen.fileError) && (seen.live !== undefined || seen.liveError))
    fetch('/done');
}
file.addEventListener('loadedmetadata', () => { seen.duration = file.duration; file.currentTime = file.duration / 2; });
file.addEventListener('seeked', () => { seen.seeked = file.currentTime; report(); });
file.addEventListener('error', () => { seen.fileError = file.error.code; report(); });
live.addEventListener('timeupdate', () => {
  if (live.currentTime > 0.5 && seen.live === undefined) { seen.live = live.currentTime; report(); }
});
live.addEventListener('error', () => { seen.liveError = live.error.code; report(); });
live.play().catch(e => { seen.liveError = String(e); report(); });
</script>
<script src="/wait"></script>
</body></html>"""


class PageServer:
    """The other origin: the page, /done and /wait, on its own port."""

    def __init__(self, page):
        self.done = threading.Event()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path == "/done":
                    outer.done.set()
                    body, kind = b"", "text/plain"
                elif self.path == "/wait":
                    outer.done.wait(60)
                    body, kind = b"", "text/javascript"
                else:
                    body, kind = page.encode(), "text/html"
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/page.html" % self.server.server_address[1]

    def close(self):
        self.done.set()
        self.server.shutdown()
        self.server.server_close()


def rendered_result(url):
    """What the page's result paragraph says after its load, as Chromium dumps it."""
    with tempfile.TemporaryDirectory(prefix="aircaster-chromium-") as profile:
        args = [CHROMIUM, "--headless", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--autoplay-policy=no-user-gesture-required", "--user-data-dir=" + profile,
                "--dump-dom", url]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        dom = subprocess.run(args, check=True, capture_output=True, timeout=120).stdout.decode()
    start = dom.index('<p id="result">') + len('<p id="result">')
    return json.loads(dom[start:dom.index("</p>", start)])


@unittest.skipUnless(CHROMIUM and shutil.which("lame"), "chromium and lame are needed")
@harness.needs_programs()
class BrowserPlayersTest(unittest.TestCase):
    def test_audio_elements_of_another_origin_play_and_seek(self):
        service = Service(self, settings=[("Live", "Device1", 1)])
        make_two_tone_mp3(os.path.join(service.folder("High"), "Two Tones.mp3"))
        service.start()
        page = PageServer(PAGE % {
            "file": service.url("/aircaster.mp3?src=" + urllib.parse.quote("fTwo Tones")),
            "live": service.url("/aircaster.mp3?src=1"),
        })
        self.addCleanup(page.close)
        seen = rendered_result(page.url)
        self.assertNotIn("fileError", seen)
        self.assertNotIn("liveError", seen)
        self.assertAlmostEqual(seen["duration"], 90, delta=1)
        self.assertAlmostEqual(seen["seeked"], seen["duration"] / 2, delta=0.5)
        self.assertGreater(seen["live"], 0.5)
        service.wait_for_line("Serving file: Two Tones")
        service.wait_for_line("Streaming Aircaster Live 1 (64 kpbs)")
        self.assertEqual(service.stop(), 0)


if __name__ == "__main__":
    unittest.main()
