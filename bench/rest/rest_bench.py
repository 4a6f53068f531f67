#!/usr/bin/env python3
"""The program at rest: CPU and memory of its whole process tree (the main
process and WebKit's children) with its page open and nothing to do, against a
bare WebKitGTK window showing a small local page, on a virtual X display.

Run sealed (scripts/sealed.sh), so that the fake REAPER owns loopback's port
8080. VELTAR_REST_SECONDS sets the measured time (60 s unless set),
VELTAR_REST_SETTLE_SECONDS the time each window gets to load first (15 s).
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time
import uuid

CPU_GOAL_POINTS = 0.5  # % of one core more than the bare window, at most
RSS_GOAL_RATIO = 1.2
TICKS = os.sysconf("SC_CLK_TCK")


def seconds_from(name, default):
    text = os.environ.get(name, "")
    return float(text) if text else default


def children_of():
    """Maps each live pid to its children's pids."""
    tree = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        tree.setdefault(int(fields[1]), []).append(int(entry))
    return tree


def tree_of(root):
    tree = children_of()
    pids, todo = [], [root]
    while todo:
        pid = todo.pop()
        pids.append(pid)
        todo.extend(tree.get(pid, []))
    return pids


def cpu_ticks(pid):
    """utime + stime of one process (all its threads), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return int(fields[11]) + int(fields[12])  # fields 14 and 15 of the whole line


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(root, seconds):
    """CPU in % of one core per process name, and the tree's mean RSS in MiB."""
    start = {pid: cpu_ticks(pid) for pid in tree_of(root)}
    names = {pid: name_of(pid) for pid in start}
    rss_samples = []
    began = time.monotonic()
    deadline = began + seconds
    while True:
        pids = tree_of(root)
        for pid in pids:
            if pid not in start:  # a process born during the measurement counts from zero
                start[pid] = 0
                names[pid] = name_of(pid)
        rss_samples.append(sum(rss_kib(pid) for pid in pids))
        now = time.monotonic()
        if now >= deadline:
            break
        time.sleep(min(1.0, deadline - now))
    end = {pid: cpu_ticks(pid) for pid in start}
    elapsed = time.monotonic() - began
    per_name = {}
    for pid, first in start.items():
        last = end[pid]
        if first is None or last is None:
            continue
        per_name[names[pid]] = per_name.get(names[pid], 0.0) + (last - first) / TICKS / elapsed * 100.0
    return per_name, sum(rss_samples) / len(rss_samples) / 1024.0


def stop(process):
    pids = tree_of(process.pid)
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    # WebKit's children end with their parent; any left over are ended here.
    for pid in pids[1:]:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class VirtualDisplay:
    def __enter__(self):
        reader, writer = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(writer), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(writer,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(writer)
        with os.fdopen(reader) as number:
            line = number.readline().strip()
        if not line:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + line
        return self

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait()


def run_window(command, environment, settle, seconds):
    # The window's messages go to a file: a pipe nobody reads would fill and stall it.
    log_path = os.path.join(environment["HOME"], "messages.txt")
    with open(log_path, "wb") as log:
        process = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL, stderr=log)
    try:
        time.sleep(settle)
        names = {name_of(pid) for pid in tree_of(process.pid)[1:]}
        if process.poll() is not None or not any(name.startswith("WebKitWebProc") for name in names):
            with open(log_path, errors="replace") as log:
                raise RuntimeError(f"{command[0]} shows no page after {settle:.0f} s (exit {process.poll()}, "
                                   f"children {sorted(names)}):\n{log.read()[-4000:]}")
        return measure(process.pid, seconds)
    finally:
        stop(process)


def base_environment(display, folder):
    environment = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "LANG": os.environ.get("LANG", "C.UTF-8"),
        "DISPLAY": display,
        "HOME": os.path.join(folder, "home"),
        "XDG_CONFIG_HOME": os.path.join(folder, "home", ".config"),
        "XDG_CACHE_HOME": os.path.join(folder, "home", ".cache"),
        "XDG_DATA_HOME": os.path.join(folder, "home", ".local", "share"),
        "XDG_RUNTIME_DIR": os.path.join(folder, "runtime"),
        "NO_AT_BRIDGE": "1",
    }
    for path in ("home", "runtime"):
        os.makedirs(os.path.join(folder, path), mode=0o700, exist_ok=True)
    return environment


