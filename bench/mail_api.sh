#!/usr/bin/env bash
# Times the mail API delivery against curl on this machine, on loopback.
# One HTTPS sink for all (Python's ThreadingHTTPServer behind a test
# certificate made here): it takes Graph's sendMail, its drafts, attachments,
# upload sessions (ranges PUT to /upload/s1) and send, and Gmail's media
# upload, reads and counts each body in 1 MiB pieces, and answers as the API
# does (Graph 202 for a send, 201 with an id, an upload URL or the last
# range, 200 with nextExpectedRanges; Gmail 200 {"id":"x"}). For each case:
#   api_send (TMailApiSubmission: the MIME message written on a thread of
#     its own into the request as it goes; base64 of it for Graph; a Graph
#     message too large for one request as a draft from a spool file, its
#     attachment read from its file)
#   curl --data-binary of the bare attachment (the same size of file, no MIME)
#   curl making the very requests api_send makes, one process, one
#     connection (--next), their bodies written by api_send --write-requests:
#     the wire's limit here.
#   api_send --write-message: the MIME message written alone into a file,
#     no request (what writing it costs, on the writer's thread).
#   curl --data-binary of one byte: curl's own start, TLS handshake and
#     answer, for reading the rows above (not a ratio).
# Gmail with a 20 MiB attachment; Graph with 2 MiB (a draft and one POST of
# the attachment: the message is past the 2,250,000 bytes of one sendMail)
# and with 20 MiB (a draft and an upload session). Runs alternate between the five (RUNS
# rounds, the median wall and CPU time kept); CPU seconds (user + system of
# the client alone) and peak memory from /usr/bin/time.
# Usage: bench/mail_api.sh [BUILD_DIR]   (default: build; RUNS=5)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
build=${1:-build}
runs=${RUNS:-5}

bench_require /usr/bin/time:time curl openssl /usr/bin/python3:python3

bench_build "$build" api_send
bin=$build/bin

work=$(mktemp -d)
sink_pid=
cleanup() {
  if [[ -n $sink_pid ]]; then
    { kill -- -"$sink_pid"; wait "$sink_pid"; } 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

tests/interop/test-ca.sh "$work/tls"
ca=$work/tls/ca.pem

cat >"$work/sink.py" <<'EOF'
# HTTPS sink: sink.py CERT KEY PORTFILE LOG. Listens on 127.0.0.1 (a port of
# its own choosing, written to PORTFILE once it listens); each request's body
# is read and dropped, and "PATH BYTES" appended to LOG.
import http.server, json, os, re, ssl, sys

cert, key, port_file, log_path = sys.argv[1:5]
CHUNK = 1 << 20

class Sink(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # answers "Expect: 100-continue" at once

    def do_POST(self):
        self.take()

    def do_PUT(self):
        self.take()

    def take(self):
        length = self.headers.get("Content-Length")
        if length is None:
            self.answer(411, b"")
            return
        left = int(length)
        got = 0
        while left:
            piece = self.rfile.read(min(left, CHUNK))
            if not piece:
                break
            got += len(piece)
            left -= len(piece)
        with open(log_path, "a") as log:
            log.write(f"{self.path} {got}\n")
        path = self.path
        port = self.server.server_address[1]
        if path.endswith("/sendMail") or path.endswith("/send"):
            self.answer(202, b"")
        elif path.startswith("/upload/gmail/v1/users/me/messages/send"):
            self.answer(200, b'{"id":"x"}', "application/json")
        elif path.endswith("/createUploadSession"):
            self.answer(201, json.dumps({"uploadUrl": f"https://127.0.0.1:{port}/upload/s1",
                                         "nextExpectedRanges": ["0-"]}).encode(), "application/json")
        elif path.endswith("/messages") or path.endswith("/attachments"):
            self.answer(201, b'{"id":"d1"}', "application/json")
        elif path == "/upload/s1":
            last, total = map(int, re.fullmatch(r"bytes \d+-(\d+)/(\d+)", self.headers["Content-Range"]).groups())
            if last + 1 == total:
                self.answer(201, b"")
            else:
                self.answer(200, json.dumps({"nextExpectedRanges": [f"{last + 1}-"]}).encode(), "application/json")
        else:
            self.answer(404, b"")

    def answer(self, status, body, content_type=None):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Sink)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".new", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".new", port_file)
server.serve_forever()
EOF
: >"$work/sink.log"
setsid /usr/bin/python3 "$work/sink.py" "$work/tls/server.pem" "$work/tls/server.key" "$work/port" "$work/sink.log" \
  2>"$work/sink.err" &
sink_pid=$!
for _ in $(seq 50); do
  [[ -s $work/port ]] && break
  sleep 0.1
done
[[ -s $work/port ]] || { echo "the sink did not start" >&2; cat "$work/sink.err" >&2; exit 1; }
port=$(<"$work/port")
base=https://127.0.0.1:$port

median() { printf '%s\n' "$@" | sort -g | sed -n "$(((${#@} + 1) / 2))p"; }
mib() { awk "BEGIN{printf \"%.1f\", $1 / 1024}"; }

# One run: wall seconds (bash's clock, no fork), CPU seconds, peak KiB, and
# a check that the sink took expect bytes in all over the run's requests
# (unless expect is ""). Sets: run_secs run_cpu run_kb run_got; stdout in
# $work/out.
run() {
  local expect=$1; shift
  local t0 t1 u s before
  before=$(wc -l <"$work/sink.log")
  t0=$EPOCHREALTIME
  /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" >"$work/out" 2>"$work/err" || {
    echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  t1=$EPOCHREALTIME
  run_secs=$(awk "BEGIN{printf \"%.3f\", $t1 - $t0}")
  read -r u s run_kb <"$work/time"
  run_cpu=$(awk "BEGIN{printf \"%.2f\", $u + $s}")
  run_got=$(tail -n +$((before + 1)) "$work/sink.log" | awk '{n += $2} END {print n + 0}')
  [[ -z $expect || $run_got == "$expect" ]] || {
    echo "the sink took $run_got bytes, not $expect: $*" >&2; exit 1; }
}

