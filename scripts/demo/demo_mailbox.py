"""The demo mailbox: the sample mail in mail/<folder>/*.eml seeded into a
private Dovecot on loopback, a local SMTP sink that keeps what is sent, a
private Secret Service, and the account record and keyring entry that point
Quorvane at them. Used by run_demo.py (`./scripts/run.sh --demo`) and by the
end-to-end tests, so both see the same mailbox.

Run with /usr/bin/python3 (it needs no Debian Python package, but the SMTP
sink it starts does). Dovecot runs as root here, like in the tests.

Seeding another (test) server's account on its own:
  demo_mailbox.py seed HOST PORT USER PASSWORD     (plain IMAP, e.g. loopback)
"""
import ctypes
import datetime as dt
import email.utils
import imaplib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import time
import uuid
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
MAIL_DIR = HERE / "mail"
FLAGS_FILE = HERE / "flags.txt"
FIXTURES = ROOT / "scripts" / "fixtures"

# The .eml files are dated up to this moment; seeding moves every date by
# the time since then, so the newest mail is minutes old.
ANCHOR = dt.datetime(2026, 12, 7, 9, 30, tzinfo=dt.timezone.utc)

USER = "sam"
PASSWORD = "demo-password"
EMAIL = "sam@example.com"
DISPLAY_NAME = "Sam Rivera"
APP_ID = "com.quorvane.app"

# Seeding order: INBOX first; the other folders are Dovecot's special-use
# mailboxes (auto-created), any other folder is created.
FOLDER_ORDER = ["INBOX", "Sent", "Archive", "Drafts", "Junk", "Trash"]

START_TIMEOUT = float(os.environ.get("QV_DEMO_START_TIMEOUT", "30"))


# ---- the sample mail ----------------------------------------------------------

class Sample:
    def __init__(self, folder, path):
        self.folder = folder
        self.path = path
        self.name = f"{folder}/{path.name}"
        self.raw = path.read_bytes()

    def header(self, name):
        """The first header of that name, unfolded, or None."""
        m = re.search(rb"^" + re.escape(name.encode()) + rb":[ \t]*(.*(?:\r?\n[ \t].*)*)",
                      header_block(self.raw), re.IGNORECASE | re.MULTILINE)
        return None if m is None else re.sub(rb"\r?\n", b"", m.group(1)).decode("ascii", "replace").strip()

    def date(self):
        return email.utils.parsedate_to_datetime(self.header("Date"))


def header_block(raw):
    m = re.search(rb"\r?\n\r?\n", raw)
    return raw if m is None else raw[:m.start() + 1]


def sample_messages():
    """Every sample message, folders in seeding order, files by name."""
    folders = sorted((p for p in MAIL_DIR.iterdir() if p.is_dir()),
                     key=lambda p: (FOLDER_ORDER.index(p.name) if p.name in FOLDER_ORDER else len(FOLDER_ORDER),
                                    p.name))
    return [Sample(f.name, p) for f in folders for p in sorted(f.glob("*.eml"))]


def extra_flags():
    """flags.txt: message name -> (flags to add, flags to remove)."""
    out = {}
    for line in FLAGS_FILE.read_text().splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        name, *flags = line.split()
        out[name] = ({f for f in flags if not f.startswith("-")}, {f[1:] for f in flags if f.startswith("-")})
    return out


def flags_of(sample, age, extra):
    flags = set()
    if sample.folder != "INBOX" or age > dt.timedelta(days=1):
        flags.add("\\Seen")
    if sample.folder == "Drafts":
        flags.add("\\Draft")
    add, remove = extra.get(sample.name, (set(), set()))
    return sorted((flags | add) - remove)


