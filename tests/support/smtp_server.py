#!/usr/bin/python3
"""A real SMTP server on loopback for the tests (aiosmtpd).

Binds 127.0.0.1 on a free port, prints the port on stdout (one line) once it
accepts connections, and stores every message it accepts in OUTDIR as
NNNN.eml (the raw bytes after the DATA unstuffing) and NNNN.json (envelope).
Both files appear whole: each is written under a temporary name and renamed.
Stops on SIGTERM, SIGINT or when stdin is closed.

Every byte a client sends is logged to OUTDIR/received.log, one chunk a
line: "plain HEX" for bytes that came in plain text, "tls HEX" for bytes
that came inside TLS (decrypted).

Failure injection:
  --greeting "554 no service"   answer every connection with this line and hang up
  --rcpt-reply "550 no such user"  refuse every RCPT TO with this reply (a "\\n"
                                in it starts a further line of the reply)
  --max-line N                  refuse command lines longer than N octets, as
                                strict servers do (RFC 4954 section 4 allows
                                an AUTH line of 512)

TLS and login:
  --cert FILE --key FILE        the server's certificate chain and key (PEM)
  --tls starttls                offer STARTTLS and require it before mail
  --tls implicit                TLS from the first byte (port-465 style)
  --user NAME --password PW     require AUTH (PLAIN or LOGIN, inside TLS only)
  --auth-only MECH              offer only this mechanism: PLAIN or LOGIN, or
                                any other name as a dummy that always fails

OAuth 2.0 (bearer tokens inside TLS, login required before mail):
  --oauth-tokens FILE           offer XOAUTH2 and OAUTHBEARER; accept only the
                                tokens listed in FILE, one a line (read at
                                every AUTH; the stand-in provider keeps its
                                valid access tokens so). A refused token gets
                                the JSON error challenge, then 535.
  --oauth-mechs LIST            offer only these of the two (comma-separated)
  --oauth-no-challenge          refuse a token with 535 at once, no challenge
  --oauth-refusal REPLY         the final reply to a refused token (default
                                "535 5.7.8 Username and Password not accepted")
An AUTH XOAUTH2 or OAUTHBEARER without an initial response gets the empty
"334 " challenge and takes the response on the next line.
Every AUTH (any mechanism) adds a line to OUTDIR/auth.log:
"MECH user=NAME [host=H port=P] [challenge=wrong-answer] accepted|refused"
(never a token or password).
"""

import argparse
import asyncio
import base64
import json
import logging
import os
import signal
import ssl
import sys
import warnings

from aiosmtpd.smtp import MISSING, SMTP, AuthResult

# Refused handshakes and the implicit-TLS login setup are what the tests
# ask for; aiosmtpd's tracebacks and warnings about them are noise.
warnings.simplefilter("ignore")
logging.getLogger("mail.log").setLevel(logging.CRITICAL)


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


class LoggingSMTP(SMTP):
    """Logs every received chunk, marked by whether it came inside TLS."""

    def __init__(self, *args, log_path, implicit_tls, max_line=0, **kwargs):
        if max_line:
            # A strict server's command lines are short, but a SASL response
            # after "334 " is a line of its own that may be long (RFC 4954
            # section 4 leaves its length to the mechanism).
            self.line_length_limit = 16384
        super().__init__(*args, **kwargs)
        # RFC 4954 section 4: an AUTH line may be up to 12288 octets, and
        # a bearer token alone can be two thousand.
        self.command_size_limits["AUTH"] = max_line or 12288
        self._log_path = log_path
        self._implicit_tls = implicit_tls

    def data_received(self, data):
        kind = "tls" if self._implicit_tls or self._tls_protocol is not None else "plain"
        with open(self._log_path, "a") as log:
            log.write("%s %s\n" % (kind, data.hex()))
        super().data_received(data)


class DummyMechanism:
    """A handler mixin offering one mechanism that never succeeds."""

    def __init__(self, name):
        self.name = name

    def install(self, handler):
        async def mechanism(server, args):
            return AuthResult(success=False, handled=False)
        mechanism.__auth_mechanism_name__ = self.name
        setattr(handler, "auth_" + self.name.replace("-", "__"), mechanism)


def log_auth(outdir, mechanism, fields, ok):
    with open(os.path.join(outdir, "auth.log"), "a") as log:
        log.write("%s %s %s\n" % (mechanism, " ".join("%s=%s" % f for f in fields),
                                   "accepted" if ok else "refused"))


