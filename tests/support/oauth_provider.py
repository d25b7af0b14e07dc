#!/usr/bin/python3
"""A stand-in OAuth 2.0 provider on loopback for the tests (http.server + ssl).

    oauth_provider.py STATEDIR --cert FILE --key FILE [options]

Binds 127.0.0.1 on a free port, serves HTTPS with the given certificate chain
and key, prints the port on stdout (one line) once it accepts connections.
Stops on SIGTERM, SIGINT or when stdin (a pipe) is closed.

Endpoints
  POST /token        the token endpoint (form): grant_type refresh_token,
                     client_credentials, authorization_code (PKCE S256:
                     code_verifier and redirect_uri are checked) and
                     urn:ietf:params:oauth:grant-type:device_code.
  POST /device       device authorization (RFC 8628): device_code, user_code,
                     verification_uri, expires_in, interval, message.
  GET  /authorize    answers at once with a 302 to redirect_uri carrying code
                     and state, as a consenting browser's provider would.
  POST /graph/v1.0/users/ADDRESS/sendMail
                     Microsoft Graph's sendMail with a MIME body: needs
                     "Authorization: Bearer T" with a token issued here
                     (else 401 with Graph's error JSON), Content-Type
                     text/plain and a base64 body (else 400); answers 202.
  POST /gmail/upload/gmail/v1/users/me/messages/send?uploadType=media
                     the Gmail API's media upload: the same bearer check
                     (Gmail's error JSON), Content-Type message/rfc822 and
                     the MIME message as the body; answers 200 {"id": ...}.
                     Both store what they accept, decoded, as
                     STATEDIR/mail/NNNN.eml and parse it with Python's email
                     package (a message that does not parse gets a 400).
  POST /graph/v1.0/users/ADDRESS/messages
                     a draft from a MIME body (as sendMail's): 201 with its id.
  POST .../messages/ID/attachments  a fileAttachment (JSON, contentBytes
                     under 3 MB): 201.
  POST .../messages/ID/attachments/createUploadSession
                     AttachmentItem (attachmentType file, name, size): 201
                     with uploadUrl (/graph-upload/SESSION?authtoken=...) and
                     nextExpectedRanges.
  PUT  /graph-upload/SESSION  one range (Content-Range "bytes A-B/TOTAL",
                     starting where the session expects, a multiple of 320
                     KiB up to 4 MiB unless it is the last): 200 with
                     nextExpectedRanges, 201 once the file is whole; any
                     Authorization header is refused (401).
  POST .../messages/ID/send  sends the draft with its attachments: 202; the
                     message is stored and parsed as sendMail's.
  DELETE .../messages/ID  discards a draft: 204.
                     The draft requests need a valid token and take the
                     api-script's steps as sendMail does; each is an entry
                     of api_requests with its "method" and whether it had
                     "authorization" (and the upload's "range").
  POST /test/redirect  answers 302 to /token (for "no redirect followed").
  POST /test/revoke  revokes every access token issued so far.
  POST /test/config  JSON object with any of the options below (names with
                     "_" instead of "-"; device_script and refresh_tokens
                     as lists); answers the resulting configuration.
  GET  /test/stats   JSON: {"requests": {grant: count}, "token_requests": n,
                     "device_requests": n, "last_form": {...} (secrets as
                     given), "poll_times": [unix seconds of each device_code
                     poll], "issued": n, "api_requests": [{"api", "path",
                     "query", "content_type", "length", "status", "time",
                     "message", "from", "to"}] one per mail API request}.

After every change STATEDIR/access_tokens holds the valid access tokens, one
a line (replaced atomically), and STATEDIR/stats.json the /test/stats answer.

Options (command line, or the same names in POST /test/config)
  --client-id ID          the registered client (default vlmail-test); another
                          client_id is answered with invalid_client (401)
  --client-secret S       when set, client_credentials needs it, and a wrong
                          one given with any grant is invalid_client (401)
  --refresh-token T       a valid refresh token (repeatable)
  --expires-in N          expires_in of issued access tokens (default 3600)
  --rotate                every refresh_token grant answers a new refresh
                          token and invalidates the old one
  --fail KIND             answer token requests with: invalid_grant,
                          invalid_client (401), http500, not_json,
                          no_access_token, invalid_scope (400), bad_token
                          (an access_token with a blank), long_refresh_token
                          (a good access token, a 20 KiB refresh_token)
  --fail-count N          only the next N token requests fail (default: all)
  --delay-ms N            wait this long before answering a token request
  --device-script LIST    comma list of answers to successive device_code
                          polls: pending, slow_down, access_denied,
                          expired_token, ok; polls after the list get ok
  --device-interval N     interval of the device authorization (default 5)
  --device-expires-in N   expires_in of the device authorization (default 900)
  --authorize MODE        consent (default), forged_state, access_denied
  --api-script LIST       comma list of answers to successive mail API
                          requests with a valid token: a status ("403",
                          "503") or status:Retry-After ("429:2",
                          "503:Thu, 01 Jan 2026 00:00:00 GMT" in the JSON
                          form only) with the API's error body; "hang" (the
                          body read, no answer for 300 s); "stall" (not a
                          byte of the body read, no answer for 300 s);
                          "page:S" (status S with a
                          filtering proxy's text/html page); "empty:S"
                          (status S, no body, no Content-Type); "noid"
                          (200 application/json "{}"); "reason:S:R" (status
                          S, Gmail's error body with errors[].reason R);
                          "retryin:S:N" (status S, Gmail's error whose
                          message says "Retry after" N seconds from now, no
                          header); "big" (the message is accepted, and the
                          acceptance carries 100 KiB of JSON); "cut" (the
                          body read, the connection closed without an
                          answer, as a kept-alive connection the server
                          timed out just then). Requests
                          after the list are served
  --upload-script LIST    comma list of answers to successive upload PUTs: a
                          status ("503"), "cut" (the range read, the
                          connection closed without an answer, nothing kept)
                          or "keep:N" (the same, but the session kept the
                          range's first N bytes); PUTs after the list are
                          served. A GET of the upload address tells the
                          session's nextExpectedRanges
  --tls12-ciphers LIST    serve TLS 1.2 at most, with only these suites
                          (an OpenSSL cipher list)
  device_fields (config only): a JSON object whose fields replace those of
                          the device authorization answer (user_code, ...)
  --answer-bytes N        answer token requests with N bytes of JSON (200),
                          sent in pieces (for the client's size limit)
  --answer-without-length with --answer-bytes: no Content-Length, the body
                          ends when the connection closes
"""

