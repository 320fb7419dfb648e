#!/usr/bin/env python3
"""Reading benchmark of the desktop app (not a test).

A private Dovecot with a 10,000-message INBOX and a smaller folder "Bench",
one seeded account. Each run has a fresh environment (XDG folders, keyring,
Xvfb) and measures, every time from the process's own start as the kernel
records it (/proc/<pid>/stat), never from a driver's session set-up:

  floor:      a plain GTK 3 + WebKitGTK window painting a trivial page
              (build/host/bench/bench_plain_webview): start -> first paint;
  first sync: the app started with no cache -> its first screen painted and
              -> the newest messages painted;
  restart:    the app started again with the server stopped, so that only
              the cache can answer -> first screen and -> rows painted.

The app runs on its own (no WebDriver) with QUORVANE_STARTUP_PROBE=1: the
host prints its start-up marks and, once the rows are painted, the page's
user-timing marks, which give the trace of where start-up went.

Then, in the real app under WebKitWebDriver (server running):

  folder switch: click "Bench" -> its newest rows painted (not cached: from
              the server), back to the Inbox (remembered in the window),
              and after a reload of the page "Bench" again (the host's
              cache), each beside its floor: two frames of the idle page;
  open:       click on a prefetched row -> its body shown;
  scrolling:  the list dragged to its end every frame until all messages
              of the Inbox are loaded (pages of 50 near the end): time to
              the end, and the frame times while scrolling (median, 95th
              percentile, frames over 50 ms) beside the idle frames of the
              same page; then the loaded list stepped through by 400 px a
              frame, beside the same steps through a plain box of text of
              the list's size and length (the floor).

Figures: medians of the runs, each beside its floor and the ratio.

With --conversation N each run measures only a conversation of N messages
(2,000 by default) in a folder of its own, conversations on and read in the
reading pane: the click on its row -> its first entries shown and -> every
entry drawn, and a refresh of
the list while it is open (the Refresh button; the 60-second refresh does
the same), each with the longest gap of a 20 ms timer of the page, beside
the gaps of the idle page.

With --start-only each run measures only the floor, the first sync and the
restart (no WebDriver), a start-up figure in well under a minute a run.
With --scroll-only each run measures only the scrolling (and its idle
frames); with --cpus LIST the app (host and web processes) runs confined
to those processors (taskset), as on a smaller machine.

Usage: scripts/bench_reading.py [--runs N] [--messages N] [--build DIR]
                                [--start-only | --scroll-only | --conversation [N]]
                                [--cpus LIST]
"""
import argparse
import imaplib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(ROOT, "host", "tests", "e2e"))
from desktop_session import ensure_session_bus, private_env, start_driver, start_xvfb, stop  # noqa: E402
from mail_session import PASSWORD, USER, Dovecot, message, seed_account, start_keyring  # noqa: E402

NEWEST = "Benchmark message {n}"
FOLDER = "Bench"
FOLDER_SUBJECT = "Bench folder message {n}"
FOLDER_MESSAGES = 300
CLK_TCK = os.sysconf("SC_CLK_TCK")
# Scrolling that has not reached the end by then is reported as such.
SCROLL_LIMIT_S = 180

# Waits until the newest row shows the subject; answers its id.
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

# The floor of a click: what the idle page takes to show anything at all,
# two animation frames (the change drawn, then on screen), measured just
# before the click; the click follows in the same frame.
AFTER_FLOOR = """
function after_floor(click) {
  const s = performance.now();
  requestAnimationFrame(() => requestAnimationFrame(() => {
    const floor = performance.now() - s;
    click(performance.now(), floor);
  }));
}
"""

# Clicks a folder of the sidebar; answers [ms until the rows of that folder
# are painted (the interface's mark for its newest row), floor], on the
# page's clock.
FOLDER_SWITCH = AFTER_FLOOR + """
const [label, subject, done] = arguments;
const side = [...document.querySelectorAll('.side-row')].find(r => r.querySelector('.side-label')?.textContent === label);
if (!side) return done(null);
after_floor((t0, floor) => {
  side.click();
  (function poll() {
    const row = document.querySelector('.list-rows .msg');
    if (row && row.querySelector('.msg-subject')?.textContent === subject) {
      const m = performance.getEntriesByName('qv-rows-painted:' + row.dataset.id).filter(e => e.startTime >= t0)[0];
      if (m) return done([m.startTime - t0, floor]);
    }
    if (performance.now() - t0 > 30000) return done(null);
    requestAnimationFrame(poll);
  })();
});
"""

