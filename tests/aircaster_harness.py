"""Shared helpers of the end-to-end tests: `aircaster -service` under a temporary machine
root and home, with the test's own ALSA devices (the paced test capture plugin), settings
written with `aircasterctl`, and clients that listen to what it serves.

Stable interface (other test files import it):
    BIN, AIRCASTER, CTL, MP3ENC, CAPTURE_PLUGIN, STREAM_HEAD, CORS_HEADERS, SANITIZED
    needs_programs(): a class decorator that skips when the programs are not built
    wait_until(condition, limit, pause): a condition's last value, checked until true or limit
    wait_or_fail(condition, what, limit, pause): the same, an AssertionError at the limit
    thread_names(pid), read_until_closed(sock, limit), fetch(url, headers, limit)
    free_port(), raw_request(port, text, limit), tone_device(...), file_device(...)
    Service(test, settings=(), devices=None, sources=1)
        .env .port .root .home .ctl(*args) .set(section, key, value) .folder(name)
        .start(limit, wrapper, wait) .wait_for_engine(limit) .stop(limit) .restart() .stderr() .log_lines() .wait_for_line(line, count, limit)
        .day_log_lines() .url(path) .close()
    StreamReader(port, path): a raw listener on its own thread (.data, .closed, .close(),
        .wait_for_bytes(count, limit), .wait_for_live(after, limit))
    decode_pcm(mp3_bytes, channels), frequency(pcm, channels, channel, rate), mp3_frames(data)
"""
import math
import os
import re
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.request