# The curl command that makes the requests recorded in DIR (api_send
# --write-requests), one after another over one connection.
curl_sequence() { # DIR
  local dir=$1 i=0 method url type bearer header
  seq_args=(curl)
  while read -r method url type bearer header; do
    i=$((i + 1))
    ((i > 1)) && seq_args+=(--next)
    seq_args+=(-sS --fail -o /dev/null --cacert "$ca" -X "$method" --data-binary @"$dir/$i.body")
    [[ $type != - ]] && seq_args+=(-H "Content-Type: $type")
    [[ $bearer == 1 ]] && seq_args+=(-H 'Authorization: Bearer x')
    [[ -n $header ]] && seq_args+=(-H "$header")
    seq_args+=("$url")
  done <"$dir/requests"
}

echo "HTTPS sink: Python ThreadingHTTPServer + ssl on 127.0.0.1; median of $runs runs"
row() { printf '%-9s %-36s %11s %8s %7s %8s %6s\n' "$@"; }
row case command bytes seconds cpu_s peak_MB ratio
names=(ours msg raw pre one)
for case in gmail:20 graph:2 graph:20; do
  api=${case%%:*} mb=${case#*:}
  if [[ $api == gmail ]]; then
    type=message/rfc822 url="$base/upload/gmail/v1/users/me/messages/send?uploadType=media" apibase=$base
  else
    type=text/plain url=$base/v1.0/users/a@example.com/sendMail apibase=$base/v1.0
  fi
  att=$work/$api$mb.bin
  head -c $((mb * 1048576)) /dev/urandom >"$att"
  "$bin/api_send" --write-message "$work/$api$mb.eml" "$att"
  reqs=$work/$api$mb.requests
  mkdir "$reqs"
  "$bin/api_send" --api "$api" --write-requests "$reqs" "$apibase" "$att" >/dev/null
  curl_sequence "$reqs"
  body_total=$(cat "$reqs"/*.body | wc -c)
  curl_args=(-sS --fail -o /dev/null --cacert "$ca" -H 'Authorization: Bearer x' -H "Content-Type: $type")
  declare -A label=([ours]="api_send ($mb MiB attached)" [raw]="curl, the bare attachment"
    [msg]="api_send, writing the message only" [pre]="curl, api_send's very requests ($(wc -l <"$reqs/requests"))"
    [one]="curl, one byte (start, handshake)")
  declare -A bytes=([ours]=$body_total [msg]=$(stat -c %s "$work/$api$mb.eml") [raw]=$(stat -c %s "$att")
    [pre]=$body_total [one]=1)
  declare -A secs=() cpu=() kb=()
  own=()
  for _ in $(seq "$runs"); do
    for n in "${names[@]}"; do
      case $n in
        ours) run "" "$bin/api_send" --api "$api" --ca "$ca" "$apibase" "$att"
              # api=... seconds=S body_bytes=N ...: its own clock, and what it sent
              own+=("$(sed -n 's/.* seconds=\([0-9.]*\) .*/\1/p' "$work/out")")
              sent=$(sed -n 's/.* body_bytes=\([0-9]*\) .*/\1/p' "$work/out")
              [[ $run_got == "$sent" ]] || { echo "the sink did not take api_send's $sent bytes" >&2; exit 1; }
              # The recorded requests differ at most in the Date (the day's
              # digits, in base64 for Graph).
              ((sent - bytes[ours] < 12 && bytes[ours] - sent < 12)) || {
                echo "api_send sent $sent bytes; its recorded requests make ${bytes[ours]}" >&2; exit 1; } ;;
        msg) run "" "$bin/api_send" --write-message "$work/again.eml" "$att" ;;
        raw) run "${bytes[raw]}" curl "${curl_args[@]}" --data-binary @"$att" "$url" ;;
        pre) run "${bytes[pre]}" "${seq_args[@]}" ;;
        one) run 1 curl "${curl_args[@]}" --data-binary x "$url" ;;
      esac
      secs[$n]+=" $run_secs"; cpu[$n]+=" $run_cpu"
      ((run_kb > ${kb[$n]:-0})) && kb[$n]=$run_kb
    done
  done
  for n in "${names[@]}"; do
    # The lists hold numbers only: split on spaces.
    read -r -a list <<<"${secs[$n]}"; secs[$n]=$(median "${list[@]}")
    read -r -a list <<<"${cpu[$n]}"; cpu[$n]=$(median "${list[@]}")
    r=
    [[ $n == raw || $n == pre ]] && r=$(ratio "${secs[ours]}" "${secs[$n]}")
    row "$api $mb" "${label[$n]}" "${bytes[$n]}" "${secs[$n]}" "${cpu[$n]}" "$(mib "${kb[$n]}")" "$r"
  done
  m_own=$(median "${own[@]}")
  echo "          api_send's own clock, Connect to accepted (the message written as it goes; a draft first):" \
    "$m_own s, $(awk "BEGIN{printf \"%.1f\", ${bytes[ours]} / 1e6 / $m_own}") MB/s"
done
echo "ratio: api_send's wall seconds / that curl's (whole processes, medians)"
