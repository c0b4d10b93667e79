"""The podcast feeds of `aircaster -service` as Debian's podcastparser and feedparser read them:
the station feed and a recording's feed parse without a complaint, every enclosure's length is
what a GET of its address returns, guids stay with their titles across a restart and a new
import, dates and durations come from the copies, and the cover is served."""
import json
import os
import shutil
import subprocess
import time
import unittest
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ElementTree

import aircaster_harness as harness
from aircaster_harness import Service
from test_web_podcast import make_two_tone_mp3

# The Debian packages live beside Debian's own interpreter.
DEBIAN_PYTHON = "/usr/bin/python3"

READ_FEED = r"""
import io, json, sys
import feedparser, podcastparser
data = sys.stdin.buffer.read()
url = sys.argv[1]
parsed = feedparser.parse(data)
podcast = podcastparser.parse(url, io.BytesIO(data))
print(json.dumps({
    "bozo": bool(parsed.bozo), "bozo_exception": str(parsed.get("bozo_exception", "")),
    "version": parsed.version, "title": parsed.feed.get("title"),
    "language": parsed.feed.get("language"), "image": parsed.feed.get("image", {}).get("href"),
    "self": [l.get("href") for l in parsed.feed.get("links", []) if l.get("rel") == "self"],
    "entries": [{"title": e.get("title"), "id": e.get("id"), "published": e.get("published"),
                 "duration": e.get("itunes_duration"),
                 "enclosures": [(x.get("href"), x.get("length"), x.get("type"))
                                for x in e.get("enclosures", [])]} for e in parsed.entries],
    "podcast": {"title": podcast.get("title"), "cover": podcast.get("cover_url"),
                "episodes": [{"title": e["title"], "guid": e["guid"], "published": e["published"],
                              "total_time": e["total_time"],
                              "enclosures": [(x["url"], x["file_size"]) for x in e["enclosures"]]}
                             for e in podcast["episodes"]]},
}))
"""


def read_feed(url):
    """What both parsers make of the feed at `url`."""
    with urllib.request.urlopen(url, timeout=30) as answer:
        data = answer.read()
        kind = answer.headers.get("Content-Type")
    done = subprocess.run([DEBIAN_PYTHON, "-c", READ_FEED, url], input=data, capture_output=True,
                          timeout=60, check=True)
    result = json.loads(done.stdout)
    result["data"], result["kind"] = data, kind
    return result


def fetch(url):
    return harness.fetch(url, limit=30)


def parsers_present():
    if not os.access(DEBIAN_PYTHON, os.X_OK):
        return False
    return subprocess.run([DEBIAN_PYTHON, "-c", "import feedparser, podcastparser"],
                          capture_output=True).returncode == 0


@unittest.skipUnless(parsers_present() and shutil.which("lame"),
                     "python3-podcastparser, python3-feedparser and lame are needed")
@harness.needs_programs()
class FeedsTest(unittest.TestCase):
    def test_both_feeds_read_cleanly_and_their_enclosures_match_the_files(self):
        # Installed: no example recording joins the titles of this test.
        service = Service(self, sources=0, settings=[("Settings", "Installed", 1)])
        titles = ["Morning News", "Tom & Jerry's <Best>", "Late Show"]
        for i, title in enumerate(titles):
            for folder in ("High", "Low"):
                path = os.path.join(service.folder(folder), title + ".mp3")
                make_two_tone_mp3(path, seconds=10 + 10 * i)
                # Distinct dates: the first title is the oldest.
                os.utime(path, (1700000000 + 1000 * i, 1700000000 + 1000 * i))
        service.start()

        station = read_feed(service.url("/aircaster.rss"))
        self.assertEqual(station["kind"], "application/rss+xml")
        self.assertFalse(station["bozo"], station["bozo_exception"])
        self.assertEqual(station["version"], "rss20")
        ElementTree.fromstring(station["data"])  # well-formed XML
        self.assertEqual(station["language"], "en")
        self.assertEqual(station["image"], service.url("/aircaster-cover.jpg"))
        self.assertEqual(station["self"], [service.url("/aircaster.rss")])
        # Newest first, every recording.
        self.assertEqual([e["title"] for e in station["entries"]], list(reversed(titles)))
        self.assertEqual([e["title"] for e in station["podcast"]["episodes"]], list(reversed(titles)))
        self.assertEqual(station["podcast"]["cover"], service.url("/aircaster-cover.jpg"))
        for entry, episode in zip(station["entries"], station["podcast"]["episodes"]):
            (url, length, kind), = entry["enclosures"]
            self.assertEqual(kind, "audio/mpeg")
            body, headers = fetch(url)
            self.assertEqual(int(length), len(body), url)
            self.assertEqual(episode["enclosures"], [[url, len(body)]])
            self.assertEqual(headers["Content-Length"], str(len(body)))
            self.assertEqual(entry["id"], episode["guid"])
            seconds = 10 + 10 * titles.index(entry["title"])
            self.assertAlmostEqual(int(entry["duration"]), seconds, delta=1)
            self.assertAlmostEqual(episode["total_time"], seconds, delta=1)
            self.assertEqual(episode["published"], 1700000000 + 1000 * titles.index(entry["title"]))

        # One recording's feed, at dial-up: the Low copy is its enclosure.
        src = urllib.parse.quote("f" + titles[1], safe="")
        one = read_feed(service.url("/aircaster.rss?src=%s&kbps=24" % src))
        self.assertFalse(one["bozo"], one["bozo_exception"])
        self.assertEqual(one["title"], titles[1])
        (entry,) = one["entries"]
        (url, length, _), = entry["enclosures"]
        body, _ = fetch(url)
        with open(os.path.join(service.folder("Low"), titles[1] + ".mp3"), "rb") as f:
            self.assertEqual(body, f.read())
        self.assertEqual(int(length), len(body))
        guids = {e["title"]: e["id"] for e in station["entries"]}
        self.assertEqual(entry["id"], guids[titles[1]])

        # The cover: a 1400 x 1400 JPEG, with HEAD and ranges like the files.
        cover, headers = fetch(service.url("/aircaster-cover.jpg"))
        self.assertEqual(headers["Content-Type"], "image/jpeg")
        self.assertEqual(harness_jpeg_size(cover), (1400, 1400))

        # A restart and a new import of the same title keep every guid.
        self.assertEqual(service.stop(), 0)
        for folder in ("High", "Low"):
            make_two_tone_mp3(os.path.join(service.folder(folder), titles[0] + ".mp3"), seconds=5)
        service.start()
        again = read_feed(service.url("/aircaster.rss"))
        self.assertEqual({e["title"]: e["id"] for e in again["entries"]}, guids)
        self.assertEqual(again["entries"][0]["title"], titles[0])  # now the newest
        self.assertEqual(service.stop(), 0)


def harness_jpeg_size(data):
    """(width, height) from a JPEG's start-of-frame marker."""
    i = 2
    while i + 9 < len(data):
        marker, length = data[i + 1], (data[i + 2] << 8) | data[i + 3]
        if marker in (0xC0, 0xC1, 0xC2):
            return (data[i + 7] << 8) | data[i + 8], (data[i + 5] << 8) | data[i + 6]
        i += 2 + length
    return 0, 0


if __name__ == "__main__":
    unittest.main()