# Absolute, since component registrations take absolute paths only.
BIN = os.path.abspath(os.environ.get(
    "AIRCASTER_BIN_DIR",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bin")))
BUILD = os.environ.get("AIRCASTER_BUILD_DIR", os.path.join(BIN, ".."))
AIRCASTER = os.path.join(BIN, "aircaster")
CTL = os.path.join(BIN, "aircasterctl")
MP3ENC = os.path.join(BIN, "mp3enc")
CAPTURE_PLUGIN = os.path.join(BUILD, "lib", "alsa", "libasound_module_pcm_aircastertest.so")


def _built_with(option):
    try:
        with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
            return any(line.strip() == option + ":BOOL=ON" for line in f)
    except OSError:
        return False


# Whether the programs are built with AddressSanitizer, whose allocator keeps freed memory in
# quarantine instead of giving it back: a figure of memory returned means nothing there.
SANITIZED = _built_with("AIRCASTER_SANITIZE")

# What every answer of a route carries, so that pages of other origins can read it.
CORS_HEADERS = (b"Access-Control-Allow-Origin: *\r\n"
                b"Access-Control-Expose-Headers: Content-Length, Content-Range, Accept-Ranges, "
                b"icy-br, icy-metaint, icy-name\r\n")
# The service's socket for desktops, in its runtime folder.
PIPE_NAME = "Aircaster Service"

# What a live stream starts with.
STREAM_HEAD = b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n" + CORS_HEADERS + b"\r\n"


# ---- Waits -------------------------------------------------------------------------------------

# Waits give up after generous limits: a busy machine may take many seconds over a restart,
# and only a failing test ever waits them out.
def wait_until(condition, limit=30.0, pause=0.02):
    """Checks `condition` every `pause` seconds until it gives a true value or `limit` seconds
    passed (checking once more at the limit); its last value."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(pause)


def wait_or_fail(condition, what, limit=30.0, pause=0.02):
    """wait_until, failing with "timed out waiting for WHAT" when the condition never held."""
    value = wait_until(condition, limit, pause)
    if not value:
        raise AssertionError("timed out waiting for %s (%s s)" % (what, limit))
    return value


def fetch(url, headers=None, limit=10.0):
    """A GET of `url` with the given request headers: the body and the answer's headers. An
    answer other than 2xx raises urllib.error.HTTPError."""
    request = urllib.request.Request(url, headers=headers or {})
    with urllib.request.urlopen(request, timeout=limit) as answer:
        return answer.read(), answer.headers


def thread_names(pid):
    """The names of the threads of process `pid`, sorted."""
    names = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return sorted(names)


def read_until_closed(sock, limit=3.0):
    """Everything the server sends until it closes (or resets) the connection; None when it is
    still open after `limit` seconds."""
    sock.settimeout(0.2)
    data = b""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            piece = sock.recv(65536)
        except socket.timeout:
            continue
        except ConnectionResetError:
            return data
        if not piece:
            return data
        data += piece
    return None


def needs_programs():
    """Skips a test class when the service, aircasterctl, the encoder or the test capture
    plugin is not built."""
    missing = [p for p in (AIRCASTER, CTL, MP3ENC) if not os.access(p, os.X_OK)]
    if not os.path.exists(CAPTURE_PLUGIN):
        missing.append(CAPTURE_PLUGIN)
    return unittest.skipIf(missing, "not built: %s" % ", ".join(missing))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def recv_exact(sock, count):
    """Reads exactly `count` bytes (fewer only when the peer closes). MSG_WAITALL is no help
    on a socket with a timeout, which Python makes non-blocking underneath."""
    data = b""
    while len(data) < count:
        piece = sock.recv(count - len(data))
        if not piece:
            break
        data += piece
    return data


def raw_request(port, text, limit=5.0):
    """Sends `text` and returns every byte the server sends before it closes (or `limit`)."""
    with socket.create_connection(("127.0.0.1", port), timeout=limit) as s:
        s.sendall(text if isinstance(text, bytes) else text.encode())
        chunks = []
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            s.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                data = s.recv(65536)
            except socket.timeout:
                break
            if not data:
                break
            chunks.append(data)
        return b"".join(chunks)


# ---- ALSA devices ------------------------------------------------------------------------------

def tone_device(name, description, frequency=440, frequency_right=None, rate=44100, channels=2,
                listed=True):
    """A capture device of the test plugin playing a sine. `description` is what the device
    list shows (its first line); listed devices are marked as inputs."""
    fields = "type aircastertest frequency %s rate %d channels %d" % (frequency, rate, channels)
    if frequency_right is not None:
        fields += " frequency_right %s" % frequency_right
    return name, fields, description if listed else None


def file_device(name, description, path, loop=True, rate=44100, channels=2):
    """A capture device of the test plugin playing a raw s16le file."""
    fields = 'type aircastertest file "%s" loop %s rate %d channels %d' % (
        path, "true" if loop else "false", rate, channels)
    return name, fields, description


# Device 0 (ALSA's default) plays 440 Hz; device 1 is "Test Tone 440", device 2 "Test Tone
# 1000", device 3 "Stereo 440/660" (left 440 Hz, right 660 Hz), device 4 "Mono 48k" (660 Hz,
# 48 kHz mono only: it opens through the plug layer).
DEFAULT_DEVICES = [
    ("default", "type aircastertest frequency 440", None),
    tone_device("tone440", "Test Tone 440\nAircaster test", 440),
    tone_device("tone1000", "Test Tone 1000\nAircaster test", 1000),
    tone_device("stereo", "Stereo 440/660\nAircaster test", 440, frequency_right=660),
    tone_device("mono48k", "Mono 48k\nAircaster test", 660, rate=48000, channels=1),
]


def write_alsa_config(path, devices):
    """An ALSA configuration that defines everything itself, so the device list is exactly
    `devices` (in order) whatever the machine has."""
    lines = ['pcm_type.aircastertest { lib "%s" }' % CAPTURE_PLUGIN,
             "pcm.plug { @args [ SLAVE ] @args.SLAVE { type string } type plug slave.pcm $SLAVE }",
             "pcm.null { type null }"]
    for name, fields, description in devices:
        key = "pcm.!default" if name == "default" else "pcm." + name
        hint = ""
        if description is not None:
            # A literal line break inside the quotes; "|IOIDInput" marks the hint as an input.
            hint = ' hint { show on description "%s|IOIDInput" }' % description.replace('"', "'")
        lines.append("%s { %s%s }" % (key, fields, hint))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


# ---- The service -------------------------------------------------------------------------------

class Service:
    """`aircaster -service` under a temporary machine root and home."""

    def __init__(self, test, settings=(), devices=None, sources=1, encoder=True):
        self.dir = tempfile.TemporaryDirectory(prefix="aircaster-e2e-")
        self.root = os.path.join(self.dir.name, "machine")
        self.home = os.path.join(self.dir.name, "home")
        self.env = dict(os.environ, AIRCASTER_ROOT=self.root, HOME=self.home)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"):
            self.env.pop(name, None)
        self.alsa_config = os.path.join(self.dir.name, "asound.conf")
        write_alsa_config(self.alsa_config, DEFAULT_DEVICES if devices is None else devices)
        self.env["ALSA_CONFIG_PATH"] = self.alsa_config
        self.port = free_port()
        self.set("WebAccess", "ServerPort", self.port)
        self.set("Live", "Sources", sources)
        if encoder and os.access(MP3ENC, os.X_OK):
            self.ctl("component", "mp3el", MP3ENC)
        for section, key, value in settings:
            self.set(section, key, value)
        self.stderr_path = os.path.join(self.dir.name, "stderr.txt")
        self.proc = None
        self.stderr_file = None
        test.addCleanup(self.close)

    def ctl(self, *args):
        """Runs aircasterctl in the service's world; its standard output."""
        done = subprocess.run([CTL, *[str(a) for a in args]], env=self.env, check=True,
                              capture_output=True, timeout=30)
        return done.stdout.decode()

    def set(self, section, key, value):
        self.ctl("set", section, key, str(value))

    def write_trust(self, text):
        """Writes trust.conf of the trusted folder (0755 folder, 0644 file, as a distributor
        would)."""
        folder = os.path.join(self.root, "etc", "aircaster", "trusted")
        os.makedirs(folder, mode=0o755, exist_ok=True)
        os.chmod(folder, 0o755)
        path = os.path.join(folder, "trust.conf")
        with open(path + ".new", "w") as out:
            out.write(text)
        os.chmod(path + ".new", 0o644)
        os.rename(path + ".new", path)
        return path

    def folder(self, name):
        """A subfolder ("High", "Low") of the shared data folder, created when missing."""
        path = os.path.join(self.root, "var", "lib", "Quillmere", "Aircaster", name)
        os.makedirs(path, exist_ok=True)
        return path

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def start(self, limit=30.0, wrapper=(), wait=True):
        """Starts the service (through `wrapper`, a command that ends by running its arguments,
        when given) and waits until it listens, unless `wait` is false."""
        if self.stderr_file is None:
            self.stderr_file = open(self.stderr_path, "ab")
        self.proc = subprocess.Popen([*wrapper, AIRCASTER, "-service"], env=self.env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=self.stderr_file)
        if wait:
            self.wait_for_port(self.port, limit)
            self.wait_for_engine(limit)

    def wait_for_port(self, port, limit=30.0):
        self.wait_for_line("aircaster: listening on port %d" % port, limit=limit)

        def connects():
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return True
            except OSError:
                return False
        wait_or_fail(connects, "the server to listen on %d" % port, limit, 0.05)

    def wait_for_engine(self, limit=30.0):
        """Waits until the engine has started: its socket for desktops is there (or it said
        it cannot be), which it makes only once it takes restarts. A SIGHUP sent while the
        web server is still starting is not taken."""
        path = os.path.join(self.root, "run", "aircaster", PIPE_NAME)
        started = wait_until(lambda: os.path.exists(path)
                             or "desktops cannot attach" in self.stderr() or self.ended(), limit)
        if not started or not (os.path.exists(path) or "desktops cannot attach" in self.stderr()):
            raise AssertionError("the engine did not start:\n%s" % self.stderr())

    def ended(self):
        """Whether the service was started and has ended."""
        return self.proc is not None and self.proc.poll() is not None

    def restart(self):
        """SIGHUP: the engine applies the settings as they are now."""
        self.proc.send_signal(signal.SIGHUP)

    def stop(self, limit=10.0):
        """SIGTERM; the exit code."""
        self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(timeout=limit)

    def stderr(self):
        try:
            with open(self.stderr_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def log_lines(self):
        """The log lines on standard error, without their time."""
        return [m.group(1) for m in re.finditer(r"^\d\d:\d\d:\d\d (.*)$", self.stderr(), re.M)]

    def day_log_lines(self):
        """The lines of the day's log files (without their time), in file order."""
        folder = os.path.join(self.home, ".local", "share", "Quillmere", "Aircaster", "Logs")
        lines = []
        if not os.path.isdir(folder):
            return lines
        for name in sorted(os.listdir(folder)):
            if not re.fullmatch(r"20\d\d-\d\d-\d\d Aircaster Log\.txt", name):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                text = f.read().decode("utf-8", "replace")
            lines += [m.group(1) for m in re.finditer(r"^\d\d:\d\d:\d\d (.*)\r$", text, re.M)]
        return lines

    def wait_for_line(self, line, count=1, limit=30.0):
        def seen():
            return sum(1 for l in self.stderr().splitlines() if l == line or l[9:] == line) >= count
        if not wait_until(lambda: seen() or self.ended(), limit) or not seen():
            raise AssertionError("no %d x %r in:\n%s" % (count, line, self.stderr()))

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.stderr_file is not None:
            self.stderr_file.close()
        self.dir.cleanup()


class StreamReader:
    """A listener on its own thread that keeps every byte it receives, with the time each
    piece came; `closed` is set when the server ends the connection."""

    def __init__(self, port, path="/aircaster.mp3", limit=30.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.sock.sendall(("GET %s HTTP/1.0\r\n\r\n" % path).encode())
        self.pieces = []  # (monotonic time, bytes)
        self.lock = threading.Lock()
        self.closed = threading.Event()
        self.closed_at = None
        self.limit = limit
        self.thread = threading.Thread(target=self._run, name="stream-reader", daemon=True)
        self.thread.start()

    def _run(self):
        deadline = time.monotonic() + self.limit
        self.sock.settimeout(0.2)
        while time.monotonic() < deadline:
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                break
            if not data:
                break
            with self.lock:
                self.pieces.append((time.monotonic(), data))
        self.closed_at = time.monotonic()
        self.sock.close()
        self.closed.set()

    @property
    def data(self):
        with self.lock:
            return b"".join(p for _, p in self.pieces)

    def size(self):
        with self.lock:
            return sum(len(p) for _, p in self.pieces)

    def wait_for_bytes(self, count, limit=30.0):
        wait_until(lambda: self.size() >= count or self.closed.is_set(), limit)
        return self.size() >= count

    def wait_for_live(self, after=0.5, limit=10.0):
        """Waits until a piece arrives `after` seconds or more after the first one: the
        backlog, which comes at once, has been sent and the listener now gets the live
        chunks as they come."""
        def live():
            with self.lock:
                return bool(self.pieces) and self.pieces[-1][0] - self.pieces[0][0] >= after
        wait_until(lambda: live() or self.closed.is_set(), limit)
        return live()

    def body(self):
        data = self.data
        end = data.find(b"\r\n\r\n")
        return data[end + 4:] if end >= 0 else b""

    def close(self):
        """Hangs up (a listener that goes away) and waits for the reader thread."""
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.thread.join(5)


# ---- Sound checks ------------------------------------------------------------------------------

def decode_pcm(mp3, channels=None, tool="ffmpeg"):
    """Decodes MP3 bytes to interleaved s16le at the stream's rate; (pcm bytes, rate, channels)."""
    path = tempfile.mktemp(suffix=".mp3")
    with open(path, "wb") as f:
        f.write(mp3)
    try:
        probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                "stream=sample_rate,channels", "-of", "csv=p=0", path],
                               capture_output=True, timeout=30, check=True).stdout.decode()
        rate, chans = [int(x) for x in probe.strip().split(",")[:2]]
        if tool == "mpg123":
            pcm = subprocess.run(["mpg123", "-q", "-s", path], capture_output=True,
                                 timeout=30).stdout
        else:
            args = ["ffmpeg", "-v", "error", "-i", path, "-f", "s16le"]
            if channels:
                args += ["-ac", str(channels)]
                chans = channels
            pcm = subprocess.run(args + ["-"], capture_output=True, timeout=30).stdout
        return pcm, rate, chans
    finally:
        os.unlink(path)


def samples(pcm, channels, channel):
    count = len(pcm) // 2
    values = struct.unpack("<%dh" % count, pcm[:count * 2])
    return values[channel::channels]


def frequency(pcm, channels, channel, rate, skip_seconds=0.2):
    """The frequency of one channel by counting sign changes (the tone is a pure sine)."""
    s = samples(pcm, channels, channel)[int(skip_seconds * rate):]
    crossings = sum(1 for a, b in zip(s, s[1:]) if (a < 0) != (b < 0))
    return crossings / 2.0 / (len(s) / rate) if s else 0.0


def longest_quiet_run(pcm, channels, rate, threshold=1000, skip_seconds=0.2):
    """The longest stretch, in seconds, in which channel 0 stays below `threshold`: a tone
    with a gap in it shows one."""
    s = samples(pcm, channels, 0)[int(skip_seconds * rate):]
    longest = run = 0
    for v in s:
        if abs(v) < threshold:
            run += 1
            longest = max(longest, run)
        else:
            run = 0
    return longest / rate


MPEG1_KBPS = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0]
MPEG2_KBPS = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0]


