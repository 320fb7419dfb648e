#!/usr/bin/env python3
"""Bridge benchmark in the real executable (Xvfb + WebKitWebDriver).

1. A small call while a 50 MB message is read: the latency of `app_info`
   sent 20 ms after a 50 MB call, beside the same call alone (the floor).
   A page's calls are carried out in the order it made them, so the small
   call is answered once the large one has been read and carried out: its
   latency is the rest of the large call's, not the floor's.
2. Where a warm answer's time goes, for two answers of tens of KB: a real
   200-message page from the summary cache (`cached_messages`, after one
   `list_messages` against a private Dovecot seeded with 200 messages) and
   `get_signatures` after saving 200 signatures (about 43 KB), beside
   `app_info` (the floor, a tiny answer). The host prints the wall-clock
   microseconds of each step (QUORVANE_BRIDGE_PROBE); the page takes its own
   times with the same clock just after Date.now() stepped. The split:
     to host    from invoke() until the host's handler has the message
     command    the command's own work
     queued     from the command's answer until the main thread settles it
     write      writing the answer's JSON
     to page    from handing the answer to the engine until the page has
                it parsed and has sent its next call (a marker), less that
                call's own crossing (as long as "to host")
   The bridge's share is everything but the command. A large answer goes
   through the web extension when the page's process runs it ("region"
   path: the text in a shared ring, a short message, the page's string made
   from the ring and handed to the bridge script), else as scripts of
   chunks ("script" path); the oldest way was the reply's value ("reply"
   path). The host runs with QUORVANE_BRIDGE_PROBE=alternate: every other
   large answer goes the older way (scripts beside the region, the reply
   beside scripts), so that both are measured side by side in one run; the
   ratio column is the newer way's. On the region path the web extension
   prints its own steps (QUORVANE_BRIDGE_PROBE reaches the web process
   too), which split "to page": the crossing to the page's process (from
   the host's hand-over until the extension has the message), making the
   page's string from the ring, and the bridge script's part() (JSON.parse
   and settling the call). The page's JSON.parse of the answer's text,
   which "to page" includes, is printed beside, and so is the machine's
   load: the crossings wait for the engine's threads to be scheduled.
   QV_BENCH_SKIP_CONCURRENT=1 leaves out the first part.

Prints the median of RUNS runs (default 7; each the median of 15 calls) of
every step, the floor's, and the ratio. The probe exists only in a build
configured with -DQUORVANE_BRIDGE_PROBE=ON (a build of its own, e.g.
build-probe/); other builds ignore the variable.
Usage: bridge_page.py PATH/TO/quorvane
"""
import os
import re
import shutil
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from desktop_session import ensure_session_bus, private_env, start_driver, start_xvfb, stop  # noqa: E402
from mail_session import Dovecot, message, seed_account, start_keyring  # noqa: E402

RUNS = int(os.environ.get("QV_BENCH_RUNS", "7"))
CALLS = int(os.environ.get("QV_BENCH_CALLS", "15"))

CONCURRENT = """
const done = arguments[arguments.length - 1];
const host = window.__QUORVANE__;
const big = 'A'.repeat(50 * 1000 * 1000);
const alone0 = performance.now();
host.invoke('app_info', {}).then(() => {
  const alone = performance.now() - alone0;
  const b0 = performance.now();
  let small = null;
  const bigCall = host.invoke('app_info', {pad: big}).then(() => performance.now() - b0, e => 'refused: ' + e);
  const smallCall = new Promise(resolve => setTimeout(() => {
    const s0 = performance.now();
    host.invoke('app_info', {}).then(() => { small = performance.now() - s0; resolve(); });
  }, 20));
  Promise.all([bigCall, smallCall]).then(([b]) => done([alone, small, b]));
});
"""

SAVE_SIGNATURES = """
const done = arguments[arguments.length - 1];
const sigs = [];
for (let i = 0; i < 200; i++)
  sigs.push({id: 'sig-' + i, name: 'Signature number ' + i, html: '<p>Regards,<br>Person ' + i + ' at example.com with a longer line of text that fills the signature out to size<br>Telephone +44 20 7946 0000, extension 12</p>'});
window.__QUORVANE__.invoke('save_signatures', {settings: {signatures: sigs, accountDefaults: {}, placeAboveQuote: false, matchFont: true}})
  .then(() => done(true), e => done(String(e)));
"""

FILL_CACHE = """
const [accountId, done] = arguments;
window.__QUORVANE__.invoke('list_messages', {accountId, folderId: 'INBOX', offset: 0, limit: 200})
  .then(p => done(p.messages.length), e => done(String(e)));
"""

