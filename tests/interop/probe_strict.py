#!/usr/bin/python3
"""Makes sure the Postfix instance under test refuses what a strict server
refuses, so that a message it accepts from vlmail means something:

    probe_strict.py HOST PORT

MAIL FROM without angle brackets must get a 5xx reply, and a message with
a bare LF in its data must not be accepted. Prints what went wrong; exit 1
then.
"""

import socket
import sys

host, port = sys.argv[1], int(sys.argv[2])
problems = []


def reply(f):
    """The code of the next reply (multi-line replies read whole), or 0 once
    the server has closed the connection."""
    while True:
        line = f.readline()
        if not line:
            return 0
        if len(line) < 4 or line[3:4] != b"-":
            return int(line[:3])


with socket.create_connection((host, port), timeout=30) as s:
    f = s.makefile("rb")

    def command(text):
        s.sendall(text)
        return reply(f)

    assert reply(f) == 220
    assert command(b"EHLO probe.interop.test\r\n") == 250
    code = command(b"MAIL FROM:vantline@example.com\r\n")
    if not 500 <= code < 600:
        problems.append("MAIL FROM without <> got %d" % code)
    command(b"RSET\r\n")
    assert command(b"MAIL FROM:<vantline@example.com>\r\n") == 250
    assert command(b"RCPT TO:<probe@example.com>\r\n") == 250
    assert command(b"DATA\r\n") == 354
    try:
        code = command(b"Subject: probe\r\n\r\na bare\nline feed\r\n.\r\n")
    except ConnectionResetError:
        code = 0
    if 200 <= code < 400:
        problems.append("data with a bare LF got %d" % code)

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