def mp3_frames(data):
    """(kbit/s, mono) of each MPEG Layer III frame header found by walking frame lengths from
    the first header that is followed by another."""
    rates1 = [44100, 48000, 32000, 0]
    frames = []
    i = 0
    while i + 4 <= len(data):
        b1, b2, b3 = data[i + 1], data[i + 2], data[i + 3]
        version = (b1 >> 3) & 3
        if data[i] != 0xFF or (b1 & 0xE0) != 0xE0 or version == 1 or ((b1 >> 1) & 3) != 1:
            i += 1
            continue
        index, rate_index, padding = b2 >> 4, (b2 >> 2) & 3, (b2 >> 1) & 1
        if index in (0, 15) or rate_index == 3:
            i += 1
            continue
        kbps = (MPEG1_KBPS if version == 3 else MPEG2_KBPS)[index]
        rate = rates1[rate_index] // (1 if version == 3 else 2 if version == 2 else 4)
        length = (144000 * kbps // rate if version == 3 else 72000 * kbps // rate) + padding
        if i + length + 2 <= len(data) and (data[i + length] != 0xFF or
                                            (data[i + length + 1] & 0xE0) != 0xE0):
            i += 1  # a false sync inside frame data
            continue
        frames.append((kbps, (b3 >> 6) == 3))
        i += length
    return frames
