#!/usr/bin/env python3
"""Start-up benchmark of the desktop app (not a test).

For each run: a private Xvfb and XDG folders, then `quorvane` with
QUORVANE_STARTUP_PROBE=1, which reports the wall-clock time when the main
window's interface has painted its first screen. Measured: process start to
that first paint, and after a short settle the resident memory (RSS and PSS)
of the host process and of its WebKit child processes. Runs with and without
WebKit's compositing mode.

Usage: scripts/bench_startup.py [--runs N] [PATH/TO/quorvane]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(ROOT, "host", "tests", "e2e"))
from desktop_session import ensure_session_bus, private_env, start_xvfb, stop  # noqa: E402


def children(pid):
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                out.append(int(entry))
        except OSError:
            pass
    return out


def descendants(pid):
    todo, seen = [pid], []
    while todo:
        p = todo.pop()
        for c in children(p):
            seen.append(c)
            todo.append(c)
    return seen


def memory(pid):
    """(name, RSS KiB, PSS KiB) of one process."""
    try:
        name = open(f"/proc/{pid}/comm").read().strip()
        rss = int(re.search(r"VmRSS:\s+(\d+)", open(f"/proc/{pid}/status").read()).group(1))
        pss = int(re.search(r"^Pss:\s+(\d+)", open(f"/proc/{pid}/smaps_rollup").read(), re.M).group(1))
        return name, rss, pss
    except (OSError, AttributeError):
        return None


def one_run(binary, compositing, settle):
    tmp = tempfile.mkdtemp(prefix="qv-bench-")
    env = private_env(tmp)
    env["QUORVANE_STARTUP_PROBE"] = "1"
    if compositing:
        env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
    else:
        env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
    xvfb, display = start_xvfb(env)
    env["DISPLAY"] = display
    app = None
    try:
        t0 = time.time()
        app = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        marks = {}
        deadline = time.time() + 60
        while time.time() < deadline:
            line = app.stderr.readline().decode(errors="replace")
            if not line:
                break
            m = re.search(r"\[startup\] ([a-z-]+)-epoch-ms=(\d+)", line)
            if m:
                marks[m.group(1)] = (int(m.group(2)) / 1000.0 - t0) * 1000.0
                if m.group(1) == "first-paint":
                    break
        if "first-paint" not in marks:
            raise RuntimeError("no first paint reported")
        time.sleep(settle)
        procs = [memory(app.pid)] + [memory(p) for p in descendants(app.pid)]
        return marks, [p for p in procs if p]
    finally:
        stop([p for p in (xvfb, app) if p])
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--settle", type=float, default=2.0)
    ap.add_argument("binary", nargs="?", default=os.path.join(ROOT, "build/host/src/shell/quorvane"))
    a = ap.parse_args()
    # A desktop session has a session bus; without one GTK spends time
    # looking for the accessibility bus. Give the runs a private one.
    procs = []
    ensure_session_bus(os.environ, procs)
    try:
        run_all(a)
    finally:
        stop(procs)
    return 0


def run_all(a):
    for compositing in (True, False):
        runs, mems = [], []
        for _ in range(a.runs):
            marks, procs = one_run(os.path.abspath(a.binary), compositing, a.settle)
            runs.append(marks)
            mems.append(procs)
        times = [m["first-paint"] for m in runs]
        label = "compositing on " if compositing else "compositing off"
        print(f"{label}: first paint median {statistics.median(times):.0f} ms "
              f"(min {min(times):.0f}, max {max(times):.0f}, {a.runs} runs)")
        steps = " ".join(f"{k} {statistics.median([m[k] for m in runs if k in m]):.0f}"
                         for k in ("main", "context", "gtk", "loop", "setup", "first-paint"))
        print(f"    median ms since launch: {steps}")
        last = mems[-1]
        total_rss = sum(p[1] for p in last)
        total_pss = sum(p[2] for p in last)
        for name, rss, pss in last:
            print(f"    {name:<22} RSS {rss / 1024:7.1f} MiB   PSS {pss / 1024:7.1f} MiB")
        print(f"    {'total':<22} RSS {total_rss / 1024:7.1f} MiB   PSS {total_pss / 1024:7.1f} MiB")


if __name__ == "__main__":
    sys.exit(main())
