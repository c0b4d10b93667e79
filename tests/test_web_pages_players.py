"""Playlists, feed and banner of `aircaster -service` as real clients take them: mpg123 plays
what an M3U names (a recording and a live source), an XML parser reads the RSS feed and the
ASX playlist of titles full of markup characters, and the banner is the 1024 x 32 JPEG."""
import html.parser
import math
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import urllib.parse
import wave
import xml.etree.ElementTree as ElementTree

import aircaster_harness as harness
from aircaster_harness import Service, free_port, raw_request

WINDOWS_AGENT = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"
# A recording name with every character that the address encoding or the markup must carry.
# The encoding keeps '#' as it is, and a client cuts an address there, so the names that
# clients follow to the file leave it out.
MARKUP_NAME = "Tom & Jerry's \"Best\" <Hits> %+=;@:,$?"
MARKUP_NAMES = [MARKUP_NAME, MARKUP_NAME + "#"]


def make_mp3(path, seconds=2.0, rate=22050, tone=440):
    """A tone encoded by lame at 56 kbit/s; its bytes."""
    wav = path + ".wav"
    with wave.open(wav, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * tone * i / rate)))
                               for i in range(int(rate * seconds))))
    subprocess.run(["lame", "--quiet", "-b", "56", wav, path], check=True, timeout=60)
    os.remove(wav)
    with open(path, "rb") as f:
        return f.read()


def fetch(url, agent=None, limit=10):
    """The body and content type of a GET."""
    body, headers = harness.fetch(url, {"User-Agent": agent} if agent else None, limit)
    return body, headers.get("Content-Type")


def play(playlist_url, frames=None, limit=60):
    """Lets mpg123 play every entry of a playlist into a WAV file; (channels, rate, samples)."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out.wav")
        args = ["mpg123", "-q", "-w", out]
        if frames:
            args += ["-n", str(frames)]
        subprocess.run(args + ["-@", playlist_url], check=True, timeout=limit,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        with wave.open(out, "rb") as w:
            channels, rate = w.getnchannels(), w.getframerate()
            data = w.readframes(w.getnframes())
    values = struct.unpack("<%dh" % (len(data) // 2), data)
    return channels, rate, values


def tone_of(channels, rate, values, skip_seconds=0.3):
    """The frequency of the first channel, by counting sign changes."""
    s = values[::channels][int(skip_seconds * rate):]
    crossings = sum(1 for a, b in zip(s, s[1:]) if (a < 0) != (b < 0))
    return crossings / 2.0 / (len(s) / rate) if s else 0.0


def jpeg_size(data):
    """(width, height) of a JPEG from its first start-of-frame marker."""
    i = 2
    while i + 9 < len(data) and data[i] == 0xFF:
        marker, length = data[i + 1], (data[i + 2] << 8) | data[i + 3]
        if 0xC0 <= marker <= 0xC3:
            return (data[i + 7] << 8) | data[i + 8], (data[i + 5] << 8) | data[i + 6]
        i += 2 + length
    return None


class LinkCollector(html.parser.HTMLParser):
    """Every (heading, label, href) of the connect page's address rows."""

    def __init__(self):
        super().__init__()
        self.rows, self.heading, self.label, self.cell, self.href = [], None, None, "", None
        self.in_bold = False

    def handle_starttag(self, tag, attrs):
        if tag == "b":
            self.in_bold, self.cell = True, ""
        elif tag == "td":
            self.cell = ""
        elif tag == "a":
            self.href = dict(attrs).get("href")

    def handle_endtag(self, tag):
        if tag == "b":
            self.in_bold, self.heading = False, self.cell
        elif tag == "a" and self.href:
            self.rows.append((self.heading, self.label, self.href))
            self.href = None
        elif tag == "td" and self.href is None and self.cell.strip():
            self.label = self.cell

    def handle_data(self, data):
        self.cell += data