# Clicks the row and answers [ms until its body frame shows, floor]
# measured on the page's clock.
CLICK_TO_BODY = AFTER_FLOOR + """
const [index, done] = arguments;
const row = document.querySelectorAll('.list-rows .msg')[index];
const subject = row.querySelector('.msg-subject').textContent;
after_floor((t0, floor) => {
  row.click();
  (function poll() {
    const f = document.querySelector('.reader-body iframe');
    const shown = document.querySelector('.reader-subject')?.textContent === subject && f && f.style.visibility === 'visible';
    if (shown) return done([performance.now() - t0, floor]);
    if (performance.now() - t0 > 15000) return done(null);
    requestAnimationFrame(poll);
  })();
});
"""

# Frame deltas of the idle page for `ms` (the floor of the scrolling frames).
IDLE_FRAMES = """
const [ms, done] = arguments;
const deltas = [];
let last = null;
const t0 = performance.now();
function frame(now) {
  if (last !== null) deltas.push(now - last);
  last = now;
  if (now - t0 > ms) return done(deltas);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
"""

# Drags the list to its end on every frame, as a user holding the scroll bar
# at the bottom, until the oldest message (number 0) is drawn; leaves in
# window.__qvScroll the time to get there, the frame deltas and the number
# of rows loaded (read from the subject of the last row drawn, since a long
# list draws only the rows around the visible part).
SCROLL_TO_END = """
const [want, ms] = arguments;
const el = document.querySelector('.list-rows');
const deltas = [];
let last = null, frames = 0, rows = 0;
const t0 = performance.now();
window.__qvScroll = null;
function frame(now) {
  if (last !== null) deltas.push(now - last);
  last = now;
  el.scrollTop = el.scrollHeight;
  if (++frames % 5 === 0) {
    const drawn = el.querySelectorAll('.msg .msg-subject');
    const n = Number((drawn[drawn.length - 1]?.textContent ?? '').replace(/^\D*/, ''));
    if (drawn.length && Number.isFinite(n)) rows = want - n;
  }
  if (rows >= want) return (window.__qvScroll = {ms: now - t0, deltas, rows});
  if (now - t0 > ms) return (window.__qvScroll = {ms: null, deltas, rows});
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
return null;
"""


# Steps through a scrolling box by 400 px a frame from its top, `frames`
# times; answers the frame deltas. With `plain`, the box is a plain one of
# the list's size laid over the page, holding as many lines of text of a
# row's height as the list has rows: the floor of the list's own steps.
SCROLL_STEPS = """
const [frames, plain, count, done] = arguments;
const list = document.querySelector('.list-rows');
let el = list;
if (plain) {
  const r = list.getBoundingClientRect();
  el = document.createElement('div');
  Object.assign(el.style, {position: 'fixed', left: r.left + 'px', top: r.top + 'px', width: r.width + 'px',
    height: r.height + 'px', overflowY: 'auto', background: 'white', zIndex: 1000});
  el.innerHTML = Array.from({length: count}, (_, i) => `<div style="height:100px">Line ${i}</div>`).join('');
  document.body.appendChild(el);
}
el.scrollTop = 0;
const deltas = [];
let last = null, n = 0;
function frame(now) {
  if (last !== null) deltas.push(now - last);
  last = now;
  if (n++ === frames) {
    if (plain) el.remove();
    return done(deltas);
  }
  el.scrollTop += 400;
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
"""


THREAD_FOLDER = "Conversation"
THREAD_SUBJECT = "Long conversation"

# Conversations on, read in the reading pane; the reload that follows applies it.
CONVERSATION_SETTINGS = """
const s = JSON.parse(localStorage.getItem('quorvane.settings') || '{}');
Object.assign(s, {threading: true, readingPane: 'conversation'});
localStorage.setItem('quorvane.settings', JSON.stringify(s));
return null;
"""