import argparse
import base64
import binascii
import email
import email.policy
import hashlib
import json
import os
import re
import secrets
import signal
import ssl
import stat
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEVICE_GRANT = "urn:ietf:params:oauth:grant-type:device_code"


class Provider:
    def __init__(self, statedir, args):
        self.statedir = statedir
        self.lock = threading.Lock()
        self.client_id = args.client_id
        self.client_secret = args.client_secret
        self.refresh_tokens = set(args.refresh_token or [])
        self.expires_in = args.expires_in
        self.rotate = args.rotate
        self.fail = args.fail
        self.fail_count = args.fail_count
        self.delay_ms = args.delay_ms
        self.device_script = [s for s in (args.device_script or "").split(",") if s]
        self.device_interval = args.device_interval
        self.device_expires_in = args.device_expires_in
        self.authorize = args.authorize
        self.answer_bytes = args.answer_bytes
        self.answer_without_length = args.answer_without_length
        self.device_fields = {}
        self.access_tokens = []
        self.codes = {}  # code -> (challenge, redirect_uri, client_id, scope)
        self.devices = {}  # device_code -> scope
        self.requests = {}
        self.token_requests = 0
        self.device_requests = 0
        self.last_form = {}
        self.poll_times = []
        self.issued = 0
        self.api_script = [s for s in (args.api_script or "").split(",") if s]
        self.api_requests = []
        self.saved_messages = 0
        self.upload_script = [s for s in (args.upload_script or "").split(",") if s]
        self.drafts = {}  # id -> {"mime": bytes, "attachments": [(name, type, bytes)]}
        self.draft_count = 0
        self.sessions = {}  # upload session -> {"draft", "name", "size", "content_type", "data"}
        self.port = 0
        self.save()

    # Both files are replaced whole, so a reader never sees a part of one.
    def write_file(self, name, text):
        path = os.path.join(self.statedir, name)
        temp = path + ".tmp"
        with open(temp, "w") as f:
            f.write(text)
        os.replace(temp, path)

    def stats(self):
        return {
            "requests": self.requests,
            "token_requests": self.token_requests,
            "device_requests": self.device_requests,
            "last_form": self.last_form,
            "poll_times": self.poll_times,
            "issued": self.issued,
            "api_requests": self.api_requests,
        }

    def config(self):
        return {
            "client_id": self.client_id,
            "client_secret": self.client_secret,
            "refresh_tokens": sorted(self.refresh_tokens),
            "expires_in": self.expires_in,
            "rotate": self.rotate,
            "fail": self.fail,
            "fail_count": self.fail_count,
            "delay_ms": self.delay_ms,
            "device_script": self.device_script,
            "device_interval": self.device_interval,
            "device_expires_in": self.device_expires_in,
            "authorize": self.authorize,
            "api_script": self.api_script,
            "upload_script": self.upload_script,
            "answer_bytes": self.answer_bytes,
            "answer_without_length": self.answer_without_length,
            "device_fields": self.device_fields,
        }

    def save(self):
        self.write_file("access_tokens", "".join(t + "\n" for t in self.access_tokens))
        self.write_file("stats.json", json.dumps(self.stats()))

    def configure(self, changes):
        for key, value in changes.items():
            if key == "refresh_tokens":
                self.refresh_tokens.update(value)
            elif key in ("device_script", "api_script", "upload_script"):
                setattr(self, key, [str(v) for v in value])
            elif key in self.config():
                setattr(self, key, value)
            else:
                raise ValueError("unknown option " + key)

    def issue(self, scope, with_refresh):
        token = "at-" + secrets.token_urlsafe(18)
        self.access_tokens.append(token)
        self.issued += 1
        answer = {"access_token": token, "token_type": "Bearer", "expires_in": self.expires_in}
        if scope:
            answer["scope"] = scope
        if with_refresh:
            refresh = "rt-" + secrets.token_urlsafe(18)
            self.refresh_tokens.add(refresh)
            answer["refresh_token"] = refresh
        return answer

    def revoke(self):
        self.access_tokens = []

    # The token endpoint: (status, content type, body).
    def token(self, form):
        grant = form.get("grant_type", "")
        self.requests[grant] = self.requests.get(grant, 0) + 1
        self.token_requests += 1
        self.last_form = form

        if self.fail and self.fail_count != 0:
            if self.fail_count > 0:
                self.fail_count -= 1
            return self.failure(self.fail)

        if form.get("client_id") != self.client_id:
            return error(401, "invalid_client", "Unknown client " + form.get("client_id", ""))
        given_secret = form.get("client_secret")
        if given_secret is not None and given_secret != self.client_secret:
            return error(401, "invalid_client", "The client secret is wrong.")

        scope = form.get("scope", "")
        if grant == "client_credentials":
            if self.client_secret is None or given_secret != self.client_secret:
                return error(401, "invalid_client", "A client secret is needed for this grant.")
            return ok(self.issue(scope, False))
        if grant == "refresh_token":
            refresh = form.get("refresh_token", "")
            if refresh not in self.refresh_tokens:
                return error(400, "invalid_grant", "The refresh token has expired or was revoked.")
            answer = self.issue(scope, False)
            if self.rotate:
                self.refresh_tokens.discard(refresh)
                new = "rt-" + secrets.token_urlsafe(18)
                self.refresh_tokens.add(new)
                answer["refresh_token"] = new
            return ok(answer)
        if grant == "authorization_code":
            entry = self.codes.pop(form.get("code", ""), None)
            if entry is None:
                return error(400, "invalid_grant", "Unknown or used authorization code.")
            challenge, redirect_uri, client_id, code_scope = entry
            verifier = form.get("code_verifier", "")
            computed = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
            if computed != challenge:
                return error(400, "invalid_grant", "The code_verifier does not match the code_challenge.")
            if form.get("redirect_uri") != redirect_uri:
                return error(400, "invalid_grant", "The redirect_uri differs from the authorization request.")
            return ok(self.issue(code_scope, True))
        if grant == DEVICE_GRANT:
            self.poll_times.append(time.time())
            if form.get("device_code") not in self.devices:
                return error(400, "invalid_grant", "Unknown device code.")
            step = self.device_script.pop(0) if self.device_script else "ok"
            if step == "ok":
                return ok(self.issue(self.devices.pop(form["device_code"]), True))
            names = {"pending": "authorization_pending"}
            return error(400, names.get(step, step), "Device flow: " + step)
        return error(400, "unsupported_grant_type", "Grant " + grant + " is not supported.")

    def failure(self, kind):
        if kind == "invalid_grant":
            return error(400, "invalid_grant", "AADSTS70008: The refresh token has expired due to inactivity.")
        if kind == "invalid_client":
            return error(401, "invalid_client", "AADSTS7000215: Invalid client secret provided.")
        if kind == "invalid_scope":
            return error(400, "invalid_scope", "The scope is not valid.")
        if kind == "http500":
            return 500, "text/html", "<html><body>Internal Server Error</body></html>"
        if kind == "not_json":
            return 200, "text/html", "<html><body>Sign in</body></html>"
        if kind == "no_access_token":
            return ok({"token_type": "Bearer", "expires_in": self.expires_in})
        if kind == "bad_token":
            return ok({"access_token": "at-bad token", "token_type": "Bearer", "expires_in": self.expires_in})
        if kind == "long_refresh_token":
            answer = self.issue("", False)
            answer["refresh_token"] = "rt-" + "x" * 20480
            return ok(answer)
        raise ValueError("unknown failure " + kind)

    def device(self, form):
        self.device_requests += 1
        self.last_form = form
        if form.get("client_id") != self.client_id:
            return error(400, "invalid_client", "Unknown client " + form.get("client_id", ""))
        device_code = "dc-" + secrets.token_urlsafe(12)
        self.devices[device_code] = form.get("scope", "")
        user_code = secrets.token_hex(4).upper()
        answer = {
            "device_code": device_code,
            "user_code": user_code,
            "verification_uri": "https://127.0.0.1/devicelogin",
            "expires_in": self.device_expires_in,
            "interval": self.device_interval,
            "message": "To sign in, open https://127.0.0.1/devicelogin and enter the code " + user_code + ".",
        }
        answer.update(self.device_fields)
        return ok(answer)

    # The 302 a consenting user's browser would get from the provider.
    def authorize_redirect(self, query):
        redirect_uri = query.get("redirect_uri", "")
        state = query.get("state", "")
        if self.authorize == "access_denied":
            params = {"error": "access_denied", "error_description": "The user declined.", "state": state}
        else:
            code = "code-" + secrets.token_urlsafe(12)
            self.codes[code] = (query.get("code_challenge", ""), redirect_uri,
                                query.get("client_id", ""), query.get("scope", ""))
            if query.get("code_challenge_method") != "S256":
                self.codes[code] = ("S256 required", redirect_uri, "", "")
            if self.authorize == "forged_state":
                state = "forged-" + secrets.token_urlsafe(8)
            params = {"code": code, "state": state}
        separator = "&" if "?" in redirect_uri else "?"
        return redirect_uri + separator + urllib.parse.urlencode(params)