# The page's clocks step once a millisecond (performance.now() too), so the
# page takes its times just after Date.now() stepped, when its wall clock is
# known to within microseconds; every other time is the host's. Each call of
# `cmd` is followed at once by a marker call (`app_info`): the host receives
# it once the page has the answer, has parsed it and has sent the marker,
# which crosses as the call itself did.
SPLIT = """
const [cmd, payload, calls, done] = arguments;
const host = window.__QUORVANE__;
const tick = () => { const t = Date.now(); let n; while ((n = Date.now()) === t); return n; };
(async () => {
  await host.invoke(cmd, payload);  // warm
  const v = await host.invoke(cmd, payload);
  const text = JSON.stringify({ok: true, value: v});
  // The page's JSON.parse of the answer: as many as fit in 50 ms.
  let n = 0;
  const p0 = tick();
  while (Date.now() < p0 + 50) { JSON.parse(text); n++; }
  const parse = 50000 / n;
  const starts = [];
  for (let i = 0; i < calls; i++) {
    await new Promise(r => setTimeout(r, 5));  // the page idle, as between a person's clicks
    const t0 = tick() * 1000;
    await host.invoke(cmd, payload);
    await host.invoke('app_info', {});
    starts.push(t0);
  }
  done([starts, parse, text.length]);
})().catch(e => done(['failed', String(e)]));
"""

PROBE = re.compile(r"\[bridge\] cmd=(\S*) bytes=(\d+) received=(\d+) work=(-?\d+) queued=(-?\d+) "
                   r"write=(-?\d+) handed=(\d+) hand=(-?\d+) path=(\w+) call=(\S+)")
# The web extension's line for an answer that went through the region.
PAGE_PROBE = re.compile(r"\[bridge-page\] call=(\S+) received=(\d+) string=(-?\d+) part=(-?\d+)")
ROWS = ["to host", "command", "queued", "write", "to page", "total"]


def probes(log_path):
    with open(log_path, errors="replace") as f:
        return [m.groups() for m in map(PROBE.search, f) if m]


def page_probes(log_path):
    """The extension's steps (µs) by call name: crossing from the host's
    hand-over, making the string, part()."""
    with open(log_path, errors="replace") as f:
        return {m.group(1): [int(x) for x in m.groups()[1:]] for m in map(PAGE_PROBE.search, f) if m}


def splits_of(lines, cmd, starts, page=None):
    """The steps (µs) of each call of `cmd` started at `starts`, by the way
    its answer went, from the host's lines of the call and of its marker;
    for answers through the region also the crossing, the string and part()
    from the extension's line (`page`)."""
    out = {}
    for t0 in starts:
        after = [l for l in lines if int(l[2]) >= t0]
        if len(after) < 2 or after[0][0] != cmd or after[1][0] != "app_info":
            continue
        received, work, queued, write, handed = (int(x) for x in after[0][2:7])
        to_host = received - t0
        steps = [to_host, work, queued, write, int(after[1][2]) - handed - to_host]
        row = steps + [sum(steps), int(after[0][7])]
        if page is not None and after[0][8] == "region":
            p = page.get(after[0][9])
            if p is None:
                continue
            row += [p[0] - handed, p[1], p[2]]
        out.setdefault(after[0][8], []).append(row)
    return out


def median_rows(runs):
    return [statistics.median(r[i] for r in runs) / 1000 for i in range(len(ROWS))]


