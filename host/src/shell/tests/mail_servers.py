"""The project's own mail servers for end-to-end runs: a private Dovecot
(the fixture's configuration template, run in the foreground as a child)
and the local SMTP server, both on free loopback ports, with certificates
made on the spot. Mail is inspected through doveadm and the SMTP server's
files, never through the program under test.
"""
import glob
import os
import socket
import subprocess
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
FIXTURES = os.path.join(REPO, "scripts", "fixtures")

USER = "alice"
PASSWORD = "alice-pw"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, deadline):
    while time.time() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as c:
                c.settimeout(2)
                if c.recv(16):
                    return True
        except OSError:
            pass
        time.sleep(0.05)
    return False


class Dovecot:
    def __init__(self, root, procs):
        self.root = root
        certs = os.path.join(root, "certs")
        self.run_dir = os.path.join(root, "run")
        os.makedirs(certs)
        os.makedirs(os.path.join(self.run_dir, "home"))
        os.makedirs(os.path.join(self.run_dir, "state"))
        os.chmod(root, 0o755)
        os.chown(os.path.join(self.run_dir, "home"), 65534, 65534)  # mail is owned by nobody
        subprocess.run(["bash", os.path.join(FIXTURES, "dovecot", "gen_certs.sh"), certs], check=True)
        with open(os.path.join(self.run_dir, "users.passwd"), "w") as f:
            f.write(f"{USER}:{{PLAIN}}{PASSWORD}:65534:65534::::\n")
        with open(os.path.join(self.run_dir, "tokens.passwd"), "w") as f:
            f.write("")
        self.port, self.tls_port = free_port(), free_port()
        conf = open(os.path.join(FIXTURES, "dovecot", "dovecot.conf.in")).read()
        for k, v in (("@RUN@", self.run_dir), ("@CERTS@", certs), ("@IMAP_PORT@", str(self.port)),
                     ("@IMAPS_PORT@", str(self.tls_port))):
            conf = conf.replace(k, v)
        self.conf = os.path.join(self.run_dir, "dovecot.conf")
        with open(self.conf, "w") as f:
            f.write(conf)
        self.certs = certs
        procs.append(subprocess.Popen(["/usr/sbin/dovecot", "-F", "-c", self.conf], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if not wait_port(self.port, time.time() + 20):
            raise RuntimeError("Dovecot did not greet")

    def deliver(self, mailbox, message):
        r = subprocess.run(["doveadm", "-c", self.conf, "save", "-u", USER, "-m", mailbox], input=message,
                           capture_output=True, timeout=30)
        if r.returncode != 0:
            raise RuntimeError("doveadm save: " + r.stderr.decode(errors="replace"))

    def messages(self, mailbox):
        """The raw messages of a mailbox, oldest first."""
        out = subprocess.run(["doveadm", "-c", self.conf, "search", "-u", USER, "mailbox", mailbox, "all"],
                             capture_output=True, text=True, timeout=30)
        uids = [line.split()[1] for line in out.stdout.splitlines() if line.strip()]
        found = []
        for uid in uids:
            r = subprocess.run(["doveadm", "-c", self.conf, "fetch", "-u", USER, "text", "mailbox", mailbox, "uid", uid],
                               capture_output=True, timeout=30)
            text = r.stdout
            if text.startswith(b"text:\n"):
                text = text[len(b"text:\n"):]
            found.append(text)
        return found


class Smtp:
    def __init__(self, root, procs, certs):
        self.outdir = os.path.join(root, "smtp")
        p = subprocess.Popen(["/usr/bin/python3", os.path.join(FIXTURES, "smtp", "smtp_server.py"), "--outdir",
                              self.outdir, "--cert", os.path.join(certs, "server-chain.crt"), "--key",
                              os.path.join(certs, "server.key"), "--users", f"{USER}:{PASSWORD}",
                              "--allow-auth-without-tls"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        procs.append(p)
        line = p.stdout.readline().decode()
        if not line.startswith("READY"):
            raise RuntimeError("the SMTP server did not start")
        self.port = int(line.split()[1].split("=")[1])

    def received(self):
        return sorted(glob.glob(os.path.join(self.outdir, "*.eml")))