@unittest.skipUnless(shutil.which("mpg123") and shutil.which("lame"), "mpg123 and lame are needed")
class PlaylistPlayersTest(unittest.TestCase):
    def test_mpg123_plays_the_recording_that_an_m3u_of_the_connect_page_names(self):
        service = Service(self, sources=0, settings=[("WebAccess", "FirstDisplay", 1)])
        make_mp3(os.path.join(service.folder("High"), "Tom & Jerry's <Hits>.mp3"))
        service.start()
        page, kind = fetch(service.url("/"))
        self.assertEqual(kind, "text/html; charset=UTF-8")
        links = LinkCollector()
        links.feed(page.decode("utf-8"))
        stream = [href for heading, label, href in links.rows
                  if heading == "Tom & Jerry's <Hits>" and label == "Broadband Stream"]
        self.assertEqual(len(stream), 1, links.rows)
        self.assertEqual(stream[0], service.url("/aircaster.m3u?src=fTom%20%26%20Jerry's%20<Hits>&kbps=56"))
        channels, rate, values = play(stream[0])
        self.assertEqual(rate, 22050)
        self.assertAlmostEqual(len(values) / channels / rate, 2.0, delta=0.15)
        self.assertAlmostEqual(tone_of(channels, rate, values), 440, delta=10)
        self.assertEqual(service.stop(), 0)

    def test_mpg123_plays_a_live_source_from_its_m3u(self):
        service = Service(self, sources=1)
        service.start()
        playlist, kind = fetch(service.url("/aircaster.m3u?src=1&kbps=56"))
        self.assertEqual(kind, "audio/x-mpegurl")
        self.assertEqual(playlist.decode(), "#EXTM3U\r\n#EXTINF:-1,Aircaster Live 1\r\n"
                         "http://127.0.0.1:%d/aircaster.mp3?src=1&kbps=56&ref=\r\n" % service.port)
        # The default capture device plays 440 Hz; 80 frames are a few seconds of the stream.
        channels, rate, values = play(service.url("/aircaster.m3u?src=1&kbps=56"), frames=80)
        self.assertGreater(len(values) / channels / rate, 1.5)
        self.assertAlmostEqual(tone_of(channels, rate, values), 440, delta=15)
        self.assertEqual(service.stop(), 0)


