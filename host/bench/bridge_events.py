#!/usr/bin/env python3
"""Memory of a page that the host sends large events (Xvfb + WebKitWebDriver).

The real app starts on a private display without accounts; its main window's
page sends itself, through the host, EVENTS events (400 by default) whose
payload is an Inbox's first page of 200 message summaries in the form the
change notifier sends, about 126 KB each, every one different (as every
delivery's page is). The host hands each to the page as it hands it any
event of the change notifier; the page's listener keeps only the last
payload, as a window keeps only the page it shows. Printed: the private
memory (Private_Dirty of /proc/<pid>/smaps_rollup) of the main window's web
process before the events, right after them and after a minute's rest, and
the growth per event. A page that keeps nothing of the events it no longer
shows ends its rest where it began.

With --compare OTHER_BUILD_DIR the application of another build runs the
same way after this one, and both are printed side by side.

With --every S the events come one at a time S seconds apart, as deliveries
do, rather than at once.

Usage: bridge_events.py [--events N] [--rest S] [--every S] [--compare OTHER_BUILD_DIR] [BUILD_DIR]
"""
import argparse
import os
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "host", "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from desktop_session import session_env, start_display, start_driver, tear_down, wait  # noqa: E402
from bench_soak import app_pid, main_web_process, rollup_kib  # noqa: E402

EVENT = "bench-page"
BATCH = 20

# A first page in the change notifier's form, with `n` making each one
# differ from every other (ids, subjects and previews).
PAGE_SCRIPT = """
window.__benchPage = (n) => {
  const messages = [];
  for (let i = 0; i < 200; i++) {
    const k = n * 1000 + i;
    messages.push({
      id: String(100000 + k), threadId: 'thread-' + (k % 97) + '-' + n, subject: 'Weekly figures ' + k + ': the report for the team',
      from: 'Sender ' + (k % 131) + ' <news' + (k % 131) + '@domain' + (k % 2500) + '.example>',
      to: 'Reader <reader@example.org>', date: '2026-12-17T04:' + String(i % 60).padStart(2, '0') + ':00Z',
      preview: 'The figures of the week ' + k + ' are in; the totals are on the second page and the notes follow. Read on for more: the regions, the teams, the plans for the quarter and what comes next.',
      unread: i % 3 === 0, flagged: i % 17 === 0, hasAttachments: i % 11 === 0, size: 20000 + k,
      folderId: 'INBOX', cc: '', replyTo: '', listUnsubscribe: 'https://domain' + (k % 2500) + '.example/u/' + k, messageId: '<' + k + '@example>',
    });
  }
  return {accountId: 'bench', folderId: 'INBOX', page: {messages, total: 3000, hasMore: true,
          sync: {uidValidity: 1, uidNext: 4000 + n}}, newMessages: messages.slice(0, 1), total: 3000, unread: 900};
};
window.__benchLast = null;
window.__QUORVANE__.on(987654, '""" + EVENT + """', (e) => { window.__benchLast = e.payload; window.__benchCount++; });
window.__benchCount = 0;
return JSON.stringify(window.__benchPage(0)).length;
"""

# Sends `count` events, each once the one before has come back.
SEND = """
const [first, count, label, done] = arguments;
const host = window.__QUORVANE__;
(async () => {
  for (let n = first; n < first + count; n++) {
    const before = window.__benchCount;
    await host.invoke('plugin:event|emit_to', {target: {kind: 'AnyLabel', label}, event: '""" + EVENT + """',
                                                payload: window.__benchPage(n)});
    while (window.__benchCount === before) await new Promise((r) => setTimeout(r, 1));
  }
  done(window.__benchCount);
})().catch((e) => done(String(e)));
"""


def mb(kib):
    return kib / 1024.0


def run(binary, events, rest, every, label):
    """(payload bytes, KiB before, after the events, after the rest) of one run."""
    tmp = tempfile.mkdtemp(prefix="qv-bench-events-")
    procs = []
    driver = None
    try:
        env = session_env(tmp, procs)
        start_display(env, procs)
        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        if wait(driver, "!!window.__QUORVANE__", "true", 60000) is None:
            raise RuntimeError("the page never started")
        time.sleep(10)  # the page's start-up settles
        size = driver.run(PAGE_SCRIPT)
        web = main_web_process(app_pid(procs[-1]))
        own = driver.run("return window.__QUORVANE__.label;")
        before = rollup_kib(web)["Private_Dirty"]
        # In batches, each well within a driver request's time; with
        # `every`, one at a time that many seconds apart, as deliveries come.
        batch = 1 if every else BATCH
        for first in range(1, events + 1, batch):
            got = driver.run_async(SEND, first, min(batch, events + 1 - first), own)
            if not isinstance(got, int):
                raise RuntimeError(f"the events broke off: {got!r}")
            time.sleep(every)
        if got != events:
            raise RuntimeError(f"the page heard {got!r} of {events} events")
        after = rollup_kib(web)["Private_Dirty"]
        print(f"  {label}: {events} events of {size / 1000:.0f} KB: {mb(before):.1f} -> {mb(after):.1f} MB", flush=True)
        time.sleep(rest)
        rested = rollup_kib(web)["Private_Dirty"]
        return size, before, after, rested
    finally:
        tear_down(tmp, procs, driver)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--events", type=int, default=400)
    ap.add_argument("--rest", type=float, default=60.0)
    ap.add_argument("--every", type=float, default=0.0, help="seconds between events (0: at once)")
    ap.add_argument("--compare", metavar="OTHER_BUILD_DIR")
    ap.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    a = ap.parse_args()
    runs = [("this", a.build)] + ([("compare", a.compare)] if a.compare else [])
    results = []
    for label, build in runs:
        binary = os.path.join(os.path.abspath(build), "host/src/shell/quorvane")
        results.append((label, binary, run(binary, a.events, a.rest, a.every, label)))
    print(f"main window's web process, private dirty, {a.events} events; load {os.getloadavg()[0]:.1f}")
    for label, binary, (size, before, after, rested) in results:
        print(f"  {label:8} payload {size / 1000:.0f} KB: before {mb(before):.1f} MB, after the events {mb(after):.1f} MB, "
              f"after {a.rest:g} s of rest {mb(rested):.1f} MB; kept {mb(rested - before) / a.events * 1000:.0f} KB an event "
              f"({binary})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