GRAPH_PREFIX = "/graph/v1.0/users/"
GMAIL_PATH = "/gmail/upload/gmail/v1/users/me/messages/send"
UPLOAD_PREFIX = "/graph-upload/"

# Each API's error body, as its documentation shows it.
GRAPH_ERRORS = {
    400: ("ErrorMimeContentInvalid", "The MIME content is not valid."),
    401: ("InvalidAuthenticationToken", "Access token validation failure. Invalid audience."),
    403: ("ErrorAccessDenied", "Access is denied. Check credentials and try again."),
    404: ("ErrorInvalidUser", "The requested user is invalid."),
    413: ("ErrorMessageSizeExceeded", "The message exceeds the maximum supported size."),
    429: ("ApplicationThrottled", "Application is over its MailboxConcurrency limit."),
    503: ("ServiceUnavailable", "The service is temporarily unavailable."),
}
GMAIL_STATUS = {400: "INVALID_ARGUMENT", 401: "UNAUTHENTICATED", 403: "PERMISSION_DENIED",
                404: "NOT_FOUND", 413: "FAILED_PRECONDITION", 429: "RESOURCE_EXHAUSTED",
                503: "UNAVAILABLE"}


def api_error(api, status, message=None, reason=None):
    if reason:
        # Google's shape with the reason that names the limit or rule.
        text = message or reason
        body = {"error": {"code": status, "message": text,
                          "errors": [{"domain": "usageLimits", "reason": reason, "message": text}]}}
        return status, "application/json", json.dumps(body)
    if api == "graph":
        code, text = GRAPH_ERRORS.get(status, ("generalException", "General failure."))
        body = {"error": {"code": code, "message": message or text}}
    else:
        body = {"error": {"code": status, "message": message or "Request failed with HTTP %d." % status,
                          "status": GMAIL_STATUS.get(status, "UNKNOWN")}}
    return status, "application/json", json.dumps(body)


