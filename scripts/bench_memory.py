#!/usr/bin/env python3
"""Memory benchmark of the desktop app at rest (not a test).

Each run starts a program on a private Xvfb with fresh XDG folders, waits
until it has drawn its page, and 10 s after its start adds up the PSS
(/proc/<pid>/smaps_rollup) of the program and of every process under it
(WebKit's web and network processes). Measured in the same run, in turns:
the application (`quorvane`, main window 1440x900) and the floor, a plain GTK 3
window of the same size with one WebKitGTK view (`bench_plain_webview`).
Both are measured with WebKit's default mode and with its non-composited
mode (WEBKIT_DISABLE_COMPOSITING_MODE=1), as Xvfb offers no GPU.

Usage: scripts/bench_memory.py [--runs N] [--idle S] [BUILD_DIR]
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
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from desktop_session import ensure_session_bus, private_env, start_xvfb, stop  # noqa: E402
from bench_startup import descendants  # noqa: E402


def pss_anon_kib(pid):
    """(PSS, anonymous) in KiB. PSS divides each library page among every
    process that maps it, so it drops while other programs of the same
    libraries (another WebKit application) run on the machine; anonymous
    memory (heaps, the JavaScript heap, stacks) does not, and is printed beside it."""
    try:
        text = open(f"/proc/{pid}/smaps_rollup").read()
        field = lambda name: int(re.search(rf"^{name}:\s+(\d+)", text, re.M).group(1))
        return field("Pss"), field("Anonymous")
    except (OSError, AttributeError):
        return 0, 0


def comm(pid):
    try:
        return open(f"/proc/{pid}/comm").read().strip()
    except OSError:
        return "?"


def one_run(argv, ready_pattern, env_extra, idle):
    """(total PSS KiB, total anonymous KiB, [(name, PSS KiB)]) of `argv` and its descendants, `idle` s after start."""
    tmp = tempfile.mkdtemp(prefix="qv-mem-")
    env = private_env(tmp)
    env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
    env.update(env_extra)
    xvfb, display = start_xvfb(env)
    env["DISPLAY"] = display
    proc = None
    try:
        t0 = time.time()
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = t0 + 60
        ready = False
        while time.time() < deadline:
            line = proc.stderr.readline().decode(errors="replace")
            if not line:
                break
            if re.search(ready_pattern, line):
                ready = True
                break
        if not ready:
            raise RuntimeError(f"{argv[0]} never drew its page")
        # Keep reading stderr so the program never blocks on a full pipe.
        subprocess.Popen(["cat"], stdin=proc.stderr, stdout=subprocess.DEVNULL)
        time.sleep(max(0.0, t0 + idle - time.time()))
        pids = [proc.pid] + descendants(proc.pid)
        per = [(comm(p),) + pss_anon_kib(p) for p in pids]
        return sum(k for _, k, _ in per), sum(u for _, _, u in per), [(n, k) for n, k, _ in per]
    finally:
        stop([p for p in (xvfb, proc) if p])
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--idle", type=float, default=10.0)
    ap.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    a = ap.parse_args()
    app = [os.path.join(a.build, "host/src/shell/quorvane")]
    plain = [os.path.join(a.build, "host/bench/bench_plain_webview"), "1440", "900"]
    procs = []
    ensure_session_bus(os.environ, procs)
    try:
        for label, extra in (("default mode", {}), ("non-composited", {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"})):
            app_totals, plain_totals, app_anon, plain_anon = [], [], [], []
            app_last = plain_last = None
            for _ in range(a.runs):
                env = dict(extra, QUORVANE_STARTUP_PROBE="1")
                total, anon, app_last = one_run(app, r"\[startup\] first-paint", env, a.idle)
                app_totals.append(total)
                app_anon.append(anon)
                total, anon, plain_last = one_run(plain, r"\[plain\] loaded", extra, a.idle)
                plain_totals.append(total)
                plain_anon.append(anon)
            m_app, m_plain = statistics.median(app_totals), statistics.median(plain_totals)
            print(f"{label}: total PSS {a.idle:.0f} s after start, median of {a.runs}")
            print(f"    quorvane          {m_app / 1024:7.1f} MiB  (min {min(app_totals) / 1024:.1f}, "
                  f"max {max(app_totals) / 1024:.1f})")
            print(f"    plain web view    {m_plain / 1024:7.1f} MiB  (min {min(plain_totals) / 1024:.1f}, "
                  f"max {max(plain_totals) / 1024:.1f})")
            print(f"    ratio             {m_app / m_plain:7.2f}  (goal 1.15 or less)")
            u_app, u_plain = statistics.median(app_anon), statistics.median(plain_anon)
            print(f"    anonymous: quorvane {u_app / 1024:.1f} MiB, plain {u_plain / 1024:.1f} MiB, "
                  f"ratio {u_app / u_plain:.2f}")
            for who, last in (("quorvane", app_last), ("plain", plain_last)):
                print(f"    last {who} run: " + ", ".join(f"{n} {k / 1024:.1f}" for n, k in last))
    finally:
        stop(procs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