class FeedAndAsxXmlTest(unittest.TestCase):
    def test_feed_of_a_title_with_markup_is_valid_xml_whose_enclosure_serves_the_file(self):
        service = Service(self, sources=0)
        for name in MARKUP_NAMES:
            with open(os.path.join(service.folder("High"), name + ".mp3"), "wb") as f:
                f.write(b"\xff\xf3 not really an mp3, but the bytes must come back")
        recording = os.path.join(service.folder("High"), MARKUP_NAME + ".mp3")
        service.start()
        for name in MARKUP_NAMES:
            src = urllib.parse.quote("f" + name, safe="")
            body, kind = fetch(service.url("/aircaster.rss?src=%s&kbps=56" % src))
            self.assertEqual(kind, "application/rss+xml")
            channel = ElementTree.fromstring(body).find("channel")
            self.assertEqual(channel.findtext("title"), name)
            self.assertEqual(channel.findtext("description"), name + " Audio Subscription")
            self.assertEqual(channel.findtext("link"), service.url("/aircaster.rss"))
            self.assertEqual(channel.findtext("ttl"), "60")
            self.assertEqual(channel.findtext("generator"), "Aircaster v. 1.01")
            item = channel.find("item")
            self.assertEqual(item.findtext("title"), name)
            self.assertEqual(item.findtext("description"), name + " Audio Subscription")
            enclosure = item.find("enclosure")
            self.assertEqual(enclosure.get("type"), "audio/mpeg")
            self.assertTrue(enclosure.get("url").startswith(service.url("/aircaster.mp3?src=f")))
        # A podcast reader follows the enclosure of the last feed without '#' and gets the file.
        feed = ElementTree.fromstring(fetch(service.url(
            "/aircaster.rss?src=%s&kbps=56" % urllib.parse.quote("f" + MARKUP_NAME, safe="")))[0])
        data, kind = fetch(feed.find("channel/item/enclosure").get("url"))
        self.assertEqual(kind, "audio/mpeg")
        with open(recording, "rb") as f:
            self.assertEqual(data, f.read())
        # A live source has no feed: the status line alone.
        self.assertEqual(raw_request(service.port, "GET /aircaster.rss?src=1 HTTP/1.0\r\n\r\n"),
                         b"HTTP/1.0 200 OK\r\n")
        self.assertEqual(service.stop(), 0)

    def test_asx_for_a_title_with_markup_is_valid_xml_and_names_stream_and_banner(self):
        service = Service(self, sources=1, settings=[("Live", "Name1", "Morning <Desk> & \"Co\"")])
        service.start()
        for src, title in [("1", "Morning <Desk> & \"Co\"")] + [("f" + n, n) for n in MARKUP_NAMES]:
            query = "src=%s&kbps=%s" % (urllib.parse.quote(src, safe=""), urllib.parse.quote("<56>"))
            request = ("GET /aircaster.m3u?%s HTTP/1.0\r\nHost: 127.0.0.1:%d\r\nUser-Agent: %s\r\n"
                       "Referer: http://site.example/?a=1&b=<2>\r\n\r\n" % (query, service.port, WINDOWS_AGENT))
            answer = raw_request(service.port, request)
            head, _, body = answer.partition(b"\r\n\r\n")
            self.assertEqual(head + b"\r\n",
                             b"HTTP/1.0 200 OK\r\nContent-Type: video/x-ms-asf\r\n" + harness.CORS_HEADERS)
            asx = ElementTree.fromstring(body)
            self.assertEqual((asx.tag, asx.get("version"), asx.get("BANNERBAR")), ("ASX", "3.0", "fixed"))
            self.assertEqual(asx.findtext("TITLE"), title)
            entry = asx.find("ENTRY")
            self.assertEqual(entry.findtext("TITLE"), title)
            banner = entry.find("BANNER")
            self.assertEqual(banner.get("HREF"), service.url("/asxbanner.jpg?id=2"))
            self.assertEqual(banner.find("moreinfo").get("href"), "http://www.quillmere.example/")
            self.assertEqual(banner.findtext("abstract"), "Click here to go to http://www.quillmere.example/")
            # Percent-decoding the parameters gives back what the request carried (split by
            # hand: a '#' of the name would end the address for a URL parser).
            address, query = entry.find("REF").get("HREF").split("?", 1)
            self.assertEqual(address, service.url("/aircaster.mp3"))
            fields = dict(part.split("=", 1) for part in query.split("&"))
            self.assertEqual(urllib.parse.unquote(fields["src"]), src)
            self.assertEqual(fields["kbps"], "<56>")
            self.assertEqual(urllib.parse.unquote(fields["ref"]), "http://site.example/?a=1&b=<2>")
        picture, kind = fetch(banner.get("HREF"))
        self.assertEqual(kind, "image/jpeg")
        self.assertEqual(jpeg_size(picture), (1024, 32))
        self.assertEqual(service.stop(), 0)

    def test_banner_id_follows_every_start_of_the_web_server(self):
        service = Service(self, sources=0)
        service.start()

        def banner_address():
            body, _ = fetch(service.url("/aircaster.m3u"), agent=WINDOWS_AGENT)
            return ElementTree.fromstring(body).find("ENTRY/BANNER").get("HREF")

        self.assertEqual(banner_address(), service.url("/asxbanner.jpg?id=2"))
        # A restart with the same port leaves the web server running: the same id.
        service.restart()
        service.wait_for_line("Restarting audio input")  # the web side is settled by then
        self.assertEqual(banner_address(), service.url("/asxbanner.jpg?id=2"))
        # A new port starts the web server again.
        service.port = free_port()
        service.set("WebAccess", "ServerPort", service.port)
        service.restart()
        service.wait_for_port(service.port)
        self.assertEqual(banner_address(), service.url("/asxbanner.jpg?id=3"))
        self.assertEqual(service.stop(), 0)

    def test_custom_banner_file_or_an_empty_body(self):
        service = Service(self, sources=0)
        custom = os.path.join(service.dir.name, "mine.jpg")
        with open(custom, "wb") as f:
            f.write(b"\xff\xd8custom banner\xff\xd9")
        service.set("Settings", "CustomASXBanner", 1)
        service.set("Settings", "CustomASXBannerPath", custom)
        service.start()
        picture = b"\xff\xd8custom banner\xff\xd9"
        answer = raw_request(service.port, "GET /asxbanner.jpg?id=2 HTTP/1.0\r\n\r\n")
        head, _, body = answer.partition(b"\r\n\r\n")
        self.assertEqual(body, picture)
        self.assertTrue(head.startswith(b"HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n"
                                        b"Content-Length: %d\r\nAccept-Ranges: bytes\r\n" % len(picture)), head)
        os.remove(custom)
        answer = raw_request(service.port, "GET /asxbanner.jpg HTTP/1.0\r\n\r\n")
        head, _, body = answer.partition(b"\r\n\r\n")
        self.assertEqual(body, b"")
        self.assertIn(b"\r\nContent-Length: 0\r\n", head)
        self.assertEqual(service.stop(), 0)


    def test_hostile_host_headers_give_valid_escaped_answers(self):
        service = Service(self, sources=1)
        service.start()
        markup = "\"><script>alert('x')</script><a b=\"&"
        with open(os.path.join(service.folder("High"), "Show.mp3"), "wb") as f:
            f.write(b"show")
        hosts = [markup + "h" * 300, markup, "n" * 259, ""]
        for host in hosts:
            header = "Host: %s\r\n" % host
            # The feed and the ASX playlist parse as XML and carry the host as it was read.
            feed = raw_request(service.port, "GET /aircaster.rss?src=fShow HTTP/1.0\r\n%s\r\n" % header)
            rss = ElementTree.fromstring(feed.partition(b"\r\n\r\n")[2])
            link = rss.findtext("channel/link")
            self.assertTrue(link.startswith("http://") and link.endswith("/aircaster.rss"), link)
            read_host = link[len("http://"):-len("/aircaster.rss")]
            if host:
                self.assertEqual(read_host, ("Host: " + host)[:259][len("Host: "):])
            else:
                self.assertRegex(read_host, r"^\d+\.\d+\.\d+\.\d+$")  # this computer's address
            playlist = raw_request(service.port, "GET /aircaster.m3u HTTP/1.0\r\n%sUser-Agent: %s\r\n\r\n"
                                   % (header, WINDOWS_AGENT))
            asx = ElementTree.fromstring(playlist.partition(b"\r\n\r\n")[2])
            self.assertEqual(asx.find("ENTRY/BANNER").get("HREF"),
                             "http://%s/asxbanner.jpg?id=2" % read_host)
            # The connect page shows it as text: no element comes from the header.
            page = raw_request(service.port, "GET / HTTP/1.0\r\n%s\r\n" % header).decode("utf-8")
            tags = set()
            collector = html.parser.HTMLParser()
            collector.handle_starttag = lambda tag, attrs: tags.add(tag)
            collector.feed(page)
            self.assertNotIn("script", tags)
            self.assertIn('<a href="http://%s/aircaster.m3u?src=1&kbps=56">'
                          % read_host.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
                          .replace('"', "&quot;").replace("'", "&#39;"), page)
        self.assertEqual(service.stop(), 0)

if __name__ == "__main__":
    unittest.main()
