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

With --long the mail is shaped like a person's long day instead, and the
window rests: two accounts (an Inbox of 3,000 and one of 600 messages,
mostly HTML newsletters with many pictures from 2,500 sender domains),
then for `--minutes` a delivery every 5 to 20 s, into either Inbox or into
other folders of either account, and now and then another client flagging
a message and moving one out of the Inbox; the window shows the Inbox with
nothing selected and no call is made through its page. Growth is then
counted after the first five minutes and printed in MB an hour.

With --compare OTHER_BUILD_DIR the application of another build (an older
commit) runs the same way after this one, on a Dovecot of its own, and both
growths are printed side by side.

Usage: scripts/bench_soak.py [--minutes M] [--open | --long] [--compare OTHER_BUILD_DIR] [BUILD_DIR]
"""
import argparse
import imaplib
import json
import os
import random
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
from mail_session import APP_ID, PASSWORD, USER, Dovecot, message, rfc_date, seed_account  # noqa: E402

SEEDED = 40
DELIVER_EVERY_S = 2.0
ROUND_EVERY_S = 5.0
KICK_EVERY_S = 90.0
MOVE_EVERY_S = 30.0
SAMPLE_EVERY_S = 30.0
SETTLE_S = 60.0  # growth is counted from the end of the first minute
LONG_SETTLE_S = 300.0  # in a --long run, from the end of the fifth
LONG_INBOXES = (3000, 600)
LONG_DOMAINS = 2500
LONG_FOLDERS = ("Newsletters", "Updates")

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


def newsletter(i, when):
    """An HTML newsletter from one of many domains, with many pictures."""
    domain = f"news{i % LONG_DOMAINS}.example"
    pictures = "".join(f'<img src="https://img.{domain}/{i}/{k}.png" width="600" height="200" alt="Picture {k}">'
                       f"<p>Story {k} of issue {i}: the week's news in a paragraph or two of text.</p>"
                       for k in range(12))
    html = (f'<html><body><table width="600"><tr><td><img src="https://{domain}/logo.png" alt="{domain}">'
            f"<h1>Issue {i} of the {domain} letter</h1>{pictures}"
            f'<p><a href="https://{domain}/unsubscribe/{i}">Unsubscribe</a></p></td></tr></table></body></html>')
    subject = subject_of(i) if i % 5 else f"Issue {i}: this week at {domain}"
    return message(subject, f"The {domain} team <letters@{domain}>", f"Issue {i} of the letter.\r\n", when, html=html)


def seed_long(dc, count, folders):
    """`count` newsletters into the Inbox (the newest last), and folders."""
    im = imaplib.IMAP4("127.0.0.1", dc.port)
    im.login(USER, PASSWORD)
    start = time.time() - count * 900
    for i in range(count):
        when = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(start + i * 900))
        im.append("INBOX", None, None, newsletter(i, when).encode())
    for name in folders:
        im.create(name)
    im.logout()


def seed_two_accounts(env, dcs):
    """Both accounts in accounts.json (seed_account writes one), their ids."""
    records = []
    for n, dc in enumerate(dcs):
        seed_account(env, dc, name=("Work", "Home")[n])
        path = os.path.join(env["XDG_CONFIG_HOME"], APP_ID, "accounts.json")
        records += json.load(open(path))
    with open(path, "w") as f:
        json.dump(records, f)
    return [r["id"] for r in records]


def app_web_process(procs):
    """The pid of the main window's web process of the app last started in `procs`."""
    app = app_pid(procs[-1])
    web = main_web_process(app) if app else None
    if not web:
        raise RuntimeError("no web process found")
    return web


def take_sample(driver, web, at, samples):
    """The web process's memory and the page's counts, kept in `samples` at `at` s."""
    mem = rollup_kib(web)
    if not mem:
        raise RuntimeError("the web process is gone")
    counts = driver.run(PAGE_COUNTS)
    samples.append((at, mem, counts))
    return mem, counts


