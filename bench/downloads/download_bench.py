#!/usr/bin/env python3
"""Downloads of a 200 MB file from Debian's nginx on 127.0.0.1, over http: and https:, by our
client (bench/download_client, downloadToFile) and by curl -o, side by side in one run: wall
time, processor time (user + system) and peak memory (maximum resident set) of each client,
medians of --reps runs, and ours / curl. Then the time from a missing component to a finished
import: `aircasterctl import` of an Ogg file whose decoder is not registered, the installer
served by nginx, against the same import with the decoder already registered.

    bench/downloads/download_bench.py --build build [--reps 5] [--megabytes 200]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests"))
sys.path.insert(0, os.path.join(HERE, ".."))
from download_server import make_certificates  # noqa: E402
from bench_helpers import free_port, timed, wait_port  # noqa: E402


def start_nginx(work, root, port, tls_port, cert):
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    conf = os.path.join(work, "nginx.conf")
    with open(conf, "w") as f:
        f.write("""daemon off; master_process off; worker_processes 1;
error_log %(w)s/nginx-error.log; pid %(w)s/nginx.pid;
events { worker_connections 1024; }
http { access_log off; sendfile on; tcp_nopush on; keepalive_timeout 0;
  client_body_temp_path %(w)s; proxy_temp_path %(w)s; fastcgi_temp_path %(w)s;
  uwsgi_temp_path %(w)s; scgi_temp_path %(w)s;
  server { listen 127.0.0.1:%(p)d; root %(r)s; }
  server { listen 127.0.0.1:%(t)d ssl; root %(r)s; ssl_certificate %(c)s;
           ssl_certificate_key %(k)s; } }
""" % {"w": work, "p": port, "t": tls_port, "r": root, "c": cert[0], "k": cert[1]})
    web = subprocess.Popen([nginx, "-c", conf, "-p", work], stderr=subprocess.DEVNULL)
    wait_port(port)
    wait_port(tls_port)
    return web


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--megabytes", type=int, default=200)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    client = os.path.join(build, "bench", "download_client")
    ctl = os.path.join(build, "bin", "aircasterctl")
    with tempfile.TemporaryDirectory(prefix="aircaster-download-bench-") as work:
        certs = make_certificates(os.path.join(work, "certs"))
        site = os.path.join(work, "site")
        os.makedirs(os.path.join(site, "components"))
        block = os.urandom(1 << 20)
        with open(os.path.join(site, "big.bin"), "wb") as f:
            for _ in range(options.megabytes):
                f.write(block)
        with open(os.path.join(site, "small.bin"), "wb") as f:
            f.write(block)
        port, tls_port = free_port(), free_port()
        web = start_nginx(work, site, port, tls_port, certs["good"])
        try:
            out = os.path.join(work, "out.bin")
            print("| scheme | client | wall s | CPU s | peak RSS MiB | wall ours ÷ curl |"
                  " CPU ours ÷ curl |")
            print("|---|---|---|---|---|---|---|")
            for scheme, p in (("http", port), ("https", tls_port)):
                url = "%s://127.0.0.1:%d/big.bin" % (scheme, p)
                runs = {"ours": [], "curl": []}
                for _ in range(options.reps):
                    runs["ours"].append(timed([client, url, out, certs["ca"]]))
                    if os.path.getsize(out) != options.megabytes << 20:
                        raise RuntimeError("short download")
                    os.unlink(out)
                    runs["curl"].append(timed(["curl", "-sS", "--cacert", certs["ca"], "-o", out,
                                               url]))
                    os.unlink(out)
                med = {k: [statistics.median(r[i] for r in v) for i in range(3)]
                       for k, v in runs.items()}
                for who in ("ours", "curl"):
                    wall, cpu, rss = med[who]
                    ratio = ("%.2f" % (wall / med["curl"][0]), "%.2f" % (cpu / med["curl"][1])) \
                        if who == "ours" else ("", "")
                    print("| %s | %s | %.3f | %.3f | %.1f | %s | %s |" %
                          (scheme, who, wall, cpu, rss / 1024, *ratio))
            # Memory that does not grow with the body: the same client on a 1 MB file.
            for scheme, p in (("http", port), ("https", tls_port)):
                url = "%s://127.0.0.1:%d/small.bin" % (scheme, p)
                rss = statistics.median(timed([client, url, out, certs["ca"]])[2]
                                        for _ in range(options.reps))
                print("| %s | ours, 1 MB file | | | %.1f | | |" % (scheme, rss / 1024))
            install_figures(ctl, site, port, work, options.reps)
        finally:
            web.terminate()
            web.wait()


def install_figures(ctl, site, port, work, reps):
    ogg = os.path.join(work, "take.ogg")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", ogg, "synth", "10", "sine", "440"],
                   check=True)
    key = os.path.join(work, "publisher.key")
    public = subprocess.run([ctl, "publisher", "keygen", key], check=True, capture_output=True,
                            text=True).stdout.strip()
    subprocess.run([ctl, "publisher", "pack", "oggdec", shutil.which("oggdec"), "--key", key,
                    "--publisher", "Bench", "-o",
                    os.path.join(site, "components", "oggdec.exe")], check=True)
    size = os.path.getsize(os.path.join(site, "components", "oggdec.exe"))
    results = {"missing": [], "registered": []}
    for i in range(reps):
        for case in ("missing", "registered"):
            root = os.path.join(work, "world%d%s" % (i, case))
            env = dict(os.environ, AIRCASTER_ROOT=os.path.join(root, "machine"),
                       HOME=os.path.join(root, "home"))
            for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"):
                env.pop(name, None)
            subprocess.run([ctl, "component", "mp3el", os.path.join(os.path.dirname(ctl),
                                                                    "mp3enc")],
                           env=env, check=True, capture_output=True)
            trusted = os.path.join(root, "machine", "etc", "aircaster", "trusted")
            with open(os.path.join(trusted, "trust.conf"), "w") as f:
                f.write("ComponentHost=http://127.0.0.1:%d\nPublisher=Bench\nPublisherKey=%s\n"
                        % (port, public))
            os.chmod(os.path.join(trusted, "trust.conf"), 0o644)
            if case == "registered":
                subprocess.run([ctl, "component", "oggdec", shutil.which("oggdec")], env=env,
                               check=True, capture_output=True)
            wall, cpu, _ = timed([ctl, "import", ogg], env=env)
            results[case].append(wall)
    missing = statistics.median(results["missing"])
    registered = statistics.median(results["registered"])
    print()
    print("| import of a 10 s Ogg file | wall s (median of %d) |" % reps)
    print("|---|---|")
    print("| decoder missing: download (%.1f MB installer), check, install, import | %.3f |"
          % (size / 1e6, missing))
    print("| decoder registered | %.3f |" % registered)
    print("| the install's share | %.3f |" % (missing - registered))


if __name__ == "__main__":
    main()