class MailApi:
    """The Graph- and Gmail-shaped endpoints of the provider."""

    def __init__(self, provider):
        self.provider = provider

    # (status, content type, body, extra headers) for one request whose body
    # has been read whole.
    def handle(self, api, path, query, headers, data):
        p = self.provider
        auth = headers.get("Authorization", "")
        entry = {"api": api, "path": path, "query": query,
                 "content_type": headers.get("Content-Type", ""), "length": len(data),
                 "time": time.time(), "message": "", "from": "", "to": []}
        with p.lock:
            p.api_requests.append(entry)
            token = auth[7:] if auth.startswith("Bearer ") else ""
            if token not in p.access_tokens:
                result = api_error(api, 401), ()
            elif p.api_script and p.api_script[0] == "hang":
                p.api_script.pop(0)
                result = "hang"
            elif p.api_script and p.api_script[0] == "big":
                p.api_script.pop(0)
                result = "big"
            elif p.api_script:
                result = scripted_answer(api, p.api_script.pop(0))
            else:
                result = None
            if result == "hang":
                entry["status"] = 0
                p.save()
            elif result is not None and result != "big":
                entry["status"] = result[0][0]
                p.save()
                return result
        if result == "hang":
            # A request the API never answers in time: the client's stop
            # has to cut it.
            time.sleep(300)
            return api_error(api, 503), ()
        accepted = self.accept(api, path, query, entry, data)
        if result == "big" and entry["message"]:
            # An acceptance longer than any client's answer cap.
            answer = json.loads(accepted[2] or "{}")
            answer["padding"] = "x" * (100 * 1024)
            accepted = accepted[0], "application/json", json.dumps(answer)
        with p.lock:
            entry["status"] = accepted[0]
            p.save()
        return accepted, ()

    # A kept-alive connection closed under the request: its body read
    # whole, no answer. True when this request is the one.
    def cuts(self, api, path, query, headers, data):
        p = self.provider
        auth = headers.get("Authorization", "")
        token = auth[7:] if auth.startswith("Bearer ") else ""
        with p.lock:
            if not p.api_script or p.api_script[0] != "cut" or token not in p.access_tokens:
                return False
            p.api_script.pop(0)
            p.api_requests.append({"api": api, "path": path, "query": query,
                                   "content_type": headers.get("Content-Type", ""), "length": len(data),
                                   "time": time.time(), "message": "", "from": "", "to": [], "status": 0})
            p.save()
        return True

    # A peer gone quiet in the middle of an upload: the request's body is
    # left unread, so the client's send buffer fills and stays full.
    def stalls(self, api, path, query, headers):
        p = self.provider
        with p.lock:
            if not p.api_script or p.api_script[0] != "stall":
                return False
            p.api_script.pop(0)
            p.api_requests.append({"api": api, "path": path, "query": query,
                                   "content_type": headers.get("Content-Type", ""), "length": 0,
                                   "time": time.time(), "message": "", "from": "", "to": [], "status": 0})
            p.save()
        time.sleep(300)
        return True

    # Graph's drafts and upload sessions (for a message too large for one
    # sendMail): ((status, content type, body), extra headers).
    def draft_request(self, method, path, query, headers, data):
        p = self.provider
        rest = path[len(GRAPH_PREFIX):].split("/")
        entry = {"api": "graph", "method": method, "path": path, "query": query,
                 "content_type": headers.get("Content-Type", ""), "length": len(data),
                 "authorization": "Authorization" in headers,
                 "time": time.time(), "message": "", "from": "", "to": []}
        auth = headers.get("Authorization", "")
        with p.lock:
            p.api_requests.append(entry)
            token = auth[7:] if auth.startswith("Bearer ") else ""
            if token not in p.access_tokens:
                result = api_error("graph", 401), ()
            elif p.api_script:
                result = scripted_answer("graph", p.api_script.pop(0))
            else:
                result = self.draft_step(method, rest, headers, data, entry)
            entry["status"] = result[0][0]
            p.save()
        return result

    def draft_step(self, method, rest, headers, data, entry):
        p = self.provider
        json_type = headers.get("Content-Type", "").split(";")[0].strip() == "application/json"
        if method == "POST" and rest[1:] == ["messages"]:
            if headers.get("Content-Type", "").split(";")[0].strip() != "text/plain":
                return api_error("graph", 400, "Content-Type must be text/plain for MIME content."), ()
            try:
                mime = base64.b64decode(data, validate=True)
            except (binascii.Error, ValueError):
                return api_error("graph", 400, "The MIME content is not valid base64."), ()
            p.draft_count += 1
            draft_id = "AAMk-draft%d=" % p.draft_count
            p.drafts[draft_id] = {"mime": mime, "attachments": []}
            return (201, "application/json", json.dumps({"id": draft_id, "isDraft": True})), ()
        if len(rest) < 3 or rest[1] != "messages" or rest[2] not in p.drafts:
            return api_error("graph", 404, "The specified object was not found in the store."), ()
        draft = p.drafts[rest[2]]
        tail = rest[3:]
        if method == "DELETE" and not tail:
            del p.drafts[rest[2]]
            return (204, "text/plain", ""), ()
        if method == "POST" and tail == ["attachments"] and json_type:
            item = json.loads(data)
            content = base64.b64decode(item["contentBytes"], validate=True)
            if item.get("@odata.type") != "#microsoft.graph.fileAttachment" or len(content) >= 3000000:
                return api_error("graph", 400, "A file attachment under 3 MB is expected."), ()
            draft["attachments"].append((item["name"], item.get("contentType", ""), content))
            return (201, "application/json", json.dumps({"id": "att-%d" % len(draft["attachments"])})), ()
        if method == "POST" and tail == ["attachments", "createUploadSession"] and json_type:
            item = json.loads(data).get("AttachmentItem", {})
            if item.get("attachmentType") != "file" or not item.get("name") or not isinstance(item.get("size"), int):
                return api_error("graph", 400, "AttachmentItem needs attachmentType file, name and size."), ()
            session = secrets.token_urlsafe(12)
            p.sessions[session] = {"draft": rest[2], "name": item["name"], "size": item["size"],
                                   "content_type": item.get("contentType", ""), "data": bytearray()}
            url = "https://127.0.0.1:%d%s%s?authtoken=%s" % (p.port, UPLOAD_PREFIX, session,
                                                             secrets.token_urlsafe(8))
            return (201, "application/json", json.dumps({
                "uploadUrl": url, "expirationDateTime": "2030-01-01T00:00:00Z",
                "nextExpectedRanges": ["0-"]})), ()
        if method == "POST" and tail == ["send"]:
            message = email.message_from_bytes(draft["mime"], policy=email.policy.default)
            for name, content_type, content in draft["attachments"]:
                maintype, _, subtype = (content_type or "application/octet-stream").partition("/")
                message.add_attachment(content, maintype=maintype, subtype=subtype, filename=name)
            del p.drafts[rest[2]]
            self.save_message(message.as_bytes(), message, entry)
            return (202, "text/plain", ""), ()
        return api_error("graph", 400, "Unsupported request."), ()

    # One range PUT to an upload session's own address, which carries its
    # authorization: a bearer token sent there is refused.
    def upload(self, session_id, headers, data):
        p = self.provider
        entry = {"api": "graph", "method": "PUT", "path": UPLOAD_PREFIX, "query": "",
                 "content_type": headers.get("Content-Type", ""), "length": len(data),
                 "authorization": "Authorization" in headers, "range": headers.get("Content-Range", ""),
                 "time": time.time(), "message": "", "from": "", "to": []}
        with p.lock:
            p.api_requests.append(entry)
            result = self.upload_step(session_id, headers, data)
            entry["status"] = result[0] if result != "cut" else 0
            p.save()
        return result

    # A GET of an upload session's address: how far it has got.
    def upload_status(self, session_id):
        p = self.provider
        with p.lock:
            p.api_requests.append({"api": "graph", "method": "GET", "path": UPLOAD_PREFIX, "query": "",
                                   "content_type": "", "length": 0, "authorization": False, "range": "",
                                   "time": time.time(), "message": "", "from": "", "to": [], "status": 200})
            session = p.sessions.get(session_id)
            p.save()
            if session is None:
                return 404, "application/json", json.dumps({"error": {"code": "ErrorItemNotFound",
                                                                       "message": "No such upload session."}})
            return 200, "application/json", json.dumps({"expirationDateTime": "2030-01-01T00:00:00Z",
                                                        "nextExpectedRanges": ["%d-" % len(session["data"])]})

    def upload_step(self, session_id, headers, data):
        p = self.provider
        session = p.sessions.get(session_id)
        if session is None:
            return 404, "application/json", json.dumps({"error": {"code": "ErrorItemNotFound",
                                                                   "message": "No such upload session."}})
        if "Authorization" in headers:
            return 401, "application/json", json.dumps({"error": {"code": "InvalidAudienceForResource",
                                                                   "message": "The upload URL carries its own "
                                                                              "authorization."}})
        if p.upload_script:
            step = p.upload_script.pop(0)
            if step == "cut":
                return "cut"
            if step.startswith("keep:"):
                session["data"] += data[:int(step[5:])]
                return "cut"
            return int(step), "application/json", json.dumps({"error": {"code": "ServiceUnavailable",
                                                                         "message": "Try again."}})
        match = re.fullmatch(r"bytes (\d+)-(\d+)/(\d+)", headers.get("Content-Range", ""))
        held = len(session["data"])
        if not match:
            return 400, "application/json", json.dumps({"error": {"code": "InvalidRange", "message": "No range."}})
        first, last, total = (int(g) for g in match.groups())
        size_ok = len(data) <= 4 * 1024 * 1024 and (last + 1 == total or len(data) % (320 * 1024) == 0)
        if first != held or last - first + 1 != len(data) or total != session["size"] or not size_ok:
            return 400, "application/json", json.dumps({"error": {"code": "InvalidRange",
                                                                   "message": "Expected bytes %d- in ranges of "
                                                                              "320 KiB multiples." % held}})
        session["data"] += data
        if len(session["data"]) < session["size"]:
            return 200, "application/json", json.dumps({"expirationDateTime": "2030-01-01T00:00:00Z",
                                                        "nextExpectedRanges": ["%d-" % len(session["data"])]})
        del p.sessions[session_id]
        draft = p.drafts.get(session["draft"])
        if draft is not None:
            draft["attachments"].append((session["name"], session["content_type"], bytes(session["data"])))
        return 201, "text/plain", ""

    # Keeps an accepted message as STATEDIR/mail/NNNN.eml (with the lock held).
    def save_message(self, message, parsed, entry):
        p = self.provider
        p.saved_messages += 1
        name = os.path.join(p.statedir, "mail", "%04d.eml" % p.saved_messages)
        os.makedirs(os.path.dirname(name), exist_ok=True)
        with open(name + ".part", "wb") as f:
            f.write(message)
        os.replace(name + ".part", name)
        entry["message"] = name
        entry["from"] = str(parsed.get("From"))
        entry["to"] = [str(a) for a in parsed.get_all("To", [])]

    def accept(self, api, path, query, entry, data):
        p = self.provider
        if api == "graph":
            if entry["content_type"].split(";")[0].strip() != "text/plain":
                return api_error(api, 400, "Content-Type must be text/plain for MIME content.")
            try:
                message = base64.b64decode(data, validate=True)
            except (binascii.Error, ValueError):
                return api_error(api, 400, "The MIME content is not valid base64.")
        else:
            if query != "uploadType=media":
                return api_error(api, 400, "uploadType=media is required.")
            if entry["content_type"].split(";")[0].strip() != "message/rfc822":
                return api_error(api, 400, "Content-Type must be message/rfc822.")
            message = data
        parsed = email.message_from_bytes(message, policy=email.policy.default)
        if not parsed.get("From") or not (parsed.get("To") or parsed.get("Cc") or parsed.get("Bcc")):
            return api_error(api, 400, "The message has no sender or no recipient.")
        with p.lock:
            self.save_message(message, parsed, entry)
        if api == "graph":
            return 202, "text/plain", ""
        return 200, "application/json", json.dumps({"id": "msg-%d" % p.saved_messages,
                                                    "threadId": "thr-%d" % p.saved_messages,
                                                    "labelIds": ["SENT"]})


