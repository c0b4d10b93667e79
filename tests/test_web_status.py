"""The station's figures: /status.json and /metrics of a running `aircaster -service` with
listeners connected, the settings that turn each page off, and `aircasterctl status`
agreeing with the page."""
import json
import os
import re
import signal
import subprocess
import time
import unittest

import aircaster_harness as h
from test_live_encoder_restart import encoder_children

# A source name with the characters that break hand-made JSON and label values.
NAME = 'say "hi" \\ back\tend \xe9'

SAMPLE = re.compile(r'^([a-z_]+)(\{((?:[a-z_]+="(?:[^"\\\n]|\\[\\"n])*",?)*)\})? (-?[0-9]+)$')
LABEL = re.compile(r'([a-z_]+)="((?:[^"\\\n]|\\[\\"n])*)"')


def get(port, path, method="GET"):
    """(head, body) of one request."""
    answer = h.raw_request(port, "%s %s HTTP/1.0\r\n\r\n" % (method, path), limit=10)
    head, _, body = answer.partition(b"\r\n\r\n")
    return head + b"\r\n\r\n", body


def status(port):
    head, body = get(port, "/status.json")
    assert head.startswith(b"HTTP/1.0 200 OK\r\n"), head
    return json.loads(body.decode("utf-8"))


def wait_for_status(port, check, limit=30.0):
    """The first status for which `check` holds."""
    deadline = time.monotonic() + limit
    last = None
    while time.monotonic() < deadline:
        last = status(port)
        if check(last):
            return last
        time.sleep(0.05)
    raise AssertionError("the status never matched: %r" % last)


def unescape_label(text):
    return re.sub(r'\\(.)', lambda m: "\n" if m.group(1) == "n" else m.group(1), text)


def parse_metrics(text):
    """{name: {(labels as sorted tuples): value}}, checking that every line is a HELP, TYPE
    or sample line and that each metric's HELP and TYPE come before its samples."""
    metrics, described = {}, {}
    for line in text.split("\n")[:-1]:
        if line.startswith("# HELP ") or line.startswith("# TYPE "):
            kind, name, rest = line[2:].split(" ", 2)
            described.setdefault(name, set()).add(kind)
            if kind == "TYPE":
                assert rest in ("gauge", "counter"), line
            continue
        m = SAMPLE.match(line)
        assert m, "not a sample line: %r" % line
        name = m.group(1)
        assert described.get(name) == {"HELP", "TYPE"}, line
        labels = tuple(sorted((k, unescape_label(v)) for k, v in LABEL.findall(m.group(3) or "")))
        metrics.setdefault(name, {})[labels] = int(m.group(4))
    return metrics


