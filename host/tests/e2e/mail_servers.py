"""The local SMTP server for end-to-end runs (scripts/fixtures/smtp), on a
free loopback port with the Dovecot fixture's certificates, the reading
of a Dovecot mailbox's messages through doveadm, never through the program
under test, and an IMAP relay in front of Dovecot that can refuse moves or
hold commands back.
"""
import glob
import os
import re
import socket
import subprocess
import threading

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


MOVE_OR_COPY = re.compile(rb"^(\S+) UID (MOVE|COPY) ", re.I)
LITERAL = re.compile(rb"\{(\d+)\+?\}\r\n$")


class RefusingProxy:
    """Relays IMAP between the program and Dovecot on loopback. While
    `refuse` is set it answers every UID MOVE and UID COPY itself with NO,
    so the program's move (and its copy fallback) fails the way a server's
    refusal does. Client lines are read with their literals, so a literal's
    bytes are never taken for a command."""

    def __init__(self, upstream_port):
        self.upstream = upstream_port
        self.refuse = False
        self.down = False
        self.refused = []
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.conns = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            if self.down:
                self._close(client)
                continue
            try:
                up = socket.create_connection(("127.0.0.1", self.upstream), timeout=10)
                up.settimeout(None)
            except OSError:
                client.close()
                continue
            self.conns += [client, up]
            lock = threading.Lock()
            threading.Thread(target=self._down, args=(up, client, lock), daemon=True).start()
            threading.Thread(target=self._up, args=(client, up, lock), daemon=True).start()

    @staticmethod
    def _close(*socks):
        for s in socks:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def _down(self, up, client, lock):
        try:
            while True:
                data = up.recv(65536)
                if not data:
                    break
                with lock:
                    client.sendall(data)
        except OSError:
            pass
        self._close(up, client)

    def _up(self, client, up, lock):
        buf = b""
        literal = 0
        try:
            while True:
                data = client.recv(65536)
                if not data:
                    break
                buf += data
                while buf:
                    if literal:
                        take = buf[:literal]
                        up.sendall(take)
                        literal -= len(take)
                        buf = buf[len(take):]
                        continue
                    end = buf.find(b"\r\n")
                    if end < 0:
                        break
                    line, buf = buf[:end + 2], buf[end + 2:]
                    m = MOVE_OR_COPY.match(line)
                    if m and self.refuse:
                        self.refused.append(line.decode(errors="replace").strip())
                        with lock:
                            client.sendall(m.group(1) + b" NO [CANNOT] Moving is not allowed here (test proxy)\r\n")
                        continue
                    self.before_forward(line)
                    up.sendall(line)
                    lm = LITERAL.search(line)
                    if lm:
                        literal = int(lm.group(1))
        except OSError:
            pass
        self._close(up, client)

    def before_forward(self, line):
        """Called with each client command line, on its connection's own
        thread, before the line goes on; a subclass may wait here."""

    def set_down(self, down):
        """While down the server is unreachable: every connection is closed,
        and each new one as it comes."""
        self.down = down
        if down:
            self._close(*self.conns)
            self.conns = []

    def close(self):
        self.listener.close()
        self._close(*self.conns)


class GateProxy(RefusingProxy):
    """A RefusingProxy that, while `shut`, holds every client command line
    matching `pattern` before it goes on; `held` counts those that waited."""

    def __init__(self, upstream_port, pattern):
        super().__init__(upstream_port)
        self.pattern = pattern
        self.cond = threading.Condition()
        self.shut = False
        self.held = 0

    def before_forward(self, line):
        if not self.pattern.match(line):
            return
        with self.cond:
            if self.shut:
                self.held += 1
            while self.shut:
                self.cond.wait(1)

    def set_shut(self, shut):
        with self.cond:
            self.shut = shut
            self.cond.notify_all()
