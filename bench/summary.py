#!/usr/bin/env python3
"""The summary of one scripts/bench run: every ratio the benchmarks must
print, with its value, its goal and whether it was met, gathered from the
"RATIO <name>\t<value>\t<goal>\t<met|not met>" lines in the run's output.
A ratio nobody printed shows as missing; lines beyond the list follow it.

summary.py <output of the run> [benchmarks that failed to run...]
"""
import re
import sys

COLOUR = re.compile(r"\x1b\[[0-9;]*m")  # Google Benchmark's console colours

# The round trips of bench/usb_limit_reporter.h whose figures are judged.
ROUND_TRIPS = ("2", "5", "10")

# Each benchmark with the ratios it prints, in the order of the summary.
EXPECTED = [
    ("title_to_take_latency_bench", ["title to take p50 / 20 ms pass", "title to take p99 / 20 ms pass"]),
    ("sample_link_bench", ["sample link p99 / UDP echo, worker idle",
                           "sample link p99 / UDP echo, worker in 300 ms mixer exchanges"]),
    ("state_view_bench", [f"state answer / bare dump, status_kib:{kib}" for kib in (1, 16, 64)]),
    ("osc_codec_bench", [f"OSC {operation} {message} / liblo" for operation in ("encode", "decode")
                         for message in ("largest_8192_bytes", "sixteen_arguments", "xinfo_reply")]),
    ("wire_channel_bench", ["handshake CPU, initiator / two raw X25519", "handshake CPU, responder / two raw X25519"]),
    ("update_download_bench", ["verified download / curl", "SHA-256 file_matches / openssl dgst"]),
    ("privacy_filter_bench", ["privacy filter worst / typical line"]),
    ("start_window_bench", ["start to window / bare window"]),
    ("rest_bench", [f"idle {what}, REAPER {reach}" for reach in ("unreachable", "reachable")
                    for what in ("CPU over bare window", "memory / bare window")]),
    ("usb_recording_bench", [f"USB record {step} / 2.5 s, {rtt} ms round trip"
                             for step in ("start", "closing restore") for rtt in ROUND_TRIPS]),
    ("usb_playback_bench", [f"USB playback {step} / 2.5 s, {rtt} ms round trip"
                            for step in ("start", "closing restore") for rtt in ROUND_TRIPS]),
]

# Goals no issue states: our own yardsticks, marked in the summary so nobody
# reads them as promises. The closing restore after a playback at 5 ms is the
# one USB goal that is stated.
STATED_USB = "USB playback closing restore / 2.5 s, 5 ms round trip"


def goal_is_ours(name):
    if name.startswith("USB "):
        return name != STATED_USB
    return name.startswith("OSC ") or name.startswith("start to window")


def printed_ratios(path):
    found = {}
    with open(path, errors="replace") as output:
        for line in output:
            line = COLOUR.sub("", line)
            if not line.startswith("RATIO "):
                continue
            fields = line.rstrip("\n")[len("RATIO "):].split("\t")
            if len(fields) == 4:
                found[fields[0]] = fields[1:]
    return found


def main():
    found = printed_ratios(sys.argv[1])
    failed = set(sys.argv[2:])
    rows = []
    for benchmark, names in EXPECTED:
        gone = ["missing", "", f"{benchmark} failed" if benchmark in failed else "not printed"]
        for name in names:
            rows.append([name] + found.pop(name, gone))
    rows.extend([name] + fields for name, fields in found.items())
    for row in rows:
        if row[1] != "missing" and goal_is_ours(row[0]):
            row[2] += " *"
    width = max(len(row[0]) for row in rows)
    value_width = max(len(row[1]) for row in rows)
    goal_width = max(len(row[2]) for row in rows)
    print("\n== summary: each ratio with its goal ==")
    for name, value, goal, verdict in rows:
        print(f"  {name:<{width}}  {value:>{value_width}}  {goal:<{goal_width}}  {verdict}")
    met = sum(1 for row in rows if row[3] == "met")
    missing = sum(1 for row in rows if row[1] == "missing")
    print(f"  {met} of {len(rows)} met, {len(rows) - met - missing} not met, {missing} missing")
    print("  * a goal of our own: no goal is stated for this ratio")
    return 0


if __name__ == "__main__":
    sys.exit(main())
