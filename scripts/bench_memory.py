#!/usr/bin/env python3
"""Memory benchmark of the desktop app at rest (not a test).

Each run starts a program on a private Xvfb with fresh XDG folders, waits
until it has drawn its page, and 10 s after its start adds up the PSS
(/proc/<pid>/smaps_rollup) of the program and of every process under it
(WebKit's web and network processes). Measured in the same run, in turns:
the application (`quorvane`, main window 1440x900) and two floors, a plain
GTK 3 window of the same size with one WebKitGTK view (`bench_plain_webview`)
showing a page of plain markup, and the same with a small script on the page
(`--script`: any page that runs script starts the JavaScript engine).

Modes: "default" leaves the choice to each program; like the application,
the floor turns hardware acceleration off when there is no GPU render node
(Xvfb has none), so both paint the same way. "non-composited" forces WebKit's
non-composited mode on both (WEBKIT_DISABLE_COMPOSITING_MODE=1).

Printed per program: the median total, and per process (host, web process,
network process) the median PSS split into anonymous memory (heaps, the
JavaScript heap, stacks) and file-backed pages (code and data of libraries).
PSS divides each library page among every process that maps it, so the
file-backed part drops while other WebKit programs run on the machine; the
anonymous part does not, which is why it is printed beside it.

Also printed: the processor use of each program over the last 4 s of its
idle time (all its processes, in % of one core), since a page that keeps
repainting at rest costs the battery what it does not cost memory.

With --compare OTHER_BUILD_DIR the application of another build (an older
commit) is measured in the same runs too, for a before-and-after figure.

With --account the application runs as a user meets it after a restart: a
private Dovecot with an Inbox of a few hundred messages, one seeded account;
the application is started once (its first sync fills the cache) and then
again, the restart measured, Inbox listed and the welcome card shown. Printed
beside the plain-page floor (run for as long): the processor time of all its
processes over the first minute from the process's start, and its use at rest
(% of one core, from 30 s to 55 s, before the 60-second refresh); --hidden
minimises (unmaps) the window once it has painted (xdotool), for the figure of a
window nobody looks at. The PSS figures are taken 10 s after start as above.

With --mappings N it also prints, per process, the N mappings (a library or
data file by name, the heap, thread stacks, anonymous regions by size class)
whose PSS differs most between the application and the small-script floor:
where the difference lies.

Usage: scripts/bench_memory.py [--runs N] [--idle S] [--mode default|non-composited]
                               [--compare OTHER_BUILD_DIR] [--mappings N]
                               [--account [--hidden] [--minute S]] [BUILD_DIR]
"""
import argparse
import array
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
from mail_session import Dovecot, message, seed_account, start_keyring, USER, PASSWORD  # noqa: E402


FIELDS = ("Pss", "Pss_Anon", "Pss_File", "Pss_Shmem")


def pss_split_kib(pid):
    """{field: KiB} of FIELDS from /proc/<pid>/smaps_rollup (zeros once the process is gone)."""
    try:
        text = open(f"/proc/{pid}/smaps_rollup").read()
        return {f: int(re.search(rf"^{f}:\s+(\d+)", text, re.M).group(1)) for f in FIELDS}
    except (OSError, AttributeError):
        return dict.fromkeys(FIELDS, 0)


def mapping_label(path, perm, size_kib, after_guard):
    """What a mapping is, for the per-mapping table: a file by its name, the
    main heap and stack by theirs, a thread stack (read-write after a guard
    page) as such, and other anonymous regions by permissions and size class
    (glibc arenas reserve 64 MiB, WebKit's and JavaScriptCore's allocators
    their own sizes)."""
    if path.startswith("/"):
        return os.path.basename(path)
    if path:
        return path
    if after_guard and perm == "rw-p" and 1024 <= size_kib <= 16384:
        return "[thread stacks]"
    bucket = 4
    while bucket < size_kib:
        bucket *= 2
    return f"[anonymous {perm}, regions of <= {bucket} KiB]"