def soak_long(binary, minutes, label):
    """[(s, {field: KiB}, page counts)] of one resting run of `binary` with long-run mail."""
    tmp = tempfile.mkdtemp(prefix="qv-soak-")
    procs = []
    driver = None
    dcs = []
    samples = []
    rng = random.Random(7)
    try:
        env = session_env(tmp, procs)
        for count in LONG_INBOXES:
            dc = Dovecot()
            dcs.append(dc)
            seed_long(dc, count, LONG_FOLDERS)
        seed_two_accounts(env, dcs)
        start_display(env, procs)
        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        # A first listing of two large Inboxes on a busy machine: waited for
        # in steps shorter than a driver request may take.
        listed = None
        for _ in range(16):
            listed = wait(driver, f"{ROWS} >= 10", "true", 15000)
            if listed is not None:
                break
        if listed is None:
            raise RuntimeError("the Inbox was never listed")
        press_chords(env, [])
        web = app_web_process(procs)
        t0 = time.time()
        end = t0 + minutes * 60
        next_mail = t0
        next_other = t0 + 45
        next_sample = t0
        delivered = 0
        n = sum(LONG_INBOXES)
        while True:
            now = time.time()
            if now >= next_sample:
                at = now - t0
                mem, counts = take_sample(driver, web, at, samples)
                print(f"  {label} {at:5.0f} s: private dirty {mem['Private_Dirty'] / 1024:6.1f} MB, "
                      f"PSS {mem['Pss'] / 1024:6.1f} MB; elements {counts[0]}, rows {counts[1]}, "
                      f"frames {counts[2]}; delivered {delivered}", flush=True)
                next_sample += SAMPLE_EVERY_S
            if now >= end:
                break
            if now >= next_mail:
                # Mostly the first account's Inbox, then the second's, then
                # the other folders.
                r = rng.random()
                dc = dcs[0] if r < 0.6 or (0.75 <= r < 0.9) else dcs[1]
                folder = "INBOX" if r < 0.75 else rng.choice(LONG_FOLDERS)
                dc.deliver(folder, newsletter(n, rfc_date(0)))
                n += 1
                delivered += 1
                next_mail = now + rng.uniform(5.0, 20.0)
            if now >= next_other:
                # Another client: a flag set on a message of the Inbox, and
                # the oldest one moved to a folder.
                dc = rng.choice(dcs)
                dc.doveadm("flags", "add", "-u", USER, "\\Flagged", "mailbox", "INBOX", "uid", str(rng.randint(1, 500)))
                dc.doveadm("move", "-u", USER, LONG_FOLDERS[0], "mailbox", "INBOX", "uid", str(rng.randint(1, 500)))
                next_other = now + rng.uniform(60.0, 180.0)
            time.sleep(max(0.0, min(next_mail, next_other, next_sample, end) - time.time()))
        print(f"  {label}: {delivered} delivered", flush=True)
        return samples
    except Exception as e:  # noqa: BLE001 - a run that broke off says why and keeps what it sampled
        print(f"  {label}: the run broke off: {e}", flush=True)
        show_driver_log(tmp)
        return samples
    finally:
        tear_down(tmp, procs, driver, dcs)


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
        web = app_web_process(procs)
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
                at = now - t0
                mem, counts = take_sample(driver, web, at, samples)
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


def growth(samples, field, settle=SETTLE_S):
    """(MB a minute after `settle` s, MB then, last MB) of a field."""
    later = [(t, m[field]) for t, m, _ in samples if t >= settle - 1]
    first = later[0][1] / 1024 if later else float("nan")
    last = later[-1][1] / 1024 if later else float("nan")
    return slope_mb_per_min(later), first, last


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--minutes", type=float, default=5.0)
    ap.add_argument("--open", action="store_true", help="also open the newest row every round")
    ap.add_argument("--long", action="store_true", help="two accounts of long-run mail, the window at rest")
    ap.add_argument("--compare", metavar="OTHER_BUILD_DIR", help="also run the application of this build")
    ap.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    a = ap.parse_args()
    runs = [("this", os.path.join(os.path.abspath(a.build), "host/src/shell/quorvane"))]
    if a.compare:
        runs.append(("compare", os.path.join(os.path.abspath(a.compare), "host/src/shell/quorvane")))
    results = []
    for label, binary in runs:
        every = "5 to 20" if a.long else f"{DELIVER_EVERY_S:g}"
        print(f"{label}: {binary}, {a.minutes:g} min, a message every {every} s", flush=True)
        results.append((label, soak_long(binary, a.minutes, label) if a.long else soak(binary, a.minutes, label, a.open)))
    settle, unit, scale = (LONG_SETTLE_S, "MB an hour", 60.0) if a.long else (SETTLE_S, "MB a minute", 1.0)
    print(f"growth of the main window's web process after {settle / 60:g} min ({unit}), load {os.getloadavg()[0]:.1f}")
    for label, samples in results:
        cells = []
        for field, name in (("Private_Dirty", "private dirty"), ("Pss", "PSS")):
            rate, first, last = growth(samples, field, settle)
            rate_text = "n/a" if rate is None else f"{rate * scale:+.1f}"
            cells.append(f"{name} {rate_text} ({first:.0f} -> {last:.0f} MB)")
        print(f"  {label:8} " + "; ".join(cells))
    return 0


if __name__ == "__main__":
    sys.exit(main())