def program_environment(display, folder, host):
    environment = base_environment(display, folder)
    data = os.path.join(folder, "data")
    os.makedirs(data, mode=0o700)
    with open(os.path.join(data, "settings.json"), "w") as settings:
        settings.write(f'{{"host":"{host}","client":"{uuid.uuid4()}","next_seq":1}}\n')
    environment["VELTAR_RECORDER_DATA"] = data
    environment["VELTAR_BACKGROUND"] = ""
    return environment


def ratio_line(name, value_text, goal_text, met):
    """The machine-readable twin of a figure, for the summary of scripts/bench."""
    return f"RATIO {name}\t{value_text}\t{goal_text}\t{'met' if met else 'not met'}"


def describe(per_name):
    return ", ".join(f"{name} {share:.2f}" for name, share in sorted(per_name.items(), key=lambda item: -item[1]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="the veltar-recorder program")
    parser.add_argument("--bare", required=True, help="the bare WebKitGTK window program")
    parser.add_argument("--fake-reaper", required=True, help="the fake REAPER tool")
    arguments = parser.parse_args()
    seconds = seconds_from("VELTAR_REST_SECONDS", 60.0)
    settle = seconds_from("VELTAR_REST_SETTLE_SECONDS", 15.0)
    page = "file://" + os.path.join(os.path.dirname(os.path.abspath(__file__)), "bare_page.html")

    def on_own_display(command, environment_for, folder_name):
        # A display per window: a window ended at a bad moment can leave Xvfb
        # unable to take the next client.
        with VirtualDisplay() as display:
            return run_window(command, environment_for(display.name, os.path.join(folder, folder_name)), settle,
                              seconds)

    results = {}
    with tempfile.TemporaryDirectory(prefix="rest-bench-") as folder:
        results["bare window"] = on_own_display([arguments.bare, page], base_environment, "bare")
        results["bare window, 300 ms poll"] = on_own_display([arguments.bare, "--poll", page], base_environment, "poll")

        # Nothing listens on loopback's 8080 here: every request is refused.
        program_near_mac = lambda display, place: program_environment(display, place, "127.0.0.1")
        results["REAPER unreachable"] = on_own_display([arguments.program], program_near_mac, "away")

        reaper = subprocess.Popen([arguments.fake_reaper], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            results["REAPER reachable"] = on_own_display([arguments.program], program_near_mac, "near")
        finally:
            reaper.terminate()
            reaper.wait()

    print(f"Rest over {seconds:.0f} s, CPU in % of one core per process name:")
    for case, (per_name, rss) in results.items():
        print(f"  {case}: {sum(per_name.values()):.2f} % ({describe(per_name)}), RSS {rss:.0f} MiB")
    bare_cpu = sum(results["bare window"][0].values())
    bare_rss = results["bare window"][1]
    poll_cpu = sum(results["bare window, 300 ms poll"][0].values())
    print(f"rest, the 300 ms poll alone in a bare window: {poll_cpu - bare_cpu:+.2f} % of a core over the bare window")
    ratio_lines = []  # printed after the human figures, not among them
    for case in ("REAPER unreachable", "REAPER reachable"):
        per_name, rss = results[case]
        extra = sum(per_name.values()) - bare_cpu
        print(f"rest, {case}: extra CPU {extra:+.2f} % of a core over the bare window (goal <= +{CPU_GOAL_POINTS} %), "
              f"{sum(per_name.values()) - poll_cpu:+.2f} % over the polled bare window, "
              f"RSS {rss / bare_rss:.2f}x (goal <= {RSS_GOAL_RATIO}x)")
        ratio_lines.append(ratio_line(f"idle CPU over bare window, {case}", f"{extra:+.2f} pt",
                                      f"<= +{CPU_GOAL_POINTS:.2f} pt", extra <= CPU_GOAL_POINTS))
        ratio_lines.append(ratio_line(f"idle memory / bare window, {case}", f"{rss / bare_rss:.2f}x",
                                      f"<= {RSS_GOAL_RATIO:.2f}x", rss / bare_rss <= RSS_GOAL_RATIO))
    for line in ratio_lines:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
