"""The connect page of `aircaster -service` as headless Chromium renders it: the rendered DOM
holds the welcome, a block per live source and per recording with their addresses, the
private-network warning and the foot, hostile names stay text, and the screenshot shows the
page rather than a blank or an error page."""
import html.parser
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

from aircaster_harness import Service

CHROMIUM = shutil.which("chromium")


def chromium(url, *mode):
    """Runs headless Chromium on `url` with a fresh profile; its standard output."""
    with tempfile.TemporaryDirectory(prefix="aircaster-chromium-") as profile:
        args = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile, "--window-size=1024,1400", *mode, url]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        return subprocess.run(args, check=True, capture_output=True, timeout=90).stdout


def read_png(path):
    """(width, height, rows of RGB tuples) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    i, idat = 8, b""
    while i < len(data):
        length, kind = struct.unpack(">I4s", data[i:i + 8])
        chunk = data[i + 8:i + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", chunk[:10])
        elif kind == b"IDAT":
            idat += chunk
        i += 12 + length
    assert depth == 8 and color in (2, 6), "unexpected PNG format %d/%d" % (depth, color)
    step = 3 if color == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous, p = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[p], bytearray(raw[p + 1:p + 1 + stride])
        p += 1 + stride
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b = previous[x]
            c = previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, step)])
        previous = line
    return width, height, rows


class PageCollector(html.parser.HTMLParser):
    """The text of the page, the bold headings, every link with its text, and the tags used."""

    def __init__(self):
        super().__init__()
        self.text, self.headings, self.links, self.tags = "", [], [], set()
        self._bold = self._link = None

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        if tag == "b":
            self._bold = ""
        elif tag == "a":
            self._link = [dict(attrs).get("href"), ""]

    def handle_endtag(self, tag):
        if tag == "b" and self._bold is not None:
            self.headings.append(self._bold)
            self._bold = None
        elif tag == "a" and self._link is not None:
            self.links.append(tuple(self._link))
            self._link = None

    def handle_data(self, data):
        self.text += data
        if self._bold is not None:
            self._bold += data
        if self._link is not None:
            self._link[1] += data


@unittest.skipUnless(CHROMIUM or os.environ.get("CI"), "chromium is not installed")
class ConnectPageBrowserTest(unittest.TestCase):
    def setUp(self):
        self.service = Service(self, sources=3, settings=[
            ("Live", "Name2", "Studio <script>alert(1)</script> & \"Co\""),
            ("WebAccess", "HostKnown", 1),
            ("WebAccess", "Host", "192.168.1.20"),
            # An installation past its first start: only these recordings, no example.
            ("Settings", "Installed", 1),
        ])
        high = self.service.folder("High")
        for name in ("Morning News.mp3", "Tom & Jerry's <Hits>.mp3", "notes.txt"):
            with open(os.path.join(high, name), "wb") as f:
                f.write(b"\xff\xf3")
        self.service.start()
        self.page = self.service.url("/")

    def test_rendered_page_has_every_block_and_address(self):
        dom = PageCollector()
        dom.feed(chromium(self.page, "--dump-dom").decode("utf-8"))
        self.assertIn("Welcome and thank you for installing Aircaster.", dom.text)
        self.assertIn("This is just an information setup page for Aircaster", dom.text)
        self.assertIn("Because your computer is on a private network", dom.text)
        self.assertIn("Aircaster is made by Quillmere", dom.text)
        # A name with markup is shown as text, never run.
        self.assertNotIn("script", dom.tags)
        studio = "Studio <script>alert(1)</script> & \"Co\""
        headings = [h for h in dom.headings if h not in ("Aircaster", "Aircaster v 1.01")]
        self.assertEqual(headings[:3], ["Aircaster Live 1", studio, "Aircaster Live 3"])
        self.assertEqual(sorted(headings[3:]), ["Morning News", "Tom & Jerry's <Hits>"])

        # Links lead to the host the browser used; their texts name the public host with the
        # server's port, so a copied text works too.
        local = "http://127.0.0.1:%d" % self.service.port
        public = "http://192.168.1.20:%d" % self.service.port
        expected = []
        for n in (1, 2, 3):
            for kbps in (56, 24):
                path = "/aircaster.m3u?src=%d&kbps=%d" % (n, kbps)
                expected.append((local + path, public + path))
        for title in headings[3:]:
            src = {"Morning News": "Morning%20News",
                   "Tom & Jerry's <Hits>": "Tom%20%26%20Jerry's%20<Hits>"}[title]
            for route in ("m3u", "mp3", "rss"):
                for kbps in (56, 24):
                    path = "/aircaster.%s?src=f%s&kbps=%d" % (route, src, kbps)
                    expected.append((local + path, public + path))
        expected.append(("http://www.quillmere.example/", "http://www.quillmere.example/"))
        self.assertEqual(sorted(dom.links), sorted(expected))

    def test_screenshot_shows_the_page(self):
        with tempfile.TemporaryDirectory() as folder:
            png = os.path.join(folder, "page.png")
            chromium(self.page, "--screenshot=" + png)
            if os.environ.get("AIRCASTER_KEEP_SCREENSHOT"):
                shutil.copy(png, os.environ["AIRCASTER_KEEP_SCREENSHOT"])
            width, height, rows = read_png(png)
        self.assertEqual((width, height), (1024, 1400))
        dark = (0x12, 0x37, 0x59)  # the foot's bar
        bar_rows = [y for y, row in enumerate(rows) if sum(1 for p in row if p == dark) > width // 2]
        # The bar is 40 pixels high, near the bottom of the bordered page.
        self.assertGreaterEqual(len(bar_rows), 30)
        self.assertGreater(min(bar_rows), height // 2)
        # Between the header and the foot the page carries text: many rows with dark pixels.
        text_rows = sum(1 for row in rows[:min(bar_rows)]
                        if sum(1 for p in row if max(p) < 0x90) > 20)
        self.assertGreater(text_rows, 300)
        # The red warning text is drawn.
        warning = sum(1 for row in rows for p in row if p[0] > 0x60 and p[1] < 0x30 and p[2] < 0x30)
        self.assertGreater(warning, 200)


if __name__ == "__main__":
    unittest.main()
