#!/usr/bin/env python3
"""Memory of the main window under steady new mail, over minutes (not a test).

The real app runs on a private Xvfb with one IMAP account on a private
Dovecot whose Inbox starts with a few dozen messages, driven through
WebKitWebDriver, its window given the focus as a person's at a desk has it
(what moves only in a window in front, the welcome card's art, moves). For
`--minutes` (5 by default): a message is delivered every 2 s with `doveadm
save` (every fourth with a non-ASCII subject), so the watcher sends
`mail-changed` and the window lists its Inbox again; every few seconds a
round of the calls the main window makes goes through the page's bridge
(`list_messages` of the first page, `get_message` of the newest message,
`list_folders`); every 30 s the oldest listed message is moved to Archive
(`move_messages`), and now and then the app's IMAP connections are kicked
(`doveadm kick`), as a server restart or a network change does. With --open
the newest row is also clicked every round, so the window opens and draws
it.

Every 30 s the private memory of the web process that serves the main
window is read from /proc/<pid>/smaps_rollup: Private_Dirty (its heaps, the
JavaScript heap included) and PSS, with the count of the page's elements
and rows beside them. Printed: each sample, and the growth after the first
minute in MB a minute (the least-squares slope of the samples from 60 s on).
A page that keeps only what it shows stays flat there however long it runs;
a store that grows with every event or call shows as a steady slope.
PSS also divides library pages with every other WebKit program running
at the time, so it jumps when one starts or ends (run one soak at a time
for it); Private_Dirty does not, which is why it is printed first.

With --compare OTHER_BUILD_DIR the application of another build (an older
commit) runs the same way after this one, on a Dovecot of its own, and both
growths are printed side by side.

Usage: scripts/bench_soak.py [--minutes M] [--open] [--compare OTHER_BUILD_DIR] [BUILD_DIR]
"""
import argparse
import os
import re
import sys
import tempfile
import time
from email.header import Header

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(ROOT, "host", "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from desktop_session import INVOKE, press_chords, session_env, show_driver_log, start_display, start_driver, tear_down, wait  # noqa: E402
from bench_startup import descendants  # noqa: E402
from mail_session import USER, Dovecot, message, rfc_date, seed_account  # noqa: E402

SEEDED = 40
DELIVER_EVERY_S = 2.0
ROUND_EVERY_S = 5.0
KICK_EVERY_S = 90.0
MOVE_EVERY_S = 30.0
SAMPLE_EVERY_S = 30.0
SETTLE_S = 60.0  # growth is counted from the end of the first minute

ROWS = "document.querySelectorAll('.list-rows .msg').length"
# The page's own size beside the process's: elements, rows and frames, and
# whether it has the focus (the welcome card's art moves only then).
PAGE_COUNTS = (f"return [document.getElementsByTagName('*').length, {ROWS}, document.querySelectorAll('iframe').length, "
               "document.hasFocus()];")
# Opens the newest row as a click does.
OPEN_NEWEST = "const r = document.querySelector('.list-rows .msg'); if (!r) return false; r.click(); return true;"


def comm(pid):
    try:
        return open(f"/proc/{pid}/comm").read().strip()
    except OSError:
        return "?"


def rollup_kib(pid):
    """{field: KiB} of Private_Dirty, Pss and Pss_Anon from smaps_rollup ({} once gone)."""
    try:
        text = open(f"/proc/{pid}/smaps_rollup").read()
    except OSError:
        return {}
    out = {}
    for field in ("Private_Dirty", "Pss", "Pss_Anon"):
        m = re.search(rf"^{field}:\s+(\d+)", text, re.M)
        out[field] = int(m.group(1)) if m else 0
    return out


def app_pid(driver_proc):
    """The app started by WebKitWebDriver (its child that is no web engine process)."""
    for pid in descendants(driver_proc.pid):
        if comm(pid).startswith("quorvane"):
            return pid
    return None


def main_web_process(app):
    """The web process of the main window: with only that window open, the
    app's web process with the most private memory (a spare one the engine
    keeps ready holds next to nothing)."""
    webs = [p for p in descendants(app) if comm(p) == "WebKitWebProces"]
    return max(webs, key=lambda p: rollup_kib(p).get("Private_Dirty", 0), default=None)


def subject_of(i):
    if i % 4 == 3:  # a non-ASCII subject, as RFC 2047 words
        return Header(f"Grüße Nr. {i} — 東京の会議 ✓", "utf-8").encode()
    return f"Delivery {i}: the weekly figures"


def slope_mb_per_min(samples):
    """Least-squares slope (MB a minute) of (s, KiB) pairs; None with fewer than two."""
    if len(samples) < 2:
        return None
    n = len(samples)
    mx = sum(t for t, _ in samples) / n
    my = sum(v for _, v in samples) / n
    sxx = sum((t - mx) ** 2 for t, _ in samples)
    if sxx == 0:
        return None
    sxy = sum((t - mx) * (v - my) for t, v in samples)
    return sxy / sxx * 60.0 / 1024.0


def soak(binary, minutes, label, open_rows):
    """[(s, {field: KiB}, page counts)] of one run of `binary`."""
    tmp = tempfile.mkdtemp(prefix="qv-soak-")
    procs = []
    driver = None
    dc = None
    samples = []
    try:
        env = session_env(tmp, procs)
        dc = Dovecot()
        dc.create_mailbox("Archive")
        for i in range(SEEDED):
            dc.deliver("INBOX", message(f"Seeded {i}", f"Sender {i % 9} <s{i % 9}@example.org>",
                                        f"Seeded message {i}.\r\n" + "Lorem ipsum dolor sit amet. " * 6,
                                        rfc_date(30 - i * 0.5)))
        account = seed_account(env, dc, name="Soak")
        start_display(env, procs)
        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        if wait(driver, f"{ROWS} >= {SEEDED}", "true", 60000) is None:
            raise RuntimeError("the Inbox was never listed")
        # As a person's window: focused, so that its rows, selection and
        # reader paint as they do at a desk (no keys are pressed).
        press_chords(env, [])
        app = app_pid(procs[-1])
        web = main_web_process(app) if app else None
        if not web:
            raise RuntimeError("no web process found")
        t0 = time.time()
        end = t0 + minutes * 60
        next_mail = next_round = t0
        next_kick = t0 + KICK_EVERY_S
        next_move = t0 + MOVE_EVERY_S
        moved = 0
        next_sample = t0
        delivered = 0
        newest = None
        listed = None
        while True:
            now = time.time()
            if now >= next_sample:
                mem = rollup_kib(web)
                if not mem:
                    raise RuntimeError("the web process is gone")
                counts = driver.run(PAGE_COUNTS)
                at = now - t0
                samples.append((at, mem, counts))
                print(f"  {label} {at:5.0f} s: private dirty {mem['Private_Dirty'] / 1024:6.1f} MB, "
                      f"PSS {mem['Pss'] / 1024:6.1f} MB (anon {mem['Pss_Anon'] / 1024:6.1f}); "
                      f"elements {counts[0]}, rows {counts[1]}, frames {counts[2]}{'' if counts[3] else ', unfocused'}; "
                      f"delivered {delivered}",
                      flush=True)
                next_sample += SAMPLE_EVERY_S
            if now >= end:
                break
            if now >= next_mail:
                dc.deliver("INBOX", message(subject_of(SEEDED + delivered), f"Sender {delivered % 13} <n{delivered % 13}@example.org>",
                                            f"Delivered message {delivered}.\r\n" + "Figures and notes. " * 20,
                                            rfc_date(0)))
                delivered += 1
                next_mail += DELIVER_EVERY_S
            if now >= next_round:
                ok, page = driver.run_async(INVOKE, "list_messages", {"accountId": account, "folderId": "INBOX",
                                                                      "offset": 0, "limit": 200})
                if ok and page["messages"]:
                    newest = page["messages"][0]
                    listed = page["total"]
                    validity = (page.get("sync") or {}).get("uidValidity")
                    driver.run_async(INVOKE, "get_message", {"accountId": account, "folderId": "INBOX",
                                                             "messageId": newest["id"], "uidValidity": validity})
                    if now >= next_move:
                        driver.run_async(INVOKE, "move_messages", {
                            "accountId": account, "folderId": "INBOX", "messageIds": [page["messages"][-1]["id"]],
                            "destFolderId": "Archive", "uidValidity": validity})
                        moved += 1
                        next_move += MOVE_EVERY_S
                driver.run_async(INVOKE, "list_folders", {"accountId": account})
                if open_rows:
                    driver.run(OPEN_NEWEST)
                next_round += ROUND_EVERY_S
            if now >= next_kick:
                dc.doveadm("kick", USER)
                next_kick += KICK_EVERY_S
            time.sleep(max(0.0, min(next_mail, next_round, next_sample, next_kick, end) - time.time()))
        total = SEEDED + delivered - moved
        print(f"  {label}: {delivered} delivered, {moved} moved; the last listing counted {listed} of {total}", flush=True)
        return samples
    except Exception as e:  # noqa: BLE001 - a run that broke off says why and keeps what it sampled
        print(f"  {label}: the run broke off: {e}", flush=True)
        show_driver_log(tmp)
        return samples
    finally:
        tear_down(tmp, procs, driver, [dc])


def growth(samples, field):
    """(MB a minute after the first minute, first-minute MB, last MB) of a field."""
    later = [(t, m[field]) for t, m, _ in samples if t >= SETTLE_S - 1]
    first = later[0][1] / 1024 if later else float("nan")
    last = later[-1][1] / 1024 if later else float("nan")
    return slope_mb_per_min(later), first, last


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--minutes", type=float, default=5.0)
    ap.add_argument("--open", action="store_true", help="also open the newest row every round")
    ap.add_argument("--compare", metavar="OTHER_BUILD_DIR", help="also run the application of this build")
    ap.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    a = ap.parse_args()
    runs = [("this", os.path.join(os.path.abspath(a.build), "host/src/shell/quorvane"))]
    if a.compare:
        runs.append(("compare", os.path.join(os.path.abspath(a.compare), "host/src/shell/quorvane")))
    results = []
    for label, binary in runs:
        print(f"{label}: {binary}, {a.minutes:g} min, a message every {DELIVER_EVERY_S:g} s", flush=True)
        results.append((label, soak(binary, a.minutes, label, a.open)))
    print(f"growth of the main window's web process after the first minute (MB a minute), load {os.getloadavg()[0]:.1f}")
    for label, samples in results:
        cells = []
        for field, name in (("Private_Dirty", "private dirty"), ("Pss", "PSS")):
            rate, first, last = growth(samples, field)
            rate_text = "n/a" if rate is None else f"{rate:+.1f}"
            cells.append(f"{name} {rate_text} ({first:.0f} -> {last:.0f} MB)")
        print(f"  {label:8} " + "; ".join(cells))
    return 0


if __name__ == "__main__":
    sys.exit(main())