# Clicks the folder and waits until its one row holds the whole
# conversation (the list loads page after page while its end shows).
THREAD_LISTED = """
const [label, count, done] = arguments;
const side = [...document.querySelectorAll('.side-row')].find(r => r.querySelector('.side-label')?.textContent === label);
if (!side) return done(null);
side.click();
const t0 = performance.now();
(function poll() {
  const n = Number(document.querySelector('.list-rows .msg .conv-count')?.textContent);
  if (n === count) return done(performance.now() - t0);
  if (performance.now() - t0 > 300000) return done(null);
  setTimeout(poll, 100);
})();
"""

# The longest gap of a 20 ms timer, from now until `stop()` says so.
TIMER_GAPS = """
function timer_gaps() {
  const g = {longest: 0, over50: 0};
  let last = performance.now();
  const id = setInterval(() => {
    const now = performance.now();
    const gap = now - last;
    g.longest = Math.max(g.longest, gap);
    if (gap > 50) g.over50 += gap;
    last = now;
  }, 20);
  g.stop = () => {
    clearInterval(id);
    const gap = performance.now() - last;
    return {longest: Math.max(g.longest, gap), over50: g.over50 + (gap > 50 ? gap : 0)};
  };
  return g;
}
"""

# Clicks the conversation's row; answers [ms until every entry is drawn,
# floor, the timer's gaps meanwhile, ms until its first entries show].
OPEN_THREAD = AFTER_FLOOR + TIMER_GAPS + """
const [count, done] = arguments;
const row = document.querySelector('.list-rows .msg');
after_floor((t0, floor) => {
  const gaps = timer_gaps();
  let first = null;
  row.click();
  (function poll() {
    const n = document.querySelectorAll('.conv-item').length;
    if (n && first === null) first = performance.now() - t0;
    if (n === count && document.querySelector('.thread-count')?.textContent === String(count))
      return done([performance.now() - t0, floor, gaps.stop(), first]);
    if (performance.now() - t0 > 60000) return done(null);
    requestAnimationFrame(poll);
  })();
});
"""

# The timer's gaps over `ms`, after a click on Refresh when `refresh` is set
# (the list's first page comes again, as new summary objects), else of the
# idle page.
REFRESH_GAPS = TIMER_GAPS + """
const [refresh, ms, done] = arguments;
const gaps = timer_gaps();
if (refresh) document.querySelector('button[title="Refresh"]').click();
setTimeout(() => done(gaps.stop()), ms);
"""
REFRESH_WINDOW_MS = 4000


def append_all(im, mailbox, subjects, start):
    for i, subject in enumerate(subjects):
        date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(start + i * 600))
        body = f"Body of {subject}.\r\n" + "Lorem ipsum dolor sit amet, consectetur adipiscing elit. " * 6
        raw = message(subject, f"Sender {i % 97} <sender{i % 97}@example.org>", body, date)
        im.append(mailbox, None, None, raw.encode())


def seed(dc, count):
    im = imaplib.IMAP4("127.0.0.1", dc.port)
    im.login(USER, PASSWORD)
    start = time.time() - count * 600
    append_all(im, "INBOX", [NEWEST.format(n=i) for i in range(count)], start)
    im.create(FOLDER)
    append_all(im, FOLDER, [FOLDER_SUBJECT.format(n=i) for i in range(FOLDER_MESSAGES)], start)
    im.logout()


def seed_thread(dc, count):
    """One conversation of `count` messages: a first one and its replies."""
    im = imaplib.IMAP4("127.0.0.1", dc.port)
    im.login(USER, PASSWORD)
    im.create(THREAD_FOLDER)
    root = "<thread-root@bench.example>"
    start = time.time() - count * 60
    for i in range(count):
        date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(start + i * 60))
        body = f"Message {i} of the conversation.\r\n" + "Lorem ipsum dolor sit amet, consectetur adipiscing elit. " * 3
        raw = message(("Re: " if i else "") + THREAD_SUBJECT, f"Sender {i % 37} <sender{i % 37}@example.org>", body, date,
                      message_id=root if i == 0 else f"<thread-{i}@bench.example>",
                      in_reply_to=None if i == 0 else root)
        im.append(THREAD_FOLDER, None, None, raw.encode())
    im.logout()


