#!/usr/bin/python3
"""Checks one message as Postfix delivered it to a maildir, parsed with
Python's email package (policy.default):

    check_delivery.py FILE RECIPIENT SUBJECT BODY SOURCE_WAV SECURITY USER

SECURITY is empty for plain SMTP, else STARTTLS or TLS: then Postfix's
Received line must show the TLS protocol and USER as the authenticated
sender. The MP3 attachment is decoded with mpg123 and must last as long as
SOURCE_WAV. Prints every failed check; exit 1 if there was one.
"""

import email
import email.utils
import os
import re
import subprocess
import sys
import tempfile
import wave
from email import policy

path, recipient, subject, body, source_wav, security, user = sys.argv[1:8]
problems = []


def expect(cond, what):
    if not cond:
        problems.append(what)
    return cond


with open(path, "rb") as f:
    raw = f.read()
msg = email.message_from_bytes(raw, policy=policy.default)

# Python reads raw UTF-8 in a header as the text it meant: the header block
# itself must be 7-bit, its non-ASCII text in encoded-words.
head = raw.split(b"\n\n", 1)[0]
expect(head.isascii(), "8-bit bytes in the header block: %r" %
       [line for line in head.splitlines() if not line.isascii()])

defects = [(part.get_content_type(), d) for part in msg.walk() for d in part.defects]
expect(not defects, "parser defects: %r" % defects)

# Added by Postfix on delivery: it took the envelope as vlmail gave it.
expect(msg.get("Delivered-To") == recipient, "Delivered-To %r" % msg.get("Delivered-To"))
expect(msg.get("Return-Path") == "<vantline@example.com>", "Return-Path %r" % msg.get("Return-Path"))
received = str(msg.get_all("Received", [""])[0])
tls = re.search(r"using (TLSv1\.[23]) with cipher", received)
if security:
    expect(tls, "no TLS 1.2 or later in Postfix's Received line: %r" % received)
    expect("(Authenticated sender: %s)" % user in received,
           "no authenticated sender in Postfix's Received line: %r" % received)
else:
    expect(not tls, "plain SMTP, yet TLS in Postfix's Received line: %r" % received)

# Written by vlmail.
sender = msg["From"].addresses if msg["From"] else ()
expect(len(sender) == 1 and sender[0].addr_spec == "vantline@example.com", "From %r" % msg.get("From"))
to = sorted(a.addr_spec for a in msg["To"].addresses) if msg["To"] else []
expect(to == ["deputy@example.com", "owner@example.com"], "To %r" % msg.get("To"))
expect(msg["Subject"] == subject, "Subject %r" % msg.get("Subject"))
try:
    expect(email.utils.parsedate_to_datetime(str(msg["Date"])).utcoffset() is not None,
           "Date without a zone: %r" % msg.get("Date"))
except (TypeError, ValueError):
    expect(False, "Date %r does not parse" % msg.get("Date"))
ids = msg.get_all("Message-ID", [])
expect(len(ids) == 1 and re.fullmatch(r"<[^<>@\s]+@example\.com>", str(ids[0]).strip()),
       "Message-ID %r (one <unique@example.com> expected)" % ids)
expect(msg.get("MIME-Version") == "1.0", "MIME-Version %r" % msg.get("MIME-Version"))

text = msg.get_body(preferencelist=("plain",))
expect(text is not None and text.get_content().strip() == body,
       "body %r" % (text.get_content() if text is not None else None))

attachments = list(msg.iter_attachments())
if expect(len(attachments) == 1, "%d attachments, one expected" % len(attachments)):
    part = attachments[0]
    name = part.get_filename() or ""
    expect(name.endswith(".mp3"), "attachment named %r" % name)
    data = part.get_payload(decode=True) or b""
    with tempfile.TemporaryDirectory() as tmp:
        mp3, decoded = os.path.join(tmp, "a.mp3"), os.path.join(tmp, "a.wav")
        with open(mp3, "wb") as f:
            f.write(data)
        run = subprocess.run(["mpg123", "-q", "-w", decoded, mp3], capture_output=True, text=True)
        if expect(run.returncode == 0 and os.path.exists(decoded),
                  "mpg123 could not decode the %d-byte attachment: %s" % (len(data), run.stderr.strip())):
            with wave.open(decoded) as w:
                got = w.getnframes() / w.getframerate()
            with wave.open(source_wav) as w:
                want = w.getnframes() / w.getframerate()
            # The encoder's delay and the last frame's padding add a little.
            expect(abs(got - want) < 0.25, "MP3 lasts %.2f s, the recording %.2f s" % (got, want))

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