def measure(driver, log_path, name, cmd, payload):
    by_path, floors, parses, size = {}, [], [], 0
    for _ in range(RUNS):
        for c, p in ((cmd, payload), ("app_info", {})):
            out = driver.run_async(SPLIT, c, p, CALLS)
            if out[0] == "failed":
                raise RuntimeError(f"{c}: {out[1]}")
            starts, parse, n = out
            time.sleep(0.3)  # the host's lines reach the log
            splits = splits_of(probes(log_path), c, starts, page_probes(log_path))
            if sum(map(len, splits.values())) < CALLS // 2:
                raise RuntimeError(f"{c}: too few calls matched in {log_path} (is the executable built with "
                                   "-DQUORVANE_BRIDGE_PROBE=ON?)")
            if c == cmd:
                size = n
                parses.append(parse)
                for path, s in splits.items():
                    by_path.setdefault(path, []).append([statistics.median(x[i] for x in s)
                                                         for i in range(len(s[0]))])
            else:
                s = [x for v in splits.values() for x in v]
                floors.append([statistics.median(x[i] for x in s) for i in range(6)])
    floor = median_rows(floors)
    parse = statistics.median(parses) / 1000
    paths = [p for p in ("reply", "script", "region") if p in by_path]
    med = {p: median_rows(by_path[p]) for p in paths}
    print(f"\n{name}: {size} bytes of JSON, median of {RUNS} runs of {CALLS} calls (ms)")
    print(f"  {'step':<10}" + "".join(f"{p + ' path':>14}" for p in paths) + f"{'floor':>9}{'ratio':>7}")
    for i, row in enumerate(ROWS):
        last = med[paths[-1]][i]
        ratio = f"{last / floor[i]:.1f}" if floor[i] > 0.001 else "-"
        print(f"  {row:<10}" + "".join(f"{med[p][i]:>14.3f}" for p in paths) + f"{floor[i]:>9.3f}{ratio:>7}")
    hand = {p: statistics.median(r[6] for r in by_path[p]) / 1000 for p in paths}
    print("  of 'to page', in the host until it is back in its loop:" +
          "".join(f" {p} path {hand[p]:.3f} ms" for p in paths))
    if "region" in by_path:
        crossing, string, part = (statistics.median(r[i] for r in by_path["region"]) / 1000 for i in (7, 8, 9))
        print(f"  of 'to page' on the region path: crossing to the page's process {crossing:.3f} ms, making the "
              f"page's string {string:.3f} ms, part() (JSON.parse, settling the call) {part:.3f} ms")
    for p in paths:
        share = med[p][5] - med[p][1]
        fshare = floor[5] - floor[1]
        print(f"  {p} path: the bridge's share (all but the command) {share:.3f} ms, floor {fshare:.3f} ms, "
              f"ratio {share / fshare:.1f}")
    print(f"  the page's JSON.parse of the answer's text (part of 'to page' on every path): {parse:.3f} ms")
    print(f"  load average of the machine: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")


def seed_inbox(dc):
    for i in range(200):
        t = time.gmtime(time.time() - i * 3600)
        dc.deliver("INBOX", message(f"Results, part {i}: the figures for the week", f"Sender {i} <s{i}@example.org>",
                                    "The figures are attached; the totals are on the second page.\n" * 3,
                                    time.strftime("%a, %d %b %Y %H:%M:%S +0000", t)))


def main():
    binary = os.path.abspath(sys.argv[1])
    tmp = tempfile.mkdtemp(prefix="qv-bench-")
    procs = []
    driver = None
    dc = None
    try:
        env = private_env(tmp)
        env["NO_AT_BRIDGE"] = "1"
        env["QUORVANE_BRIDGE_PROBE"] = "alternate"
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)  # our own bus, with our own keyring on it
        # The main window's empty state animates for as long as it shows, and
        # its repainting would share the page's thread with the bridge: the
        # page runs with reduced motion (GTK's setting, which the engine
        # reports as prefers-reduced-motion).
        gtk = os.path.join(env["XDG_CONFIG_HOME"], "gtk-3.0")
        os.makedirs(gtk, exist_ok=True)
        with open(os.path.join(gtk, "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-enable-animations=0\n")
        ensure_session_bus(env, procs)
        start_keyring(env, procs)
        dc = Dovecot()
        seed_inbox(dc)
        account = seed_account(env, dc)
        xvfb, display = start_xvfb(env)
        procs.append(xvfb)
        env["DISPLAY"] = display
        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        driver.request("POST", f"/session/{driver.session}/timeouts", {"script": 120000})
        log_path = os.path.join(tmp, "driver.log")

        alone, small, big = [], [], []
        for _ in range(RUNS if os.environ.get("QV_BENCH_SKIP_CONCURRENT") is None else 0):
            a, s, b = driver.run_async(CONCURRENT)
            alone.append(a)
            small.append(s if s is not None else float("nan"))
            big.append(b)
        if alone:
            m_alone, m_small = statistics.median(alone), statistics.median(small)
            print("runs:", [round(x) for x in small], [round(x) for x in alone])
            print(f"small call during a 50 MB message: median {m_small:.1f} ms, floor (alone) {m_alone:.1f} ms, "
                  f"ratio {m_small / m_alone:.1f}; the 50 MB call itself: {sorted(big)[len(big) // 2]}")

        filled = driver.run_async(FILL_CACHE, account)
        if filled != 200:
            raise RuntimeError(f"list_messages: {filled!r}")
        measure(driver, log_path, "200-message page from the summary cache", "cached_messages",
                {"accountId": account, "folderId": "INBOX"})
        saved = driver.run_async(SAVE_SIGNATURES)
        if saved is not True:
            raise RuntimeError(f"save_signatures: {saved!r}")
        measure(driver, log_path, "200 signatures", "get_signatures", {})
    finally:
        if driver:
            driver.close()
        stop(procs)
        if dc:
            dc.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