def conversation_run(driver, count, out, newest):
    driver.run(CONVERSATION_SETTINGS)
    driver.reload()
    if not driver.run_async(NEWEST_ID, newest, 60000):
        raise RuntimeError("the Inbox did not show after the reload")
    if driver.run_async(THREAD_LISTED, THREAD_FOLDER, count) is None:
        raise RuntimeError("the conversation was not listed whole")
    time.sleep(2.0)  # the first rows are prefetched once the list settles
    opened = driver.run_async(OPEN_THREAD, count)
    if not opened:
        raise RuntimeError("the conversation did not open")
    out["thread-open"] = opened
    time.sleep(2.0)
    out["thread-idle"] = driver.run_async(REFRESH_GAPS, False, REFRESH_WINDOW_MS)
    out["thread-refresh"] = driver.run_async(REFRESH_GAPS, True, REFRESH_WINDOW_MS)
    return out


def start_epoch_ms(pid):
    """When the kernel started the process, in ms since the epoch (10 ms
    resolution): its start in clock ticks since boot, against the boot-time
    clock read now."""
    with open(f"/proc/{pid}/stat") as f:
        ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    since_boot_now = time.clock_gettime(time.CLOCK_BOOTTIME) * 1000
    return time.time() * 1000 - (since_boot_now - ticks * 1000 / CLK_TCK)


class Launch:
    """A program started directly, its standard error read line by line."""

    def __init__(self, argv, env):
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.start = start_epoch_ms(self.proc.pid)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stderr:
            with self.cond:
                self.lines.append(raw.decode(errors="replace"))
                self.cond.notify_all()

    def wait_for(self, pattern, timeout=60):
        deadline = time.time() + timeout
        with self.cond:
            while True:
                for line in self.lines:
                    m = re.search(pattern, line)
                    if m:
                        return m
                left = deadline - time.time()
                if left <= 0:
                    raise RuntimeError(f"no {pattern!r} in: {''.join(self.lines)[-2000:]}")
                self.cond.wait(left)

    def stop(self):
        stop([self.proc])


# The floor's own steps, beside the app's host steps of the same name.
FLOOR_TRACE = ("main", "gtk", "view", "load", "shown", "page-request")


def plain_floor(build, env, trace=None):
    """Start -> first paint of the floor; with `trace`, also fills it with
    the floor's steps in ms since its start."""
    p = Launch([os.path.join(build, "host/bench/bench_plain_webview"), "1440", "900"], env)
    try:
        painted = float(p.wait_for(r"\[plain\] first-paint-epoch-ms=(\d+)").group(1))
        if trace is not None:
            for step in FLOOR_TRACE:
                trace[step] = float(p.wait_for(rf"\[plain\] {step}-epoch-ms=(\d+)").group(1)) - p.start
        return painted - p.start
    finally:
        p.stop()


# The trace of a start, each step in ms since the process started.
TRACE = ("host-main", "host-context", "host-gtk", "host-loop", "host-view", "host-load", "host-shown", "host-setup",
         "page-request", "qv-module", "qv-start",
         "qv-accounts", "qv-folders", "qv-page", "qv-render", "qv-commit", "first-screen", "rows")


def app_start(binary, env):
    app = Launch([binary], env)
    try:
        marks = json.loads(app.wait_for(r"\[startup\] page-marks=(.*)$").group(1))
        screen = float(app.wait_for(r"\[startup\] first-paint-epoch-ms=(\d+)").group(1))
        origin = marks["origin"]
        t = {"page-request": origin - app.start, "first-screen": screen - app.start}
        for step in ("main", "context", "gtk", "loop", "view", "load", "shown", "setup"):
            at = float(app.wait_for(rf"\[startup\] {step}-epoch-ms=(\d+)").group(1))
            t["host-" + step] = at - app.start
        for name, at in marks["marks"]:
            step = "rows" if name.startswith("qv-rows-painted:") else name
            if step in TRACE and step not in t:
                t[step] = origin + at - app.start
        time.sleep(2.5)  # the live first page is written to the cache; prefetch settles
        return t
    finally:
        app.stop()