def resident_pages(pid):
    """{page frame: ("anon" | "file" | "shmem", mapping label)} of every page resident
    in `pid`'s address space, from /proc/<pid>/pagemap (frame numbers need root;
    empty otherwise). A private page of a file mapping (written data, relocations)
    is "anon", labelled with the file's name and "(written)"."""
    pages = {}
    try:
        maps = open(f"/proc/{pid}/smaps").read().splitlines()
        pagemap = open(f"/proc/{pid}/pagemap", "rb")
    except OSError:
        return pages
    with pagemap:
        region, prev = None, None
        for line in maps:
            head = re.match(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$", line)
            if head:
                start, end, perm, path = int(head.group(1), 16), int(head.group(2), 16), head.group(3), head.group(4)
                after_guard = prev is not None and prev[1] == start and prev[2] == "---p"
                label = mapping_label(path, perm, (end - start) >> 10, after_guard)
                region = prev = (start, end, perm, path, label)
                continue
            if not line.startswith("Rss:") or region is None or int(line.split()[1]) == 0:
                continue
            start, end, _, path, label = region
            region = None
            shared_kind = "shmem" if path.startswith(("/memfd:", "/dev/shm/", "/SYSV")) else "file"
            written = label + " (written)" if path.startswith("/") else label
            for at in range(start, end, 1 << 30):  # a gigabyte of address space at a time
                count = (min(end, at + (1 << 30)) - at) // 4096
                pagemap.seek(at // 4096 * 8)
                entries = array.array("Q", pagemap.read(count * 8))
                for e in entries:
                    if e >> 63:  # present in memory
                        frame = e & ((1 << 55) - 1)
                        if frame:
                            pages[frame] = (shared_kind, label) if (e >> 61) & 1 else ("anon", written)
    return pages


def alone_split_kib(pids):
    """({pid: {field: KiB}}, {pid: {mapping label: KiB}}): PSS as if the program ran
    alone on the machine, each page divided only among the program's own processes
    that map it. Ordinary PSS also divides library pages with every other program
    of the same libraries running at the time (other WebKit programs), which makes
    it vary from run to run on a busy machine; this does not."""
    per = {p: resident_pages(p) for p in pids}
    sharers = {}
    for pages in per.values():
        for frame in pages:
            sharers[frame] = sharers.get(frame, 0) + 1
    out, labels = {}, {}
    for p, pages in per.items():
        split = dict.fromkeys(FIELDS, 0.0)
        by_label = {}
        for frame, (kind, label) in pages.items():
            share = 4.0 / sharers[frame]
            split["Pss"] += share
            split["Pss_" + kind.capitalize()] += share
            by_label[label] = by_label.get(label, 0.0) + share
        out[p] = split
        labels[p] = by_label
    return out, labels


# The web engine's processes by their command name (truncated to 15 bytes by the kernel);
# whatever else runs is the program itself.
KINDS = {"WebKitWebProces": "web process", "WebKitNetworkPr": "network process"}


def comm(pid):
    try:
        return open(f"/proc/{pid}/comm").read().strip()
    except OSError:
        return "?"


CPU_WINDOW_S = 4.0


def cpu_ticks(pids):
    """{pid: user + system clock ticks so far} of the processes still there."""
    out = {}
    for pid in pids:
        try:
            fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
            out[pid] = int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return out


# The account runs: the Inbox of the seeded account, and when the figures are read.
ACCOUNT_MESSAGES = 400
REST_FROM_S, REST_TO_S = 30.0, 55.0


def seed_inbox(dc, count):
    import imaplib
    im = imaplib.IMAP4("127.0.0.1", dc.port)
    im.login(USER, PASSWORD)
    start = time.time() - count * 600
    for i in range(count):
        date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(start + i * 600))
        raw = message(f"Resting message {i}", f"Sender {i % 37} <sender{i % 37}@example.org>",
                      f"Body of message {i}.\r\n" + "Lorem ipsum dolor sit amet. " * 8, date)
        im.append("INBOX", None if i % 3 else r"(\Seen)", None, raw.encode())
    im.logout()


class Ticks:
    """Processor time of a process tree, read every `step` s: each process's
    latest figure is kept, so a process that ends still counts."""

    def __init__(self, root_pid):
        self.root = root_pid
        self.seen = {}

    def sample(self):
        for pid, ticks in cpu_ticks([self.root] + descendants(self.root)).items():
            self.seen[pid] = max(ticks, self.seen.get(pid, 0))
        return sum(self.seen.values()) / os.sysconf("SC_CLK_TCK")


def timeline_run(argv, ready_pattern, env, minute, hidden):
    """(processor s over the first `minute` s, % of one core at rest, PSS split
    at 10 s as one_run gives it) of `argv` started in `env` (Xvfb included)."""
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    t0 = time.time()
    try:
        deadline = t0 + 60
        while time.time() < deadline:
            line = proc.stderr.readline().decode(errors="replace")
            if not line or re.search(ready_pattern, line):
                break
        subprocess.Popen(["cat"], stdin=proc.stderr, stdout=subprocess.DEVNULL)
        # Xvfb runs no window manager: the window is given the keyboard focus
        # as a desktop gives it to the window in front (the welcome art moves
        # only in a window in front), or else unmapped, as a window manager
        # does with a minimised window (asking to minimise needs one).
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(proc.pid)], env=env,
                               capture_output=True, text=True, timeout=20).stdout.split()
        for xid in found[:1]:
            action = ["windowunmap", xid] if hidden else ["windowfocus", xid]
            subprocess.run(["xdotool", *action], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
        ticks = Ticks(proc.pid)
        marks = {}
        pss = None
        for at in sorted({10.0, REST_FROM_S, REST_TO_S, minute}):
            while time.time() < t0 + at:
                ticks.sample()
                time.sleep(min(0.25, max(0.0, t0 + at - time.time())))
            marks[at] = ticks.sample()
            if at == 10.0:
                pids = [proc.pid] + descendants(proc.pid)
                pss = {}
                for p in pids:
                    kind = "host" if p == proc.pid else KINDS.get(comm(p), comm(p))
                    into = pss.setdefault(kind, dict.fromkeys(FIELDS, 0))
                    for f, v in pss_split_kib(p).items():
                        into[f] += v
        rest = 100.0 * (marks[REST_TO_S] - marks[REST_FROM_S]) / (REST_TO_S - REST_FROM_S)
        return marks[minute], rest, pss
    finally:
        stop([proc])


def account_runs(a, app, plain):
    """The restart of an application with an account, beside the plain page."""
    procs = []
    dc = Dovecot()
    try:
        seed_inbox(dc, ACCOUNT_MESSAGES)
        app_runs, plain_runs, other_runs = [], [], []
        for i in range(a.runs):
            tmp = tempfile.mkdtemp(prefix="qv-mem-acct-")
            run_procs = []
            try:
                env = private_env(tmp)
                env["NO_AT_BRIDGE"] = "1"
                env.pop("WAYLAND_DISPLAY", None)
                env.pop("DBUS_SESSION_BUS_ADDRESS", None)
                env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
                ensure_session_bus(env, run_procs)
                start_keyring(env, run_procs)
                seed_account(env, dc)
                xvfb, display = start_xvfb(env)
                run_procs.append(xvfb)
                env["DISPLAY"] = display
                env["QUORVANE_STARTUP_PROBE"] = "1"
                # The first sync fills the cache; the restart is measured.
                first = subprocess.Popen(app, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                deadline = time.time() + 60
                while time.time() < deadline:
                    line = first.stderr.readline().decode(errors="replace")
                    if not line or "page-marks=" in line:
                        break
                time.sleep(3.0)
                stop([first])
                app_runs.append(timeline_run(app, r"\[startup\] first-paint", env, a.minute, a.hidden))
                if a.compare:
                    other = [os.path.join(a.compare, "host/src/shell/quorvane")]
                    other_runs.append(timeline_run(other, r"\[startup\] first-paint", env, a.minute, a.hidden))
                plain_runs.append(timeline_run(plain, r"\[plain\] loaded", env, a.minute, a.hidden))
                print(f"run {i + 1}: quorvane {app_runs[-1][0]:.2f} s in the first {a.minute:.0f} s, "
                      f"{app_runs[-1][1]:.1f}% at rest; "
                      + (f"--compare {other_runs[-1][0]:.2f} s, {other_runs[-1][1]:.1f}%; " if other_runs else "")
                      + f"plain page {plain_runs[-1][0]:.2f} s, {plain_runs[-1][1]:.1f}%; "
                      f"load {os.getloadavg()[0]:.1f}", flush=True)
            finally:
                stop(run_procs)
                shutil.rmtree(tmp, ignore_errors=True)
        med = statistics.median
        what = "minimised" if a.hidden else "shown"
        print(f"account, restart, window {what}: medians of {a.runs} runs, load average now {os.getloadavg()}")
        print(f"  processor time over the first {a.minute:.0f} s: quorvane {med(r[0] for r in app_runs):.2f} s "
              f"(min {min(r[0] for r in app_runs):.2f}), plain page {med(r[0] for r in plain_runs):.2f} s (goal 1.9 s or less)")
        print(f"  at rest ({REST_FROM_S:.0f}-{REST_TO_S:.0f} s, % of one core): quorvane {med(r[1] for r in app_runs):.1f} "
              f"(min {min(r[1] for r in app_runs):.1f}), plain page {med(r[1] for r in plain_runs):.1f} (goal 2 or less)")
        if other_runs:
            print(f"  --compare: {med(r[0] for r in other_runs):.2f} s over the first {a.minute:.0f} s, "
                  f"{med(r[1] for r in other_runs):.1f}% at rest")
        report("quorvane", [r[2] for r in app_runs])
        report("floor, plain page", [r[2] for r in plain_runs], [r[2] for r in app_runs])
        anon = lambda runs: med(total(r[2], "Pss_Anon") for r in runs)
        line = f"    anonymous (Pss_Anon) quorvane / plain page = {anon(app_runs) / anon(plain_runs):.3f} (goal 1.25 or less)"
        if other_runs:
            line += f", --compare / plain page = {anon(other_runs) / anon(plain_runs):.3f}"
        print(line)
    finally:
        dc.close()
        stop(procs)


def one_run(argv, ready_pattern, env_extra, idle):
    """({process kind: {field: KiB}} of PSS, the same as if alone, {process kind:
    {mapping label: KiB}} as if alone, % of one core used in the last
    CPU_WINDOW_S s) of `argv` and its descendants, `idle` s after start; kinds
    are "host", "web process", "network process" (several of one kind add up)."""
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
        time.sleep(max(0.0, t0 + idle - CPU_WINDOW_S - time.time()))
        before, since = cpu_ticks([proc.pid] + descendants(proc.pid)), time.time()
        time.sleep(max(0.0, t0 + idle - time.time()))
        pids = [proc.pid] + descendants(proc.pid)
        after = cpu_ticks(pids)
        ticks = sum(after[p] - before.get(p, 0) for p in after)
        cpu = 100.0 * ticks / os.sysconf("SC_CLK_TCK") / max(time.time() - since, 0.001)
        pss = {p: pss_split_kib(p) for p in pids}
        alone, labels = alone_split_kib(pids)
        out, out_alone, out_labels = {}, {}, {}
        for p in pids:
            kind = "host" if p == proc.pid else KINDS.get(comm(p), comm(p))
            for into, split in ((out, pss[p]), (out_alone, alone[p])):
                into = into.setdefault(kind, dict.fromkeys(FIELDS, 0))
                for f in FIELDS:
                    into[f] += split[f]
            into = out_labels.setdefault(kind, {})
            for label, kib in labels[p].items():
                into[label] = into.get(label, 0) + kib
        return out, out_alone, out_labels, cpu
    finally:
        stop([p for p in (xvfb, proc) if p])
        shutil.rmtree(tmp, ignore_errors=True)


def total(run, field="Pss"):
    return sum(split[field] for split in run.values())


def report(label, runs, base=None):
    """Prints the median total of `runs` and its per-process split; `base` is the
    application's runs, for the ratio."""
    med = statistics.median
    totals = [total(r) for r in runs]
    line = f"    {label:20} {med(totals) / 1024:7.1f} MiB  (min {min(totals) / 1024:.1f}, max {max(totals) / 1024:.1f})"
    if base is not None:
        line += f"   quorvane / this = {med(total(r) for r in base) / med(totals):.3f}"
    print(line)
    kinds = sorted({k for r in runs for k in r}, key=lambda k: (k != "host", k))
    for kind in kinds:
        cell = lambda f: med(r.get(kind, {}).get(f, 0) for r in runs) / 1024
        print(f"        {kind:16} {cell('Pss'):6.1f}  (anon {cell('Pss_Anon'):5.1f}, file {cell('Pss_File'):5.1f}, "
              f"shmem {cell('Pss_Shmem'):4.1f})")
    anon = [total(r, "Pss_Anon") for r in runs]
    print(f"        anonymous total  {med(anon) / 1024:6.1f}")


def report_mappings(app_runs, floor_runs, count):
    """Per process kind, the `count` mappings whose median PSS (as if alone)
    differs most between the application and the floor."""
    med = statistics.median
    for kind in sorted({k for r in app_runs for k in r}, key=lambda k: (k != "host", k)):
        labels = {l for r in app_runs + floor_runs for l in r.get(kind, {})}
        cell = lambda runs, l: med(r.get(kind, {}).get(l, 0) for r in runs) / 1024
        rows = sorted(((cell(app_runs, l), cell(floor_runs, l), l) for l in labels), key=lambda t: -abs(t[0] - t[1]))
        print(f"      {kind}: MiB, quorvane - floor (quorvane, floor)")
        for a, b, l in rows[:count]:
            print(f"        {a - b:+6.2f} ({a:6.2f}, {b:6.2f})  {l}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--idle", type=float, default=10.0)
    ap.add_argument("--mode", choices=("default", "non-composited"), help="only this mode (both by default)")
    ap.add_argument("--compare", metavar="OTHER_BUILD_DIR", help="also measure the application of this build")
    ap.add_argument("--mappings", type=int, default=0, metavar="N",
                    help="also print the N mappings per process that differ most from the small-script floor")
    ap.add_argument("--account", action="store_true", help="the restart of the application with an account (see above)")
    ap.add_argument("--hidden", action="store_true", help="with --account: the windows minimised once painted")
    ap.add_argument("--minute", type=float, default=60.0, help="with --account: the length of the first minute, s")
    ap.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    a = ap.parse_args()
    app = [os.path.join(a.build, "host/src/shell/quorvane")]
    plain = [os.path.join(a.build, "host/bench/bench_plain_webview"), "1440", "900"]
    if a.account:
        account_runs(a, app, plain)
        return 0
    plain_script = [plain[0], "--script", "1440", "900"]
    procs = []
    ensure_session_bus(os.environ, procs)
    try:
        modes = (("default", "default mode", {}), ("non-composited", "non-composited", {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}))
        for key, label, extra in modes:
            if a.mode and a.mode != key:
                continue
            app_runs, plain_runs, script_runs, other_runs = [], [], [], []
            for _ in range(a.runs):
                env = dict(extra, QUORVANE_STARTUP_PROBE="1")
                app_runs.append(one_run(app, r"\[startup\] first-paint", env, a.idle))
                if a.compare:
                    other = [os.path.join(a.compare, "host/src/shell/quorvane")]
                    other_runs.append(one_run(other, r"\[startup\] first-paint", env, a.idle))
                plain_runs.append(one_run(plain, r"\[plain\] loaded", extra, a.idle))
                script_runs.append(one_run(plain_script, r"\[plain\] loaded", extra, a.idle))
            print(f"{label}: total PSS {a.idle:.0f} s after start, median of {a.runs} (goal: quorvane / floor 1.25 or less)")
            cpu = lambda runs: statistics.median(r[3] for r in runs)
            line = f"  processor use at rest (last {CPU_WINDOW_S:.0f} s, % of one core): quorvane {cpu(app_runs):.0f}"
            if other_runs:
                line += f", --compare {cpu(other_runs):.0f}"
            print(line + f", floor plain page {cpu(plain_runs):.0f}, floor small script {cpu(script_runs):.0f}")
            for title, pick in (("PSS", 0), ("PSS as if alone (pages shared with other programs not divided)", 1)):
                app_pick = [r[pick] for r in app_runs]
                if not any(total(r) for r in app_pick):
                    print(f"  {title}: not measured (reading page frames needs root)")
                    continue
                print(f"  {title}")
                report("quorvane", app_pick)
                report("floor, plain page", [r[pick] for r in plain_runs], app_pick)
                report("floor, small script", [r[pick] for r in script_runs], app_pick)
                if other_runs:
                    other_pick = [r[pick] for r in other_runs]
                    report("quorvane, --compare", other_pick)
                    for label2, runs2 in (("floor, plain page", plain_runs), ("floor, small script", script_runs)):
                        m2 = statistics.median(total(r[pick]) for r in runs2)
                        print(f"        --compare / {label2}: {statistics.median(total(r) for r in other_pick) / m2:.3f}")
                if pick == 1 and a.mappings:
                    print("  Mappings that differ most from the small-script floor (PSS as if alone, median)")
                    report_mappings([r[2] for r in app_runs], [r[2] for r in script_runs], a.mappings)
            sys.stdout.flush()
    finally:
        stop(procs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