class OAuthMechanisms:
    """XOAUTH2 and OAUTHBEARER on a handler, checking tokens against a file."""

    def __init__(self, outdir, tokens_file, mechanisms, challenge, refusal):
        self.refusal = refusal
        self.outdir = outdir
        self.tokens_file = tokens_file
        self.mechanisms = mechanisms
        self.challenge = challenge

    def valid_tokens(self):
        try:
            with open(self.tokens_file) as f:
                return {line.strip() for line in f if line.strip()}
        except FileNotFoundError:
            return set()

    def install(self, handler):
        for name in self.mechanisms:
            setattr(handler, "auth_" + name, self.make(name))

    def make(self, name):
        async def mechanism(server, args):
            if len(args) < 2:
                # RFC 4954: the response follows the empty challenge.
                blob = await server.challenge_auth("")
                if blob is MISSING:
                    return AuthResult(success=False, handled=True)
            else:
                try:
                    blob = base64.b64decode(args[1], validate=True)
                except Exception:
                    await server.push("501 5.5.2 Can't decode base64")
                    return AuthResult(success=False, handled=True)
            parsed = (parse_xoauth2 if name == "XOAUTH2" else parse_oauthbearer)(blob)
            if parsed is None:
                await server.push("501 5.5.2 Malformed %s response" % name)
                return AuthResult(success=False, handled=True)
            fields, token = parsed
            if token in self.valid_tokens():
                log_auth(self.outdir, name, fields, True)
                return AuthResult(success=True, auth_data=fields)
            if self.challenge:
                status = {"status": "401", "schemes": "bearer",
                          "scope": "https://mail.google.com/"}
                if name == "OAUTHBEARER":
                    status["status"] = "invalid_token"
                answer = await server.challenge_auth(json.dumps(status))
                expected = b"" if name == "XOAUTH2" else b"\x01"
                if answer is MISSING or answer != expected:
                    log_auth(self.outdir, name, fields + [("challenge", "wrong-answer")], False)
                    if answer is not MISSING:
                        await server.push("501 5.5.2 Wrong answer to the error challenge")
                    return AuthResult(success=False, handled=True)
            log_auth(self.outdir, name, fields, False)
            return AuthResult(success=False, handled=False,
                              message=self.refusal)
        mechanism.__auth_mechanism_name__ = name
        return mechanism


def parse_xoauth2(blob):
    # user=NAME ^A auth=Bearer TOKEN ^A ^A
    parts = blob.split(b"\x01")
    if len(parts) != 4 or parts[2] or parts[3]:
        return None
    if not parts[0].startswith(b"user=") or not parts[1].startswith(b"auth=Bearer "):
        return None
    return [("user", parts[0][5:].decode())], parts[1][12:].decode()


def parse_oauthbearer(blob):
    # RFC 7628: n,a=NAME, ^A host=H ^A port=P ^A auth=Bearer TOKEN ^A ^A
    head, sep, rest = blob.partition(b"\x01")
    gs2 = head.split(b",")
    if not sep or len(gs2) != 3 or gs2[0] != b"n" or not gs2[1].startswith(b"a=") or gs2[2]:
        return None
    user = gs2[1][2:].replace(b"=2C", b",").replace(b"=3D", b"=").decode()
    if not rest.endswith(b"\x01\x01"):
        return None
    pairs = dict(p.split(b"=", 1) for p in rest[:-2].split(b"\x01") if b"=" in p)
    if not pairs.get(b"auth", b"").startswith(b"Bearer ") or b"host" not in pairs or b"port" not in pairs:
        return None
    fields = [("user", user), ("host", pairs[b"host"].decode()), ("port", pairs[b"port"].decode())]
    return fields, pairs[b"auth"][7:].decode()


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
    parser.add_argument("--cert", default="")
    parser.add_argument("--key", default="")
    parser.add_argument("--tls", choices=["", "starttls", "implicit"], default="")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--auth-only", default="")
    parser.add_argument("--oauth-tokens", default="")
    parser.add_argument("--oauth-mechs", default="XOAUTH2,OAUTHBEARER")
    parser.add_argument("--oauth-no-challenge", action="store_true")
    parser.add_argument("--tls12-ciphers", default="")
    parser.add_argument("--max-line", type=int, default=0)
    parser.add_argument("--oauth-refusal", default="535 5.7.8 Username and Password not accepted")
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
        handler = SaveHandler(args.outdir, args.rcpt_reply.replace("\\n", "\r\n"))
        context = None
        if args.tls:
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            context.load_cert_chain(args.cert, args.key)
            if args.tls12_ciphers:
                context.maximum_version = ssl.TLSVersion.TLSv1_2
                context.set_ciphers(args.tls12_ciphers)
        implicit = args.tls == "implicit"
        options = dict(hostname="localhost", data_size_limit=None,
                       auth_require_tls=False,
                       log_path=os.path.join(args.outdir, "received.log"),
                       implicit_tls=implicit, max_line=args.max_line)
        if args.tls == "starttls":
            options.update(tls_context=context, require_starttls=True)
        if args.user or args.oauth_tokens:
            def authenticator(server, session, envelope, mechanism, auth_data):
                ok = bool(args.user) and (auth_data.login == args.user.encode()
                                          and auth_data.password == args.password.encode())
                log_auth(args.outdir, mechanism,
                         [("user", auth_data.login.decode(errors="replace"))], ok)
                return AuthResult(success=ok, handled=False)
            # Inside TLS only; with implicit TLS every byte is inside it.
            options.update(authenticator=authenticator, auth_required=True,
                           auth_require_tls=not implicit)
        if args.auth_only in ("PLAIN", "LOGIN"):
            options.update(auth_exclude_mechanism=[
                m for m in ("PLAIN", "LOGIN") if m != args.auth_only])
        elif args.auth_only:
            DummyMechanism(args.auth_only).install(handler)
            options.update(auth_exclude_mechanism=["PLAIN", "LOGIN"])
        if args.oauth_tokens:
            mechanisms = [m for m in args.oauth_mechs.split(",") if m]
            OAuthMechanisms(args.outdir, args.oauth_tokens, mechanisms,
                            not args.oauth_no_challenge, args.oauth_refusal).install(handler)
        server = await loop.create_server(
            lambda: LoggingSMTP(handler, **options), "127.0.0.1", 0,
            ssl=context if implicit else None)

    port = server.sockets[0].getsockname()[1]
    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()

    await stop
    server.close()
    await server.wait_closed()


if __name__ == "__main__":
    asyncio.run(main())
