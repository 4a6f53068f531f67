#!/usr/bin/env python3
"""Start to window: the time from the program's start until its window is
mapped, against a bare WebKitGTK window's, each start on a virtual X display
of its own and timed by window_map_time. The two take turns, so that other
work on the machine weighs on both alike; the figure is the median of
VELTAR_START_ROUNDS rounds (7 unless set).

Run sealed (scripts/sealed.sh): the program starts with REAPER unreachable.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

from rest_bench import VirtualDisplay, base_environment, program_environment, ratio_line

GOAL_RATIO = 1.5  # the program's own start adds at most half of WebKitGTK's


def start_to_window_ms(stopwatch, command, environment_for, folder):
    with VirtualDisplay() as display:
        environment = environment_for(display.name, folder)
        log_path = os.path.join(folder, "messages.txt")
        with open(log_path, "wb") as log:
            done = subprocess.run([stopwatch] + command, env=environment, stdout=subprocess.PIPE, stderr=log,
                                  timeout=120)
        if done.returncode != 0:
            with open(log_path, errors="replace") as log:
                raise RuntimeError(f"{command[0]} showed no window:\n{log.read()[-4000:]}")
        return int(done.stdout.decode().strip()) / 1000.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="the veltar-recorder program")
    parser.add_argument("--bare", required=True, help="the bare WebKitGTK window program")
    parser.add_argument("--stopwatch", required=True, help="the window_map_time program")
    arguments = parser.parse_args()
    rounds = int(os.environ.get("VELTAR_START_ROUNDS", "") or 7)
    page = "file://" + os.path.join(os.path.dirname(os.path.abspath(__file__)), "bare_page.html")
    program_near_mac = lambda display, place: program_environment(display, place, "127.0.0.1")

    bare, program = [], []
    with tempfile.TemporaryDirectory(prefix="start-bench-") as folder:
        for round_number in range(rounds):
            place = os.path.join(folder, str(round_number))
            bare.append(start_to_window_ms(arguments.stopwatch, [arguments.bare, page], base_environment,
                                           os.path.join(place, "bare")))
            program.append(start_to_window_ms(arguments.stopwatch, [arguments.program], program_near_mac,
                                              os.path.join(place, "program")))

    bare_ms, program_ms = statistics.median(bare), statistics.median(program)
    ratio = program_ms / bare_ms
    verdict = "met" if ratio <= GOAL_RATIO else "not met"
    print(f"Start to window, median of {rounds} starts each:")
    print(f"  program {program_ms:.1f} ms (fastest {min(program):.1f}), "
          f"bare window {bare_ms:.1f} ms (fastest {min(bare):.1f})")
    print(f"  program / bare window {ratio:.2f}x (goal <= {GOAL_RATIO}x)  {verdict}")
    print(ratio_line("start to window / bare window", f"{ratio:.2f}x", f"<= {GOAL_RATIO:.2f}x", ratio <= GOAL_RATIO))
    return 0


if __name__ == "__main__":
    sys.exit(main())