@h.needs_programs()
class StatusPagesTest(unittest.TestCase):
    def test_figures_follow_the_listeners_on_both_pages_and_in_aircasterctl(self):
        service = h.Service(self, settings=[("Live", "Device1", 1), ("Live", "Name1", NAME)])
        for title in ("one", "two"):
            with open(os.path.join(service.folder("High"), title + ".mp3"), "wb") as f:
                f.write(b"\xff\xfb\x90\x00" * 100)
        service.start()
        port = service.port
        # The two above and whatever the first start placed.
        titles = [n for n in os.listdir(service.folder("High")) if n.endswith(".mp3")]
        self.assertIn("one.mp3", titles)
        recordings = len(titles)

        first = status(port)
        self.assertEqual(first["recordings"], recordings)
        self.assertIsInstance(first["streams"], list)
        self.assertEqual([(s["source"], s["encoder"], s["kbps"]) for s in first["streams"]],
                         [(1, "low", 24), (1, "high", 56)])
        self.assertEqual({s["name"] for s in first["streams"]}, {NAME})

        high = [h.StreamReader(port, "/aircaster.mp3?kbps=56", limit=120) for _ in range(2)]
        low = h.StreamReader(port, "/aircaster.mp3?kbps=24", limit=120)
        for reader in high + [low]:
            self.assertTrue(reader.wait_for_bytes(4096))
        now = wait_for_status(port, lambda s: [x["listeners"] for x in s["streams"]] == [1, 2])
        low_now, high_now = now["streams"]
        self.assertEqual((high_now["listener_peak"], high_now["listeners_total"]), (2, 2))
        self.assertEqual((low_now["listener_peak"], low_now["listeners_total"]), (1, 1))
        self.assertGreaterEqual(high_now["bytes_sent"], 2 * 4096)
        self.assertEqual(high_now["encoder_restarts"], 0)

        # Bytes keep being counted while listeners are served.
        wait_for_status(port, lambda s: s["streams"][1]["bytes_sent"] > high_now["bytes_sent"])

        # One hangs up: fewer now, the same peak and total.
        high[0].close()
        after = wait_for_status(port, lambda s: s["streams"][1]["listeners"] == 1)
        self.assertEqual((after["streams"][1]["listener_peak"],
                          after["streams"][1]["listeners_total"]), (2, 2))

        # HEAD: the GET's head and no body, with the CORS lines.
        head, body = get(port, "/status.json")
        self.assertIn(b"Content-Type: application/json; charset=utf-8\r\n", head)
        self.assertIn(h.CORS_HEADERS, head)
        self.assertRegex(head, rb"Content-Length: %d\r\n" % len(body))
        head_only, nothing = get(port, "/status.json", "HEAD")
        self.assertEqual(nothing, b"")
        self.assertEqual(re.sub(rb"Content-Length: \d+", b"", head_only),
                         re.sub(rb"Content-Length: \d+", b"", head))

        # /metrics is off by default and answers as an unknown path does.
        unknown = h.raw_request(port, "GET /no-such-page HTTP/1.0\r\n\r\n")
        self.assertEqual(h.raw_request(port, "GET /metrics HTTP/1.0\r\n\r\n"), unknown)
        service.set("WebAccess", "Metrics", 1)
        head, body = get(port, "/metrics")
        self.assertTrue(head.startswith(b"HTTP/1.0 200 OK\r\n"), head)
        self.assertIn(b"Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n", head)
        self.assertIn(h.CORS_HEADERS, head)
        metrics = parse_metrics(body.decode("utf-8"))
        self.assertEqual(metrics["aircaster_recordings"], {(): recordings})
        labels = (("encoder", "high"), ("kbps", "56"), ("name", NAME), ("source", "1"))
        self.assertEqual(metrics["aircaster_stream_listeners"][labels], 1)
        self.assertEqual(metrics["aircaster_stream_listeners_peak"][labels], 2)
        self.assertEqual(metrics["aircaster_stream_listeners_total"][labels], 2)
        self.assertGreater(metrics["aircaster_stream_sent_bytes_total"][labels], 8192)
        self.assertEqual(len(metrics["aircaster_stream_listeners"]), 2)
        head_only, nothing = get(port, "/metrics", "HEAD")
        self.assertEqual(nothing, b"")
        self.assertTrue(head_only.startswith(b"HTTP/1.0 200 OK\r\n"))

        # Once nobody listens the figures stand still, and aircasterctl gives the page's.
        high[1].close()
        low.close()
        still = wait_for_status(port, lambda s: [x["listeners"] for x in s["streams"]] == [0, 0])
        told = json.loads(service.ctl("status", "--json"))
        page = status(port)
        uptimes = [doc.pop("uptime_seconds") for doc in (still, told, page)]
        self.assertEqual(sorted(uptimes), uptimes)  # asked in this order
        self.assertEqual(told, page)
        self.assertEqual(told, still)
        text = service.ctl("status")
        self.assertIn("recordings: %d\n" % recordings, text)
        self.assertRegex(text, r"source 1 high \(56 kbps\) .*: listeners 0, peak 2, total 2, "
                               r"bytes sent %d, encoder restarts 0" % told["streams"][1]["bytes_sent"])
        self.assertIn("back\\x09end", text)  # the tab of the name is shown, not obeyed

        # Both pages off: /status.json answers as an unknown path, also to OPTIONS.
        service.set("WebAccess", "StatusJson", 0)
        service.set("WebAccess", "Metrics", 0)
        for path in ("/status.json", "/metrics"):
            for method in ("GET", "HEAD", "OPTIONS"):
                self.assertEqual(
                    h.raw_request(port, "%s %s HTTP/1.0\r\n\r\n" % (method, path)),
                    h.raw_request(port, "%s /no-such-page HTTP/1.0\r\n\r\n" % method),
                    (method, path))
        # aircasterctl still asks the service itself.
        self.assertEqual(json.loads(service.ctl("status", "--json"))["recordings"], recordings)

        self.assertEqual(service.stop(), 0)
        gone = subprocess.run([h.CTL, "status"], env=service.env, capture_output=True, timeout=30)
        self.assertEqual(gone.returncode, 1)
        self.assertIn(b"no service is running", gone.stderr)

    def test_uptime_counts_from_the_start_and_a_killed_encoder_counts_a_restart(self):
        service = h.Service(self, settings=[("Live", "Device1", 1)])
        service.start()
        first = status(service.port)["uptime_seconds"]
        self.assertEqual([s["encoder_restarts"] for s in status(service.port)["streams"]],
                         [0, 0])
        os.kill(encoder_children(service.proc.pid)[56], signal.SIGKILL)
        restarted = wait_for_status(service.port,
                                    lambda s: s["streams"][1]["encoder_restarts"] == 1)
        self.assertEqual(restarted["streams"][0]["encoder_restarts"], 0)
        later = wait_for_status(service.port, lambda s: s["uptime_seconds"] >= first + 1)
        self.assertLess(later["uptime_seconds"], 600)
        uptime = json.loads(service.ctl("status", "--json"))["uptime_seconds"]
        self.assertGreaterEqual(uptime, later["uptime_seconds"])
        self.assertEqual(service.stop(), 0)


if __name__ == "__main__":
    unittest.main()
