#!/usr/bin/env python3
"""Turns the JSON lines of run_all.sh into the Markdown table of BENCHMARKS.md: one row per run,
with its CPU time per listener-minute against Icecast's of the same run of run_all.sh (the
"run" field) at the same count and rate.
    bench/load/summarize.py results.jsonl"""
import json
import sys


def ms(seconds):
    return "-" if seconds < 0 else "%.1f" % (seconds * 1000)


def main(path):
    runs = [json.loads(line) for line in open(path) if line.startswith("{")]
    # Each run's and round's own Icecast: a file may hold several runs of run_all.sh.
    icecast = {(r.get("run"), r.get("round"), r["count"], r["rate"]): r["cpu_s_per_listener_minute"]
               for r in runs if r["label"] == "icecast"}
    print("| N | server | interval ms | complete | CPU s per listener-minute | ÷ Icecast "
          "| KB per listener | first byte p50/p99 ms | 32 chunks p50/p99 ms | server threads "
          "| load avg |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for r in runs:
        cpu = r["cpu_s_per_listener_minute"]
        theirs = icecast.get((r.get("run"), r.get("round"), r["count"], r["rate"]))
        ratio = "%.2f" % (cpu / theirs) if theirs else "-"
        interval = "-" if r["interval_ms"] < 0 else str(r["interval_ms"])
        print("| %d%s | %s | %s | %d | %.5f | %s | %.2f | %s / %s | %s / %s | %s | %.1f |" % (
            r["count"], "" if r["rate"] else " (storm)", r["label"], interval, r["complete"],
            cpu, ratio, r["rss_per_listener_kb"], ms(r["first_byte_p50_s"]),
            ms(r["first_byte_p99_s"]), ms(r["start_p50_s"]), ms(r["start_p99_s"]),
            r.get("server_threads", "-"), r.get("load_avg_1min", -1)))


if __name__ == "__main__":
    main(sys.argv[1])