def percentile(values, q):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(q * (len(s) - 1))))] if s else 0.0


def confined(binary, cpus, tmp):
    """A launcher that starts the app under taskset; WebKitWebDriver runs it
    like the app itself, and the web processes inherit the affinity."""
    path = os.path.join(tmp, "quorvane-confined")
    with open(path, "w") as f:
        f.write(f'#!/bin/sh\nexec taskset -c {cpus} "{binary}" "$@"\n')
    os.chmod(path, 0o755)
    return path


def one_run(binary, build, dc, count, start_only=False, scroll_only=False, cpus=None, thread=0):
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

        if cpus:
            binary = confined(binary, cpus, tmp)
        if not scroll_only and not thread:
            out["floor-trace"] = {}
            out["floor"] = plain_floor(build, env, out["floor-trace"])
            out["first"] = app_start(binary, env)
            dc.stop()
            out["cached"] = app_start(binary, env)
            dc.start()
        if start_only:
            return out

        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        if not driver.run_async(NEWEST_ID, NEWEST.format(n=count - 1), 60000):
            raise RuntimeError("the Inbox did not show")
        if thread:
            return conversation_run(driver, thread, out, NEWEST.format(n=count - 1))
        newest_folder = FOLDER_SUBJECT.format(n=FOLDER_MESSAGES - 1)
        if scroll_only:
            time.sleep(2.0)  # the first rows are prefetched once the list settles
            return scroll_run(driver, count, out)
        out["switch-live"] = driver.run_async(FOLDER_SWITCH, FOLDER, newest_folder)
        out["switch-memory"] = driver.run_async(FOLDER_SWITCH, "Inbox", NEWEST.format(n=count - 1))
        time.sleep(1.0)
        driver.reload()
        if not driver.run_async(NEWEST_ID, NEWEST.format(n=count - 1), 60000):
            raise RuntimeError("the Inbox did not show after the reload")
        time.sleep(1.0)
        out["switch-cached"] = driver.run_async(FOLDER_SWITCH, FOLDER, newest_folder)
        driver.run_async(FOLDER_SWITCH, "Inbox", NEWEST.format(n=count - 1))
        time.sleep(1.5)  # the first 12 rows are prefetched 400 ms after the list settles
        driver.run_async(CLICK_TO_BODY, 0)
        time.sleep(1.0)  # the rows around it are prefetched on selection
        out["open"] = driver.run_async(CLICK_TO_BODY, 2)
        scroll_run(driver, count, out)
        for k in ("switch-live", "switch-memory", "switch-cached", "open"):
            if not out[k]:
                raise RuntimeError(f"{k}: nothing measured")
        return out
    finally:
        if driver:
            driver.close()
        stop(procs)
        shutil.rmtree(tmp, ignore_errors=True)


def scroll_run(driver, count, out):
    idle = driver.run_async(IDLE_FRAMES, 2000)
    driver.run(SCROLL_TO_END, count, SCROLL_LIMIT_S * 1000)
    scroll = None
    while scroll is None:
        time.sleep(1.0)
        scroll = driver.run("return window.__qvScroll;")
    d = scroll["deltas"]
    time.sleep(1.0)
    steps = driver.run_async(SCROLL_STEPS, 100, False, count)
    plain = driver.run_async(SCROLL_STEPS, 100, True, count)
    out["steps"] = {"median": statistics.median(steps), "p95": percentile(steps, 0.95),
                    "long": sum(1 for x in steps if x > 50),
                    "plain-median": statistics.median(plain), "plain-p95": percentile(plain, 0.95)}
    out["scroll"] = {"end-ms": scroll["ms"], "rows": scroll["rows"], "median": statistics.median(d), "p95": percentile(d, 0.95),
                     "long": sum(1 for x in d if x > 50), "max": max(d), "frames": len(d),
                     "idle-median": statistics.median(idle), "idle-p95": percentile(idle, 0.95)}
    return out


