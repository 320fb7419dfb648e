"""The local SMTP server for end-to-end runs (scripts/fixtures/smtp), on a
free loopback port with the Dovecot fixture's certificates, and the reading
of a Dovecot mailbox's messages through doveadm, never through the program
under test.
"""
import glob
import os
import subprocess

from mail_session import FIXTURES, PASSWORD, USER


class Smtp:
    """With `gate`, every message waits for `release` before it is answered."""

    def __init__(self, root, procs, certs, gate=None):
        self.outdir = os.path.join(root, "smtp")
        self.gate = gate
        p = subprocess.Popen(["/usr/bin/python3", os.path.join(FIXTURES, "smtp", "smtp_server.py"), "--outdir",
                              self.outdir, "--cert", os.path.join(certs, "server-chain.crt"), "--key",
                              os.path.join(certs, "server.key"), "--users", f"{USER}:{PASSWORD}",
                              "--allow-auth-without-tls"] + (["--gate", gate] if gate else []),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        procs.append(p)
        line = p.stdout.readline().decode()
        if not line.startswith("READY"):
            raise RuntimeError("the SMTP server did not start")
        self.port = int(line.split()[1].split("=")[1])

    def holding(self):
        """Whether a message waits at the gate."""
        return os.path.exists(os.path.join(self.gate, "waiting"))

    def release(self, reply="ok"):
        """Answers the waiting message: "ok" accepts it, other text is the reply."""
        path = os.path.join(self.gate, "release")
        with open(path + ".tmp", "w") as f:
            f.write(reply)
        os.rename(path + ".tmp", path)

    def received(self):
        return sorted(glob.glob(os.path.join(self.outdir, "*.eml")))


def mailbox_messages(dovecot, mailbox):
    """The raw messages of a mailbox, oldest first."""
    found = []
    for line in dovecot.search(mailbox, "all"):
        uid = line.split()[1]
        text = dovecot.doveadm("fetch", "-u", USER, "text", "mailbox", mailbox, "uid", uid).stdout
        found.append(text[len(b"text:\n"):] if text.startswith(b"text:\n") else text)
    return found
