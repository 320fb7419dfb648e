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


def mailbox_messages(dovecot, mailbox):
    """The raw messages of a mailbox, oldest first."""
    found = []
    for line in dovecot.search(mailbox, "all"):
        uid = line.split()[1]
        text = dovecot.doveadm("fetch", "-u", USER, "text", "mailbox", mailbox, "uid", uid).stdout
        found.append(text[len(b"text:\n"):] if text.startswith(b"text:\n") else text)
    return found