def med(values):
    return statistics.median(values)


def report_conversation(runs, count):
    n = len(runs)
    opened = [r["thread-open"] for r in runs]
    print(f"\nmedians of {n} runs; a conversation of {count} messages")
    print(f"click -> first entries shown: {med(o[3] for o in opened):.0f} ms, -> every entry drawn: "
          f"{med(o[0] for o in opened):.0f} ms (floor, two frames of the idle page: {med(o[1] for o in opened):.0f} ms); "
          f"longest timer gap meanwhile {med(o[2]['longest'] for o in opened):.0f} ms")
    for key, label in (("thread-refresh", "refresh with the conversation open"), ("thread-idle", "idle page")):
        print(f"{label}: longest timer gap {med(r[key]['longest'] for r in runs):.0f} ms, time in gaps over 50 ms "
              f"{med(r[key]['over50'] for r in runs):.0f} ms of {REFRESH_WINDOW_MS} ms")


def report(runs):
    n = len(runs)
    if "floor" not in runs[0]:
        print(f"\nmedians of {n} runs")
        return report_scroll(runs)
    floor = med(r["floor"] for r in runs)
    print(f"\nmedians of {n} runs; floor = plain GTK + WebKitGTK window, process start -> first paint: {floor:.0f} ms")
    print("    floor trace (ms since process start): " +
          ", ".join(f"{k} {med(r['floor-trace'][k] for r in runs):.0f}" for k in FLOOR_TRACE) + f", paint {floor:.0f}")
    for phase, label in (("first", "first sync (no cache)"), ("cached", "restart (cache, server stopped)")):
        screen = med(r[phase]["first-screen"] for r in runs)
        rows = med(r[phase]["rows"] for r in runs)
        # Other work on the machine moves a run's floor and figures together:
        # the median of each run's own ratio is the steadier figure.
        per_run = med(r[phase]["rows"] / r["floor"] for r in runs)
        print(f"{label}: process start -> first screen {screen:.0f} ms (ratio {screen / floor:.2f}), "
              f"-> newest rows painted {rows:.0f} ms (ratio {rows / floor:.2f}; median of the runs' ratios {per_run:.2f})")
        steps = []
        for k in TRACE:
            vals = [r[phase][k] for r in runs if k in r[phase]]
            if vals:
                steps.append(f"{k} {med(vals):.0f}")
        print("    trace (ms since process start): " + ", ".join(steps))
    if "open" not in runs[0]:
        return
    for key, label in (("switch-live", "folder switch, not cached (server)"),
                       ("switch-memory", "folder switch, back to a folder seen in the window"),
                       ("switch-cached", "folder switch, host cache after a reload"),
                       ("open", "click -> body shown (prefetched)")):
        value = med(r[key][0] for r in runs)
        fl = med(r[key][1] for r in runs)
        print(f"{label}: {value:.0f} ms, floor (two frames of the idle page) {fl:.0f} ms, ratio {value / fl:.2f}")
    report_scroll(runs)


