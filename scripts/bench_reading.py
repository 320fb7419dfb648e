#!/usr/bin/env python3
"""Reading benchmark of the desktop app (not a test).

A private Dovecot with a 10,000-message INBOX and one seeded account; the
real executable under Xvfb through WebKitWebDriver, with
QUORVANE_STARTUP_PROBE=1 so that the host reports when the interface painted
its first screen (the floor of each start). For each run, in a fresh
environment:

  first sync: launch -> the newest messages painted (no cache yet);
  restart:    launch -> the newest messages painted from the cache, the
              server stopped so that only the cache can answer;
  open:       click on a prefetched row -> its body shown (frame visible),
              beside the floor click -> next painted frame.

Figures: medians of the runs, each beside its floor and the ratio.

Usage: scripts/bench_reading.py [--runs N] [--messages N] [PATH/TO/quorvane]
"""
import argparse
import imaplib
import os
import re
import shutil
import statistics
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(ROOT, "host", "tests", "e2e"))
from desktop_session import ensure_session_bus, private_env, start_driver, start_xvfb, stop  # noqa: E402
from mail_session import PASSWORD, USER, Dovecot, message, seed_account, start_keyring  # noqa: E402

NEWEST = "Benchmark message {n}"

# Epoch ms of the paint of the newest row (the interface's user-timing mark).
ROWS_PAINTED = """
const [id, ms, done] = arguments;
const t0 = Date.now();
(function poll() {
  const e = performance.getEntriesByName('qv-rows-painted:' + id)[0];
  if (e) return done([performance.timeOrigin + e.startTime, performance.timeOrigin]);
  if (Date.now() - t0 > ms) return done(null);
  setTimeout(poll, 20);
})();
"""

NEWEST_ID = """
const [subject, ms, done] = arguments;
const t0 = Date.now();
(function poll() {
  const row = document.querySelector('.list-rows .msg');
  if (row && row.querySelector('.msg-subject')?.textContent === subject) return done(row.dataset.id);
  if (Date.now() - t0 > ms) return done(null);
  setTimeout(poll, 20);
})();
"""

# Clicks the row and answers [ms until its body frame shows, ms until the
# next painted frame] measured on the page's clock.
CLICK_TO_BODY = """
const [index, done] = arguments;
const row = document.querySelectorAll('.list-rows .msg')[index];
const subject = row.querySelector('.msg-subject').textContent;
const t0 = performance.now();
let frame = null;
requestAnimationFrame(() => requestAnimationFrame(() => { frame = performance.now() - t0; }));
row.click();
(function poll() {
  const f = document.querySelector('.reader-body iframe');
  const shown = document.querySelector('.reader-subject')?.textContent === subject && f && f.style.visibility === 'visible';
  if (shown && frame !== null) return done([performance.now() - t0, frame]);
  if (performance.now() - t0 > 15000) return done(null);
  requestAnimationFrame(poll);
})();
"""


def seed(dc, count):
    im = imaplib.IMAP4("127.0.0.1", dc.port)
    im.login(USER, PASSWORD)
    start = time.time() - count * 600
    for i in range(count):
        date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(start + i * 600))
        body = f"Body of message {i}.\r\n" + "Lorem ipsum dolor sit amet, consectetur adipiscing elit. " * 6
        raw = message(NEWEST.format(n=i), f"Sender {i % 97} <sender{i % 97}@example.org>", body, date)
        im.append("INBOX", None, None, raw.encode())
    im.logout()


def probe_paint(tmp, phase):
    """The host's first-paint mark of this launch (the first or the second
    in the driver's log)."""
    log = open(os.path.join(tmp, "driver.log"), errors="replace").read()
    marks = re.findall(r"\[startup\] first-paint-epoch-ms=(\d+)", log)
    want = 1 if phase == "first" else 2
    return float(marks[want - 1]) if len(marks) >= want else None


def one_run(binary, dc, newest_subject, procs_outer):
    tmp = tempfile.mkdtemp(prefix="qv-bench-read-")
    procs = []
    driver = None
    out = {}
    try:
        env = private_env(tmp)
        env["NO_AT_BRIDGE"] = "1"
        env["QUORVANE_STARTUP_PROBE"] = "1"
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        ensure_session_bus(env, procs)
        start_keyring(env, procs)
        seed_account(env, dc)
        xvfb, display = start_xvfb(env)
        procs.append(xvfb)
        env["DISPLAY"] = display
        driver = start_driver(env, tmp, procs)

        for phase in ("first", "cached"):
            if phase == "cached":
                dc.stop()
            t0 = time.time() * 1000
            driver.new_session(binary)
            newest = driver.run_async(NEWEST_ID, newest_subject, 60000)
            painted = driver.run_async(ROWS_PAINTED, newest, 5000) if newest else None
            floor = None
            deadline = time.time() + 20
            while floor is None and time.time() < deadline:
                floor = probe_paint(tmp, phase)
                time.sleep(0.1)
            if painted is None or floor is None:
                raise RuntimeError(f"{phase}: no paint ({newest}, {painted}, {floor})")
            painted, origin = painted
            out[phase] = (painted - t0, floor - t0)
            # The same two marks on the page's own clock (from the page's
            # navigation start): what the interface itself costs.
            out[phase + "-page"] = (painted - origin, floor - origin)
            if phase == "first":
                time.sleep(2.0)  # the cache is written after the sync; prefetch settles
                try:
                    driver.run("window.__QUORVANE__.invoke('plugin:window|close', {label: 'main'}); return null;")
                except RuntimeError:
                    pass
                time.sleep(1.0)
                driver.close()
        dc.start()
        time.sleep(1.5)  # the first 12 rows are prefetched 400 ms after the list settles
        driver.run_async(CLICK_TO_BODY, 0)
        time.sleep(1.0)  # the rows around it are prefetched on selection
        got = driver.run_async(CLICK_TO_BODY, 2)
        if not got:
            raise RuntimeError("no body shown")
        out["open"] = tuple(got)
        return out
    finally:
        if driver:
            driver.close()
        stop(procs)
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--messages", type=int, default=10000)
    ap.add_argument("binary", nargs="?", default=os.path.join(ROOT, "build/host/src/shell/quorvane"))
    a = ap.parse_args()
    dc = Dovecot()
    try:
        t = time.time()
        seed(dc, a.messages)
        print(f"seeded {a.messages} messages in {time.time() - t:.1f} s")
        newest = NEWEST.format(n=a.messages - 1)
        runs = []
        for i in range(a.runs):
            if dc.proc is None:
                dc.start()
            r = one_run(os.path.abspath(a.binary), dc, newest, [])
            runs.append(r)
            print(f"run {i + 1}: " + ", ".join(f"{k} {v[0]:.0f} ms (floor {v[1]:.0f})" for k, v in r.items()), flush=True)
        for key, label in (("first", "first sync: launch -> newest painted"),
                           ("first-page", "first sync: page start -> newest painted"),
                           ("cached", "restart: launch -> painted from cache"),
                           ("cached-page", "restart: page start -> painted from cache"),
                           ("open", "click -> body shown (prefetched)")):
            value = statistics.median(r[key][0] for r in runs)
            floor = statistics.median(r[key][1] for r in runs)
            print(f"{label}: median {value:.0f} ms, floor {floor:.0f} ms, ratio {value / floor:.2f} ({a.runs} runs)")
    finally:
        dc.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
