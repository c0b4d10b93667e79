"""A restart of `aircaster -service` that changes a stream's bitrate ends that stream's
listeners, as if the stream had ended, and a listener after it gets the new format alone; a
restart that changes nothing keeps them."""
import socket
import unittest

import aircaster_harness as h


@h.needs_programs()
class FormatChangeTest(unittest.TestCase):
    def test_a_new_bitrate_ends_its_listeners_and_an_unchanged_one_keeps_them(self):
        service = h.Service(self, settings=[("Live", "Device1", 1)])
        service.start()
        listener = socket.create_connection(("127.0.0.1", service.port), timeout=20)
        listener.sendall(b"GET /aircaster.mp3?kbps=56 HTTP/1.0\r\n\r\n")
        head = h.recv_exact(listener, len(h.STREAM_HEAD) + 8192)
        self.assertEqual(head[:len(h.STREAM_HEAD)], h.STREAM_HEAD)
        low = socket.create_connection(("127.0.0.1", service.port), timeout=20)
        low.sendall(b"GET /aircaster.mp3?kbps=24 HTTP/1.0\r\n\r\n")
        h.recv_exact(low, len(h.STREAM_HEAD) + 4096)

        service.set("Settings", "BroadBandKBPS", 64)
        service.restart()
        service.wait_for_line("Restarting audio input")
        rest = h.read_until_closed(listener, 15)
        self.assertIsNotNone(rest, "the broadband listener was not ended")
        listener.close()
        service.wait_for_line("Streaming Aircaster Live 1 stopped")
        frames = h.mp3_frames(head[len(h.STREAM_HEAD):] + rest)
        self.assertEqual({kbps for kbps, _ in frames}, {56})  # no frame of the new format

        # The dial-up stream kept its format, and its listener.
        again = socket.create_connection(("127.0.0.1", service.port), timeout=20)
        again.sendall(b"GET /aircaster.mp3?kbps=64 HTTP/1.0\r\n\r\n")
        data = h.recv_exact(again, len(h.STREAM_HEAD) + 16384)
        again.close()
        frames = h.mp3_frames(data[len(h.STREAM_HEAD):])
        self.assertGreater(len(frames), 10)
        self.assertEqual({kbps for kbps, _ in frames}, {64})
        low.settimeout(5)
        self.assertTrue(h.recv_exact(low, 2048))  # still streaming
        low.close()
        self.assertEqual(service.stop(), 0)


if __name__ == "__main__":
    unittest.main()