def scripted_answer(api, step):
    """(status, content type, body), extra headers for one --api-script step."""
    kind, _, rest = step.partition(":")
    if kind == "page":
        page = "<html><body><h1>Blocked</h1><p>This site is blocked by the web filter.</p></body></html>"
        return (int(rest), "text/html; charset=utf-8", page), ()
    if kind == "empty":
        return (int(rest), "", ""), ()
    if kind == "noid":
        return (200, "application/json", "{}"), ()
    if kind == "reason":
        status, _, reason = rest.partition(":")
        return api_error(api, int(status), reason=reason), ()
    if kind == "retryin":
        status, _, seconds = rest.partition(":")
        at = time.gmtime(time.time() + int(seconds))
        message = "User-rate limit exceeded.  Retry after " + time.strftime("%Y-%m-%dT%H:%M:%S.000Z", at)
        return api_error(api, int(status), message, reason="rateLimitExceeded"), ()
    retry_after = rest
    extra = (("Retry-After", retry_after),) if retry_after else ()
    return api_error(api, int(kind)), extra


def ok(answer):
    return 200, "application/json", json.dumps(answer)


def error(status, name, description):
    return status, "application/json", json.dumps({"error": name, "error_description": description})


def make_handler(provider):
    mail_api = MailApi(provider)

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, content_type, body, headers=()):
            data = body.encode()
            self.send_response(status)
            if content_type:
                self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Cache-Control", "no-store")
            for name, value in headers:
                self.send_header(name, value)
            self.end_headers()
            try:
                self.wfile.write(data)
            except OSError:
                pass  # a client that stops reading a long answer

        def body(self):
            length = int(self.headers.get("Content-Length") or 0)
            return self.rfile.read(length).decode()

        # A long answer, made as it is sent: the client is meant to stop
        # reading it long before the end.
        def answer_large(self, size, with_length):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            if with_length:
                self.send_header("Content-Length", str(size))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            piece = b'{"padding":"' + b"x" * (65536 - 12)
            try:
                sent = 0
                while sent < size:
                    chunk = piece[:size - sent]
                    self.wfile.write(chunk)
                    sent += len(chunk)
            except OSError:
                pass

        def do_POST(self):
            parts = urllib.parse.urlsplit(self.path)
            path = parts.path
            api = "graph" if path.startswith(GRAPH_PREFIX) and path.endswith("/sendMail") else (
                "gmail" if path == GMAIL_PATH else "")
            if path.startswith(GRAPH_PREFIX) and "/messages" in path:
                self.draft_request("POST", path, parts.query)
                return
            if api and mail_api.stalls(api, path, parts.query, self.headers):
                self.close_connection = True
                return
            if api:
                length = int(self.headers.get("Content-Length") or 0)
                data = self.rfile.read(length)
                if mail_api.cuts(api, path, parts.query, self.headers, data):
                    self.close_connection = True
                    return
                (status, content_type, body), extra = mail_api.handle(api, path, parts.query, self.headers, data)
                self.answer(status, content_type, body, extra)
                return
            text = self.body()
            if path in ("/token", "/device"):
                form = dict(urllib.parse.parse_qsl(text, keep_blank_values=True))
                with provider.lock:
                    delay = provider.delay_ms if path == "/token" else 0
                    large = provider.answer_bytes if path == "/token" else 0
                    with_length = not provider.answer_without_length
                    if large:
                        provider.token_requests += 1
                        provider.save()
                if delay:
                    time.sleep(delay / 1000.0)
                if large:
                    self.answer_large(large, with_length)
                    return
                with provider.lock:
                    result = provider.token(form) if path == "/token" else provider.device(form)
                    provider.save()
                self.answer(*result)
            elif path == "/test/redirect":
                self.answer(302, "text/plain", "moved", [("Location", "/token")])
            elif path == "/test/revoke":
                with provider.lock:
                    provider.revoke()
                    provider.save()
                self.answer(200, "application/json", "{}")
            elif path == "/test/config":
                try:
                    changes = json.loads(text or "{}")
                    with provider.lock:
                        provider.configure(changes)
                        provider.save()
                        config = provider.config()
                except (ValueError, TypeError) as e:
                    self.answer(400, "text/plain", str(e))
                    return
                self.answer(200, "application/json", json.dumps(config))
            else:
                self.answer(404, "text/plain", "not found")

        def draft_request(self, method, path, query):
            length = int(self.headers.get("Content-Length") or 0)
            data = self.rfile.read(length)
            (status, content_type, body), extra = mail_api.draft_request(method, path, query, self.headers, data)
            self.answer(status, content_type, body, extra)

        def do_DELETE(self):
            parts = urllib.parse.urlsplit(self.path)
            if parts.path.startswith(GRAPH_PREFIX):
                self.draft_request("DELETE", parts.path, parts.query)
            else:
                self.answer(404, "text/plain", "not found")

        def do_PUT(self):
            parts = urllib.parse.urlsplit(self.path)
            if not parts.path.startswith(UPLOAD_PREFIX):
                self.answer(404, "text/plain", "not found")
                return
            length = int(self.headers.get("Content-Length") or 0)
            data = self.rfile.read(length)
            result = mail_api.upload(parts.path[len(UPLOAD_PREFIX):], self.headers, data)
            if result == "cut":
                # The range arrived and the connection broke before an answer.
                self.close_connection = True
                return
            self.answer(*result)

        def do_GET(self):
            parts = urllib.parse.urlsplit(self.path)
            if parts.path == "/authorize":
                query = dict(urllib.parse.parse_qsl(parts.query, keep_blank_values=True))
                with provider.lock:
                    location = provider.authorize_redirect(query)
                self.answer(302, "text/plain", "redirecting", [("Location", location)])
            elif parts.path.startswith(UPLOAD_PREFIX):
                self.answer(*mail_api.upload_status(parts.path[len(UPLOAD_PREFIX):]))
            elif parts.path == "/test/stats":
                with provider.lock:
                    stats = json.dumps(provider.stats())
                self.answer(200, "application/json", stats)
            else:
                self.answer(404, "text/plain", "not found")

    return Handler


class TlsServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, handler, context):
        self.context = context
        super().__init__(address, handler)

    # The handshake runs in the request's own thread, so a client that
    # refuses the certificate (the tests' wrong-host cases) stalls nobody.
    def finish_request(self, request, client_address):
        try:
            request.settimeout(30)
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            super().finish_request(tls, client_address)
        finally:
            try:
                tls.close()
            except OSError:
                pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("statedir")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--client-id", default="vlmail-test")
    parser.add_argument("--client-secret", default=None)
    parser.add_argument("--refresh-token", action="append")
    parser.add_argument("--expires-in", type=int, default=3600)
    parser.add_argument("--rotate", action="store_true")
    parser.add_argument("--fail", default="")
    parser.add_argument("--fail-count", type=int, default=-1)
    parser.add_argument("--delay-ms", type=int, default=0)
    parser.add_argument("--device-script", default="")
    parser.add_argument("--device-interval", type=int, default=5)
    parser.add_argument("--device-expires-in", type=int, default=900)
    parser.add_argument("--authorize", default="consent",
                        choices=["consent", "forged_state", "access_denied"])
    parser.add_argument("--api-script", default="")
    parser.add_argument("--upload-script", default="")
    parser.add_argument("--tls12-ciphers", default="")
    parser.add_argument("--answer-bytes", type=int, default=0)
    parser.add_argument("--answer-without-length", action="store_true")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    if args.tls12_ciphers:
        context.maximum_version = ssl.TLSVersion.TLSv1_2
        context.set_ciphers(args.tls12_ciphers)
    provider = Provider(args.statedir, args)
    server = TlsServer(("127.0.0.1", 0), make_handler(provider), context)
    provider.port = server.server_address[1]

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    def watch_stdin():
        try:
            while os.read(sys.stdin.fileno(), 4096):
                pass
        except OSError:
            pass
        stop()

    # Only a pipe is watched: a launcher that dies closes it.
    if stat.S_ISFIFO(os.fstat(sys.stdin.fileno()).st_mode):
        threading.Thread(target=watch_stdin, daemon=True).start()

    print(server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()
    server.server_close()


if __name__ == "__main__":
    main()
