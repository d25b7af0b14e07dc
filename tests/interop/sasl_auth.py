#!/usr/bin/python3
"""An authentication service for Postfix's smtpd on a Unix socket, speaking
the line protocol of smtpd_sasl_type = dovecot (tab-separated fields, one
request per line). It knows one user and offers PLAIN and LOGIN.

    sasl_auth.py SOCKET USER PASSWORD LOG

Every finished exchange appends one line to LOG:
    <OK|FAIL> mech=<name> user=<name given> secured=<0|1> password=<right|wrong>
so a test can tell what reached the service without the password itself
being written anywhere. Prints "ready" once the socket listens; ends on
SIGTERM.
"""

import base64
import os
import signal
import socketserver
import sys
import threading

SOCKET, USER, PASSWORD, LOG = sys.argv[1:5]
log_lock = threading.Lock()


def b64decode(text):
    try:
        return base64.b64decode(text, validate=True)
    except ValueError:
        return None


def record(result, mech, user, secured, password):
    with log_lock, open(LOG, "a") as f:
        f.write("%s mech=%s user=%s secured=%d password=%s\n" % (
            result, mech, user, 1 if secured else 0,
            "right" if password == PASSWORD.encode() else "wrong"))


class Handler(socketserver.StreamRequestHandler):
    def send(self, *fields):
        self.wfile.write(("\t".join(fields) + "\n").encode())
        self.wfile.flush()

    def handle(self):
        self.send("VERSION", "1", "2")
        self.send("MECH", "PLAIN", "plaintext")
        self.send("MECH", "LOGIN", "plaintext")
        self.send("SPID", str(os.getpid()))
        self.send("CUID", "1")
        self.send("COOKIE", "0" * 32)
        self.send("DONE")
        pending = {}  # request id -> (mech, secured, collected responses)
        for raw in self.rfile:
            fields = raw.decode("utf-8", "replace").rstrip("\n").split("\t")
            if fields[0] == "AUTH" and len(fields) >= 3:
                rid, mech = fields[1], fields[2].upper()
                params = fields[3:]
                secured = "secured" in params
                resp = [p[5:] for p in params if p.startswith("resp=")]
                if mech not in ("PLAIN", "LOGIN"):
                    self.send("FAIL", rid, "reason=unsupported mechanism")
                    continue
                pending[rid] = (mech, secured, resp)
                self.step(rid, pending)
            elif fields[0] == "CONT" and len(fields) >= 2 and fields[1] in pending:
                pending[fields[1]][2].append(fields[2] if len(fields) > 2 else "")
                self.step(fields[1], pending)

    def step(self, rid, pending):
        mech, secured, resp = pending[rid]
        if mech == "PLAIN":
            if not resp:
                self.send("CONT", rid, "")
                return
            data = b64decode(resp[0])
            parts = data.split(b"\0") if data is not None else []
            if len(parts) != 3:
                del pending[rid]
                record("FAIL", mech, "-", secured, None)
                self.send("FAIL", rid, "reason=malformed PLAIN response")
                return
            user, password = parts[1], parts[2]
        else:
            if len(resp) < 2:
                prompt = b"Username:" if not resp else b"Password:"
                self.send("CONT", rid, base64.b64encode(prompt).decode())
                return
            user, password = b64decode(resp[0]) or b"", b64decode(resp[1])
        del pending[rid]
        name = user.decode("utf-8", "replace")
        if user == USER.encode() and password == PASSWORD.encode():
            record("OK", mech, name, secured, password)
            self.send("OK", rid, "user=" + name)
        else:
            record("FAIL", mech, name or "-", secured, password)
            self.send("FAIL", rid, "user=" + name, "reason=Authentication failed")


class Server(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True


def main():
    if os.path.exists(SOCKET):
        os.unlink(SOCKET)
    server = Server(SOCKET, Handler)
    # smtpd connects after dropping to its own unprivileged user.
    os.chmod(SOCKET, 0o666)
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    print("ready", flush=True)
    server.serve_forever()
    server.server_close()
    os.unlink(SOCKET)


if __name__ == "__main__":
    main()