def shift(now):
    """How far the sample dates move: whole minutes from ANCHOR to now."""
    return dt.timedelta(minutes=int((now - ANCHOR).total_seconds() // 60))


def with_date(raw, when):
    """The message with its Date header replaced by `when` (in its own zone)."""
    block = header_block(raw)
    m = re.search(rb"^Date:[^\r\n]*(?:\r?\n[ \t][^\r\n]*)*", block, re.IGNORECASE | re.MULTILINE)
    new = b"Date: " + email.utils.format_datetime(when).encode()
    if m is None:
        return new + b"\r\n" + raw
    return raw[:m.start()] + new + raw[m.end():]


def seed(host, port, user=USER, password=PASSWORD, now=None):
    """Appends every sample message over IMAP (plain, loopback) with its date
    moved towards `now`, its flags and a matching INTERNALDATE. Answers
    {folder: number of messages}."""
    now = now or dt.datetime.now(dt.timezone.utc)
    delta = shift(now)
    extra = extra_flags()
    counts = {}
    imap = imaplib.IMAP4(host, port)
    try:
        imap.login(user, password)
        existing = set()
        for line in imap.list()[1]:
            existing.add(line.decode().rsplit(' "/" ', 1)[-1].strip('"'))
        # Oldest first within a folder, so UIDs follow the dates as they do
        # for mail that arrives over time.
        order = {f: i for i, f in enumerate(dict.fromkeys(s.folder for s in sample_messages()))}
        for sample in sorted(sample_messages(), key=lambda s: (order[s.folder], s.date())):
            if sample.folder not in existing and sample.folder != "INBOX":
                imap.create(sample.folder)
                existing.add(sample.folder)
            when = sample.date() + delta
            flags = flags_of(sample, now - when, extra)
            typ, data = imap.append(sample.folder, "(" + " ".join(flags) + ")" if flags else None,
                                    imaplib.Time2Internaldate(when), with_date(sample.raw, when))
            if typ != "OK":
                raise RuntimeError(f"APPEND {sample.name}: {data}")
            counts[sample.folder] = counts.get(sample.folder, 0) + 1
        imap.logout()
    finally:
        try:
            imap.shutdown()
        except OSError:
            pass
    return counts


# ---- processes ----------------------------------------------------------------

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _die_with_parent():
    # PR_SET_PDEATHSIG: the helper ends when the process that started it ends,
    # however that ends.
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)


def _greets(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            return bool(s.recv(16))
    except OSError:
        return False


def stop_process(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Dovecot:
    """A private Dovecot from the test template: the user `sam` with the demo
    password, plain IMAP on a free loopback port (and TLS on another, with a
    test CA made on the spot). Its files live under `root`."""

    def __init__(self, root):
        self.root = Path(root)
        self.proc = None
        self.imap_port = self.imaps_port = None

    @property
    def certs(self):
        return self.root / "certs"

    def start(self):
        run = self.root / "run"
        for d in (self.certs, run / "home", run / "state"):
            d.mkdir(parents=True, exist_ok=True)
        # Dovecot's unprivileged processes pass through; mail belongs to nobody.
        os.chmod(self.root, 0o755)
        os.chown(run / "home", 65534, 65534)
        subprocess.run(["bash", str(FIXTURES / "dovecot" / "gen_certs.sh"), str(self.certs)], check=True)
        users = f"{USER}:{{PLAIN}}{PASSWORD}:65534:65534::::\n"
        (run / "users.passwd").write_text(users)
        (run / "tokens.passwd").write_text(users)
        template = (FIXTURES / "dovecot" / "dovecot.conf.in").read_text()
        for _ in range(3):
            self.imap_port = free_port()
            self.imaps_port = free_port()
            if self.imaps_port == self.imap_port:
                continue
            conf = (template.replace("@RUN@", str(run)).replace("@CERTS@", str(self.certs))
                    .replace("@IMAP_PORT@", str(self.imap_port)).replace("@IMAPS_PORT@", str(self.imaps_port)))
            (run / "dovecot.conf").write_text(conf)
            self.proc = subprocess.Popen(["dovecot", "-F", "-c", str(run / "dovecot.conf")],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
            deadline = time.time() + START_TIMEOUT
            while time.time() < deadline and self.proc.poll() is None:
                if _greets(self.imap_port):
                    return self
                time.sleep(0.05)
            stop_process(self.proc)
        log = run / "dovecot.log"
        raise RuntimeError("Dovecot did not start: " + (log.read_text()[-2000:] if log.exists() else "no log"))

    def stop(self):
        if self.proc:
            stop_process(self.proc)


class SmtpSink:
    """The project's aiosmtpd test server: AUTH for the demo user without TLS
    (loopback only); each message it accepts is a file in `outbox`."""

    def __init__(self, outbox, certs):
        self.outbox = Path(outbox)
        self.certs = Path(certs)
        self.proc = None
        self.port = None

    def start(self):
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", str(FIXTURES / "smtp" / "smtp_server.py"), "--outdir", str(self.outbox),
             "--cert", str(self.certs / "server-chain.crt"), "--key", str(self.certs / "server.key"),
             "--users", f"{USER}:{PASSWORD}", "--allow-auth-without-tls"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            preexec_fn=_die_with_parent)
        line = self.proc.stdout.readline().decode()
        m = re.search(r"READY port=(\d+)", line)
        if not m:
            stop_process(self.proc)
            raise RuntimeError("the SMTP sink did not start")
        self.port = int(m.group(1))
        return self

    def stop(self):
        if self.proc:
            stop_process(self.proc)


class Keyring:
    """A private, unlocked gnome-keyring (Secret Service) on the session bus
    that `env` names, starting a private bus when it names none. Its files
    go to env's XDG_DATA_HOME."""

    def __init__(self, env):
        self.env = env
        self.procs = []

    def start(self):
        if "DBUS_SESSION_BUS_ADDRESS" not in self.env:
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                   env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   preexec_fn=_die_with_parent)
            self.procs.append(bus)
            self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        # The unlock password comes from stdin: an empty line, never nothing
        # at all (without input the daemon asks through a GUI prompt).
        daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                  env=self.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        daemon.stdin.write(b"\n")
        daemon.stdin.close()
        self.procs.append(daemon)
        subprocess.run(["gdbus", "wait", "--session", "--timeout", "10", "org.freedesktop.secrets"],
                       env=self.env, check=True)
        return self

    def store_password(self, entry, password):
        """The secret as the app stores it: service com.quorvane.app, user = the account id."""
        subprocess.run(["secret-tool", "store", "--label", f"{APP_ID} {entry}", "service", APP_ID, "user", entry],
                       env=self.env, input=password.encode(), check=True)

    def stop(self):
        for p in reversed(self.procs):
            stop_process(p)


# ---- the account ----------------------------------------------------------------

def account_record(imap_port, smtp_port, account_id=None):
    """The accounts.json record of the demo account: plain IMAP and SMTP on
    loopback (the "none" security mode)."""
    return {
        "id": account_id or str(uuid.uuid4()),
        "kind": "imap",
        "name": "Demo mailbox",
        "email": EMAIL,
        "displayName": DISPLAY_NAME,
        "username": USER,
        "imap": {"host": "127.0.0.1", "port": imap_port, "security": "none"},
        "smtp": {"host": "127.0.0.1", "port": smtp_port, "security": "none"},
    }


def write_accounts(config_home, records):
    folder = Path(config_home) / APP_ID
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "accounts.json").write_text(json.dumps(records, indent=2, ensure_ascii=False) + "\n")


def private_env(tmp, base=None):
    """`base` (the caller's environment) with HOME and the XDG folders made
    afresh (mode 0700) under `tmp`, and no session bus of the caller's."""
    env = dict(os.environ if base is None else base)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "HOME"):
        path = Path(tmp) / name.lower()
        path.mkdir(mode=0o700, parents=True, exist_ok=True)
        env[name] = str(path)
    return env