def report_scroll(runs):
    s = [r["scroll"] for r in runs]
    ended = [x["end-ms"] for x in s if x["end-ms"] is not None]
    reach = (f"{med(ended) / 1000:.1f} s" if len(ended) == len(s) else
             f"not reached in {SCROLL_LIMIT_S} s by {len(s) - len(ended)} of {len(s)} runs "
             f"(rows loaded: median {med(x['rows'] for x in s):.0f})")
    print(f"scrolling to the end: {reach}; frames median {med(x['median'] for x in s):.1f} ms, "
          f"p95 {med(x['p95'] for x in s):.1f} ms, max {med(x['max'] for x in s):.0f} ms, "
          f"frames > 50 ms {med(x['long'] for x in s):.0f} of {med(x['frames'] for x in s):.0f}; "
          f"idle frames median {med(x['idle-median'] for x in s):.1f} ms, p95 {med(x['idle-p95'] for x in s):.1f} ms "
          f"(ratio of p95 {med(x['p95'] for x in s) / med(x['idle-p95'] for x in s):.2f}; "
          f"median of the runs' ratios {med(x['p95'] / x['idle-p95'] for x in s):.2f})")
    t = [r["steps"] for r in runs]
    print(f"scrolling the loaded list, 400 px a frame: frames median {med(x['median'] for x in t):.1f} ms, "
          f"p95 {med(x['p95'] for x in t):.1f} ms, > 50 ms {med(x['long'] for x in t):.0f} of 100; "
          f"plain box floor median {med(x['plain-median'] for x in t):.1f} ms, p95 {med(x['plain-p95'] for x in t):.1f} ms "
          f"(ratio of medians {med(x['median'] for x in t) / med(x['plain-median'] for x in t):.2f})")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--messages", type=int, default=10000)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--start-only", action="store_true", help="only the floor, the first sync and the restart")
    ap.add_argument("--scroll-only", action="store_true", help="only the scrolling of the Inbox")
    ap.add_argument("--cpus", default=None, help="run the app on these processors only (taskset list, e.g. 0,1)")
    ap.add_argument("--conversation", type=int, nargs="?", const=2000, default=0,
                    help="only a conversation of N messages (default 2000): opening it and a refresh")
    ap.add_argument("binary", nargs="?", default=None)
    a = ap.parse_args()
    binary = os.path.abspath(a.binary or os.path.join(a.build, "host/src/shell/quorvane"))
    build = os.path.abspath(a.build)
    dc = Dovecot()
    try:
        t = time.time()
        if a.conversation:
            a.messages = min(a.messages, 20)
            seed(dc, a.messages)
            seed_thread(dc, a.conversation)
            print(f"seeded a conversation of {a.conversation} messages in {time.time() - t:.1f} s", flush=True)
        else:
            seed(dc, a.messages)
            print(f"seeded {a.messages} + {FOLDER_MESSAGES} messages in {time.time() - t:.1f} s", flush=True)
        runs = []
        for i in range(a.runs):
            if dc.proc is None:
                dc.start()
            r = one_run(binary, build, dc, a.messages, a.start_only, a.scroll_only, a.cpus, a.conversation)
            runs.append(r)
            if a.conversation:
                o = r["thread-open"]
                print(f"run {i + 1}: first entries {o[3]:.0f} ms, all {o[0]:.0f} ms (longest gap {o[2]['longest']:.0f}), "
                      f"refresh longest gap "
                      f"{r['thread-refresh']['longest']:.0f} ms, idle {r['thread-idle']['longest']:.0f} ms; "
                      f"load {open('/proc/loadavg').read().strip()}", flush=True)
                continue
            if a.scroll_only:
                x = r["scroll"]
                print(f"run {i + 1}: end {(x['end-ms'] or 0) / 1000:.1f} s ({x['rows']} rows), frames median {x['median']:.1f} "
                      f"p95 {x['p95']:.1f} max {x['max']:.0f} > 50 ms {x['long']} of {x['frames']}, idle median "
                      f"{x['idle-median']:.1f} p95 {x['idle-p95']:.1f} (ratio of p95 {x['p95'] / x['idle-p95']:.2f}); "
                      f"load {open('/proc/loadavg').read().strip()}", flush=True)
                continue
            if a.start_only:
                print(f"run {i + 1}: floor {r['floor']:.0f}, first rows {r['first']['rows']:.0f}, "
                      f"cached rows {r['cached']['rows']:.0f}", flush=True)
                continue
            print(f"run {i + 1}: floor {r['floor']:.0f}, first rows {r['first']['rows']:.0f}, "
                  f"cached rows {r['cached']['rows']:.0f}, switch {r['switch-live'][0]:.0f}/{r['switch-memory'][0]:.0f}/"
                  f"{r['switch-cached'][0]:.0f}, open {r['open'][0]:.0f}, end {(r['scroll']['end-ms'] or 0) / 1000:.1f} s "
                  f"({r['scroll']['rows']} rows) "
                  f"(p95 frame {r['scroll']['p95']:.0f})", flush=True)
        if a.conversation:
            report_conversation(runs, a.conversation)
        else:
            report(runs)
    finally:
        dc.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
