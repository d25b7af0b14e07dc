#!/usr/bin/python3
"""A real SMTP server on loopback for the tests (aiosmtpd).

Binds 127.0.0.1 on a free port, prints the port on stdout (one line) once it
accepts connections, and stores every message it accepts in OUTDIR as
NNNN.eml (the raw bytes after the DATA unstuffing) and NNNN.json (envelope).
Both files appear whole: each is written under a temporary name and renamed.
Stops on SIGTERM, SIGINT or when stdin is closed.

Failure injection:
  --greeting "554 no service"   answer every connection with this line and hang up
  --rcpt-reply "550 no such user"  refuse every RCPT TO with this reply
"""

import argparse
import asyncio
import json
import os
import signal
import sys

from aiosmtpd.smtp import SMTP


class SaveHandler:
    def __init__(self, outdir, rcpt_reply):
        self.outdir = outdir
        self.rcpt_reply = rcpt_reply
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.rcpt_reply:
            return self.rcpt_reply
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.outdir, "%04d" % self.count)
        meta = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "helo": session.host_name,
        }
        # The .json first: a test that sees the .eml may read the envelope.
        write_whole(base + ".json", json.dumps(meta).encode())
        write_whole(base + ".eml", envelope.original_content)
        return "250 Message accepted for delivery"


def write_whole(path, data):
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


async def refuse(greeting, reader, writer):
    writer.write(greeting.encode() + b"\r\n")
    try:
        await writer.drain()
        # Give the client time to read the line before the hang-up.
        await asyncio.wait_for(reader.read(4096), 5)
    except Exception:
        pass
    writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("--greeting", default="")
    parser.add_argument("--rcpt-reply", default="")
    args = parser.parse_args()
    os.makedirs(args.outdir, exist_ok=True)

    loop = asyncio.get_running_loop()
    stop = loop.create_future()

    def request_stop():
        if not stop.done():
            stop.set_result(None)

    loop.add_signal_handler(signal.SIGTERM, request_stop)
    loop.add_signal_handler(signal.SIGINT, request_stop)

    def stdin_ready():
        if not os.read(sys.stdin.fileno(), 4096):
            loop.remove_reader(sys.stdin.fileno())
            request_stop()

    loop.add_reader(sys.stdin.fileno(), stdin_ready)

    if args.greeting:
        server = await asyncio.start_server(
            lambda r, w: refuse(args.greeting, r, w), "127.0.0.1", 0)
    else:
        handler = SaveHandler(args.outdir, args.rcpt_reply)
        server = await loop.create_server(
            lambda: SMTP(handler, hostname="localhost", data_size_limit=None,
                         auth_require_tls=False),
            "127.0.0.1", 0)

    port = server.sockets[0].getsockname()[1]
    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()

    await stop
    server.close()
    await server.wait_closed()


if __name__ == "__main__":
    asyncio.run(main())
