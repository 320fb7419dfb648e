"""A private Dovecot for end-to-end runs of the real executable, and the
seeding of one password account (accounts.json plus the Secret Service
entry), as the host's own test fixtures do it.

Dovecot runs in the foreground from scripts/fixtures/dovecot/dovecot.conf.in
on two free loopback ports; mail belongs to nobody (Dovecot refuses uid 0).
"""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))

# Waits (run_async, with the row count) until the list shows that many rows:
# true, or false after 20 s.
WAIT_LIST = """
const [count, done] = arguments;
const t0 = Date.now();
(function poll() {
  if (document.querySelectorAll('.list-rows .msg').length >= count) return done(true);
  if (Date.now() - t0 > 20000) return done(false);
  setTimeout(poll, 50);
})();
"""


def _fixtures():
    """scripts/fixtures of the repository this file lies in."""
    d = HERE
    while d != os.path.dirname(d):
        if os.path.isdir(os.path.join(d, "scripts", "fixtures", "dovecot")):
            return os.path.join(d, "scripts", "fixtures")
        d = os.path.dirname(d)
    raise RuntimeError("scripts/fixtures not found above " + HERE)


FIXTURES = _fixtures()
# Dovecot looks users up by the part before "@" (username_format=%n).
USER = "reader"
EMAIL = "reader@example.test"
PASSWORD = "reader-pass"
APP_ID = "com.quorvane.app"


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _greets(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.settimeout(2)
            return bool(s.recv(64))
    except OSError:
        return False


class Dovecot:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="qv-dovecot-")
        os.chmod(self.root, 0o755)
        self.certs = os.path.join(self.root, "certs")
        self.run = os.path.join(self.root, "run")
        os.makedirs(self.certs)
        os.makedirs(os.path.join(self.run, "home"))
        os.makedirs(os.path.join(self.run, "state"))
        os.chown(os.path.join(self.run, "home"), 65534, 65534)
        subprocess.run(["bash", os.path.join(FIXTURES, "dovecot", "gen_certs.sh"), self.certs], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(self.run, "users.passwd"), "w") as f:
            f.write(f"{USER}:{{PLAIN}}{PASSWORD}:65534:65534::::\n")
        with open(os.path.join(self.run, "tokens.passwd"), "w") as f:
            f.write("")
        self.config = os.path.join(self.run, "dovecot.conf")
        self.proc = None
        # A free port can be taken by another program (a connection's own
        # local port among them) before Dovecot binds it: on a busy machine
        # that ends the master at once. Then it starts again on other ports.
        for attempt in range(3):
            self.port = _free_port()
            self.tls_port = _free_port()
            conf = open(os.path.join(FIXTURES, "dovecot", "dovecot.conf.in")).read()
            for k, v in {"@RUN@": self.run, "@CERTS@": self.certs, "@IMAP_PORT@": str(self.port),
                         "@IMAPS_PORT@": str(self.tls_port)}.items():
                conf = conf.replace(k, v)
            with open(self.config, "w") as f:
                f.write(conf)
            try:
                self.start()
                return
            except RuntimeError:
                if attempt == 2:
                    raise
                self.stop()

    def start(self):
        with open(os.path.join(self.run, "dovecot.stderr"), "ab") as err:
            self.proc = subprocess.Popen(["/usr/sbin/dovecot", "-F", "-c", self.config],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        deadline = time.time() + 15
        while time.time() < deadline:
            if _greets(self.port):
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError("dovecot did not start: " + self.log())

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None
        # The listeners go with the master; wait until the port is free again.
        deadline = time.time() + 10
        while time.time() < deadline and _greets(self.port):
            time.sleep(0.05)

    def close(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def log(self):
        out = ""
        for name in ("dovecot.stderr", "dovecot.log"):
            path = os.path.join(self.run, name)
            if os.path.exists(path):
                out += open(path, errors="replace").read()[-3000:]
        return out

    def doveadm(self, *args, stdin=b""):
        return subprocess.run(["doveadm", "-c", self.config, *args], input=stdin, capture_output=True)

    def create_mailbox(self, name):
        self.doveadm("mailbox", "create", "-u", USER, name)

    def deliver(self, mailbox, message):
        r = self.doveadm("save", "-u", USER, "-m", mailbox, stdin=message.encode())
        if r.returncode != 0:
            raise RuntimeError("doveadm save failed: " + r.stderr.decode(errors="replace"))

    def search(self, mailbox, *query):
        r = self.doveadm("search", "-u", USER, "mailbox", mailbox, *query)
        return [l for l in r.stdout.decode().splitlines() if l.strip()]


def rfc_date(days_ago, hour=9):
    """A Date header value `days_ago` days back, at `hour` o'clock UTC."""
    t = time.time() - days_ago * 86400
    return time.strftime(f"%a, %d %b %Y {hour:02d}:%M:00 +0000", time.gmtime(t))


def message(subject, sender, body, date, to=EMAIL, message_id=None, in_reply_to=None, html=None):
    mid = message_id or f"<{uuid.uuid4()}@example.test>"
    head = [f"From: {sender}", f"To: {to}", f"Subject: {subject}", f"Date: {date}", f"Message-ID: {mid}",
            "MIME-Version: 1.0"]
    if in_reply_to:
        head += [f"In-Reply-To: {in_reply_to}", f"References: {in_reply_to}"]
    if html:
        b = "qv-alt-boundary"
        head.append(f'Content-Type: multipart/alternative; boundary="{b}"')
        parts = (f"--{b}\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n{body}\r\n"
                 f"--{b}\r\nContent-Type: text/html; charset=utf-8\r\n\r\n{html}\r\n--{b}--\r\n")
        return "\r\n".join(head) + "\r\n\r\n" + parts
    head.append("Content-Type: text/plain; charset=utf-8")
    return "\r\n".join(head) + "\r\n\r\n" + body + "\r\n"


def seed_account(env, dovecot, name="Work", display_name="Mia Reader"):
    """accounts.json in the app's config folder and the password in the
    Secret Service of the session bus in `env`; answers the account id."""
    account_id = str(uuid.uuid4())
    folder = os.path.join(env["XDG_CONFIG_HOME"], APP_ID)
    os.makedirs(folder, exist_ok=True)
    record = {"id": account_id, "kind": "imap", "name": name, "email": EMAIL, "displayName": display_name,
              "username": USER, "imap": {"host": "127.0.0.1", "port": dovecot.port, "security": "none"},
              "smtp": {"host": "127.0.0.1", "port": 1, "security": "none"}}
    with open(os.path.join(folder, "accounts.json"), "w") as f:
        json.dump([record], f)
    subprocess.run(["secret-tool", "store", "--label", f"{APP_ID} {account_id}", "service", APP_ID, "user", account_id],
                   input=PASSWORD.encode(), env=env, check=True)
    return account_id


def start_keyring(env, procs):
    """An unlocked gnome-keyring on the session bus of `env` (its files in
    env's XDG folders). The unlock password is an empty line, never nothing."""
    p = subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input=b"\n", env=env,
                       capture_output=True)
    for line in p.stdout.decode().splitlines():
        if "=" in line:
            k, v = line.split("=", 1)
            env[k] = v
            if k == "GNOME_KEYRING_CONTROL":
                pass
    subprocess.run(["gdbus", "wait", "--session", "--timeout", "10", "org.freedesktop.secrets"], env=env, check=True)