class DemoMailbox:
    """Everything the demo account needs, under one temporary folder: the
    private environment (`env`), the Secret Service, Dovecot seeded with the
    sample mail, the SMTP sink, accounts.json and the stored password.
    `stop` ends the processes and removes the folder."""

    def __init__(self, tmp, base_env=None, now=None):
        self.tmp = Path(tmp)
        self.env = private_env(self.tmp / "profile", base_env)
        self.now = now
        self.parts = []
        self.account = None
        self.counts = None

    def start(self):
        try:
            # Dovecot's processes pass through to its folder (so must they
            # through the folders above, which the caller sees to).
            self.tmp.mkdir(parents=True, exist_ok=True)
            os.chmod(self.tmp, 0o755)
            self.parts.append(Keyring(self.env).start())
            dovecot = Dovecot(self.tmp / "dovecot").start()
            self.parts.append(dovecot)
            self.counts = seed("127.0.0.1", dovecot.imap_port, now=self.now)
            smtp = SmtpSink(self.tmp / "outbox", dovecot.certs).start()
            self.parts.append(smtp)
            self.account = account_record(dovecot.imap_port, smtp.port)
            write_accounts(self.env["XDG_CONFIG_HOME"], [self.account])
            self.parts[0].store_password(self.account["id"], PASSWORD)
            return self
        except BaseException:
            self.stop()
            raise

    @property
    def outbox(self):
        return self.tmp / "outbox"

    def stop(self):
        for part in reversed(self.parts):
            try:
                part.stop()
            except Exception:
                pass
        self.parts = []
        shutil.rmtree(self.tmp, ignore_errors=True)


if __name__ == "__main__":
    import sys
    if len(sys.argv) == 6 and sys.argv[1] == "seed":
        print(seed(sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]))
    else:
        sys.exit(__doc__)
