"""The tests' download servers: a static file server on 127.0.0.1 over HTTP or TLS, and the
certificates of a certificate authority made for one test with openssl."""
import http.server
import os
import ssl
import subprocess
import threading


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=60)


def make_certificates(folder):
    """A CA and server certificates signed by it (or not) in `folder`; a dict of paths:
    ca, and (cert, key) pairs good (127.0.0.1 and localhost), wrong_name (other.example),
    expired (127.0.0.1, valid in 2020 only) and self_signed (127.0.0.1, signed by itself)."""
    os.makedirs(folder, exist_ok=True)
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", "ca.key", "-out", "ca.pem", "-days", "30", "-subj", "/CN=Aircaster Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    with open(os.path.join(folder, "ca.cnf"), "w") as out:
        out.write("[ca]\ndefault_ca = d\n[d]\ndatabase = index.txt\nnew_certs_dir = .\n"
                  "serial = serial\ndefault_md = sha256\npolicy = p\ncopy_extensions = copy\n"
                  "[p]\ncommonName = supplied\n")
    open(os.path.join(folder, "index.txt"), "w").close()
    with open(os.path.join(folder, "serial"), "w") as out:
        out.write("1000\n")
    made = {"ca": os.path.join(folder, "ca.pem")}
    for name, san, dates in (("good", "IP:127.0.0.1,DNS:localhost", None),
                             ("wrong_name", "DNS:other.example", None),
                             ("expired", "IP:127.0.0.1,DNS:localhost",
                              ("20200101000000Z", "20200102000000Z"))):
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name,
                "-addext", "subjectAltName=" + san, cwd=folder)
        span = ["-startdate", dates[0], "-enddate", dates[1]] if dates else ["-days", "30"]
        openssl("ca", "-batch", "-notext", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile",
                "ca.key", "-in", name + ".csr", "-out", name + ".pem", *span, cwd=folder)
        made[name] = (os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key"))
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", "self_signed.key", "-out", "self_signed.pem", "-days", "30",
            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
            cwd=folder)
    made["self_signed"] = (os.path.join(folder, "self_signed.pem"),
                           os.path.join(folder, "self_signed.key"))
    for path in os.listdir(folder):
        os.chmod(os.path.join(folder, path), 0o644 if path.endswith(".pem") else 0o600)
    return made


class FileServer:
    """Serves the files under `root` on 127.0.0.1, over TLS with `tls` = (cert, key). The
    paths asked for are in `requests`."""

    def __init__(self, root, tls=None):
        self.requests = []
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=root, **kwargs)

            def do_GET(self):
                server.requests.append(self.path)
                super().do_GET()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.httpd.handle_error = lambda *args: None  # refused handshakes are expected
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.base = "%s://127.0.0.1:%d" % ("https" if tls else "http", self.port)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
