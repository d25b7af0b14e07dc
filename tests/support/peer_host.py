#!/usr/bin/python3
"""Runs the Linux-side peers of the test programs that run under Wine.

A Windows program cannot start a Linux program or read its output, and the
tests' peers (smtp_server.py, oauth_provider.py, check_mime.py, the openssl
command) are Linux programs. This host runs them on its behalf: a CTest
fixture starts it before the first test program that needs it and stops it
after the last one.

  peer_host.py start DIR   starts the host in the background and returns once
                           it listens; DIR/port then holds its port and a
                           token (one line, "PORT TOKEN", readable by this
                           user only)
  peer_host.py stop DIR    stops the host and every program it still runs

The host listens on 127.0.0.1. Each connection carries one request, a JSON
object on one line with "token" (the port file's) and one of:

  {"run": [ARGS...]}       runs ARGS to its end; the answer is one line
                           {"status": N, "out": HEX, "err": HEX} (the exit
                           status, -1 when a signal ended it; its stdout and
                           stderr as hex)
  {"start": [ARGS...]}     starts ARGS with a pipe on its stdin and answers
                           {"line": TEXT} with the first line of its stdout
                           (a server's port), or {"error": TEXT}. The program
                           runs while the connection stays open: when the
                           client ends it (or dies) the program's stdin is
                           closed, it gets SIGTERM and is reaped, as a test
                           on Linux stops its own child; then the host
                           answers {"stopped": true} and hangs up.

ARGS[0] is a path (PATH is not searched). An argument that is a Windows path
("C:\\users\\...", "Z:/tmp/...") is turned into the Linux path it stands for
through the prefix's drive links ($WINEPREFIX/dosdevices); nothing else of
the arguments is changed. A request that cannot be read is answered
{"error": TEXT}.

The host ends by itself once no connection has been open for IDLE_LIMIT
seconds, so a test run that was cut short leaves nothing behind for long.
"""

import json
import os
import re
import secrets
import signal
import socket
import socketserver
import subprocess
import sys
import threading
import time

IDLE_LIMIT = 1800
FIRST_LINE_LIMIT = 30
DRIVE_PATH = re.compile(r"^([A-Za-z]):[\\/]")


def linux_path(argument, prefix):
    match = DRIVE_PATH.match(argument)
    if not match or not prefix:
        return argument
    drive = os.path.realpath(os.path.join(prefix, "dosdevices", match.group(1).lower() + ":"))
    rest = argument[3:].replace("\\", "/")
    return os.path.join(drive, rest) if rest else drive


class Host(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.prefix = os.environ.get("WINEPREFIX", "")
        self.token = secrets.token_hex(16)
        self.lock = threading.Lock()
        self.children = set()
        self.open_connections = 0
        self.last_seen = time.monotonic()

    def adopt(self, child):
        with self.lock:
            self.children.add(child)

    def release(self, child):
        with self.lock:
            self.children.discard(child)

    def enter(self):
        with self.lock:
            self.open_connections += 1

    def leave(self):
        with self.lock:
            self.open_connections -= 1
            self.last_seen = time.monotonic()

    def idle(self):
        with self.lock:
            return self.open_connections == 0 and time.monotonic() - self.last_seen > IDLE_LIMIT

    def stop_children(self):
        with self.lock:
            children = list(self.children)
        for child in children:
            stop(child)


def stop(child):
    try:
        if child.stdin:
            child.stdin.close()
    except OSError:
        pass
    if child.poll() is None:
        child.terminate()
        try:
            child.wait(10)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()


def answer(wfile, value):
    wfile.write((json.dumps(value) + "\n").encode())
    wfile.flush()


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        host = self.server
        host.enter()
        try:
            self.serve(host)
        except (OSError, ValueError) as e:
            try:
                answer(self.wfile, {"error": str(e)})
            except OSError:
                pass
        finally:
            host.leave()

    def serve(self, host):
        request = json.loads(self.rfile.readline().decode())
        if not secrets.compare_digest(str(request.get("token", "")), host.token):
            answer(self.wfile, {"error": "wrong token"})
        elif "run" in request:
            args = [linux_path(a, host.prefix) for a in request["run"]]
            done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True)
            answer(self.wfile, {"status": done.returncode if done.returncode >= 0 else -1,
                                "out": done.stdout.hex(), "err": done.stderr.hex()})
        elif "start" in request:
            self.start([linux_path(a, host.prefix) for a in request["start"]], host)
        else:
            answer(self.wfile, {"error": "neither run nor start"})

    def start(self, args, host):
        child = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        host.adopt(child)
        try:
            line = first_line(child.stdout)
            if line is None:
                answer(self.wfile, {"error": "%s wrote no line within %d s" % (args[0], FIRST_LINE_LIMIT)})
                return
            answer(self.wfile, {"line": line})
            # The program lives as long as the client's connection.
            while self.rfile.read1(4096):
                pass
        finally:
            stop(child)
            host.release(child)
        try:
            answer(self.wfile, {"stopped": True})
        except OSError:
            pass


def first_line(stream):
    found = []
    reader = threading.Thread(target=lambda: found.append(stream.readline()), daemon=True)
    reader.start()
    reader.join(FIRST_LINE_LIMIT)
    if not found or not found[0]:
        return None
    # The rest of its output is not wanted, but must not fill the pipe.
    threading.Thread(target=lambda: [None for _ in iter(lambda: stream.read(65536), b"")], daemon=True).start()
    return found[0].decode(errors="replace").rstrip("\r\n")


def serve(state_dir):
    host = Host()
    stopping = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    threading.Thread(target=host.serve_forever, daemon=True).start()
    port_file = os.path.join(state_dir, "port")
    with open(os.open(port_file + ".new", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as out:
        out.write("%d %s\n" % (host.server_address[1], host.token))
    os.replace(port_file + ".new", port_file)
    while not stopping.wait(5):
        if host.idle():
            break
    host.shutdown()
    host.stop_children()
    for name in ("port", "pid"):
        try:
            os.unlink(os.path.join(state_dir, name))
        except FileNotFoundError:
            pass


def start(state_dir):
    os.makedirs(state_dir, exist_ok=True)
    stop_host(state_dir)
    port_file = os.path.join(state_dir, "port")
    with open(os.path.join(state_dir, "host.log"), "ab") as log:
        host = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", state_dir],
                                stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    with open(os.path.join(state_dir, "pid"), "w") as out:
        out.write("%d\n" % host.pid)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if os.path.exists(port_file):
            with open(port_file) as f:
                print("peer host on port " + f.read().split()[0])
            return 0
        if host.poll() is not None:
            break
        time.sleep(0.05)
    print("the peer host did not start; see " + os.path.join(state_dir, "host.log"), file=sys.stderr)
    return 1


def stop_host(state_dir):
    try:
        with open(os.path.join(state_dir, "pid")) as f:
            pid = int(f.read())
    except (FileNotFoundError, ValueError):
        return 0
    try:
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            os.kill(pid, 0)
            time.sleep(0.05)
    except ProcessLookupError:
        pass
    for name in ("port", "pid"):
        try:
            os.unlink(os.path.join(state_dir, name))
        except FileNotFoundError:
            pass
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop", "serve"):
        print("usage: peer_host.py start|stop DIR", file=sys.stderr)
        return 64
    state_dir = os.path.abspath(sys.argv[2])
    if sys.argv[1] == "serve":
        serve(state_dir)
        return 0
    return start(state_dir) if sys.argv[1] == "start" else stop_host(state_dir)


if __name__ == "__main__":
    sys.exit(main())
