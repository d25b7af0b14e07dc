#!/usr/bin/python3
"""A bare TLS server on loopback for the tests' handshakes.

tls_server.py LOG --cert FILE --key FILE [--tls12-ciphers LIST]

Binds 127.0.0.1 on a free port and prints the port on stdout (one line) once
it accepts connections. Each connection gets a server handshake with the
certificate chain and key; after a good one it sends "220 ready\\r\\n" and
reads until the client hangs up. What became of each handshake is appended
to LOG as a line: "ok TLSv1.3" or "failed <the ssl module's reason>".
--tls12-ciphers: TLS 1.2 at most, with only these suites (an OpenSSL cipher
list). Unlike the asyncio servers it sends its alert before it hangs up, as
mail servers do. Stops on SIGTERM or when stdin is closed.
"""

import argparse
import os
import signal
import socket
import ssl
import sys
import threading


def log(path, line):
    with open(path, "a") as out:
        out.write(line + "\n")


def serve(connection, context, log_path):
    connection.settimeout(60)
    try:
        with context.wrap_socket(connection, server_side=True) as tls:
            log(log_path, "ok " + tls.version())
            tls.sendall(b"220 ready\r\n")
            while tls.recv(4096):
                pass
    except (ssl.SSLError, OSError) as e:
        log(log_path, "failed " + str(e))
    finally:
        connection.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--tls12-ciphers", default="")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    if args.tls12_ciphers:
        context.maximum_version = ssl.TLSVersion.TLSv1_2
        context.set_ciphers(args.tls12_ciphers)

    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    threading.Thread(target=lambda: (sys.stdin.buffer.read(), os._exit(0)), daemon=True).start()
    print(listener.getsockname()[1], flush=True)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, context, args.log), daemon=True).start()


if __name__ == "__main__":
    main()
