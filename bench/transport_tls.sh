#!/usr/bin/env bash
# Times the transport over TLS against curl on this machine, on loopback.
# One TLS front for all (socat OPENSSL-LISTEN with a test certificate made
# here, in front of Postfix's smtp-sink), one 100 MB file of random bytes:
#   smtp_send --tls --ca CA (TWireSMTP, the file attached base64)
#   curl smtps://... --cacert CA -F '=@FILE;encoder=base64' (curl encoding it)
#   curl smtps://... --cacert CA --upload-file MSG, MSG the same file already
#     encoded into a finished message (the TLS wire's limit here).
# Runs alternate between the three (RUNS rounds, best wall time kept); peak
# memory and CPU seconds from /usr/bin/time.
# Usage: bench/transport_tls.sh [BUILD_DIR]   (default: build; RUNS=3, MB=100)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
build=${1:-build}
runs=${RUNS:-3}
mb=${MB:-100}

bench_require /usr/sbin/smtp-sink:postfix /usr/bin/time:time curl socat openssl

bench_build "$build" smtp_send
bin=$build/bin

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  # Each server runs in a process group of its own (socat forks one child
  # per connection): the whole group goes.
  for pid in "${pids[@]}"; do
    { kill -- -"$pid"; wait "$pid"; } 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

tests/interop/test-ca.sh "$work/tls"
ca=$work/tls/ca.pem

read -r sink_port tls_port < <(/usr/bin/python3 -c '
import socket
held = [socket.socket() for _ in range(2)]
for s in held: s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in held))')
wait_port() {
  for _ in $(seq 50); do
    (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on 127.0.0.1:$1" >&2
  exit 1
}
sink_user=()
[[ $(id -u) -eq 0 ]] && sink_user=(-u nobody)
setsid /usr/sbin/smtp-sink "${sink_user[@]}" 127.0.0.1:"$sink_port" 64 &
pids+=($!)
wait_port "$sink_port"
setsid socat OPENSSL-LISTEN:"$tls_port",bind=127.0.0.1,reuseaddr,fork,verify=0,cert="$work/tls/server.pem",key="$work/tls/server.key" \
  TCP:127.0.0.1:"$sink_port" 2>"$work/socat.log" &
pids+=($!)
wait_port "$tls_port"

file=$work/f.bin
head -c $((mb * 1048576)) /dev/urandom >"$file"
# The same bytes as a finished message: headers, base64 lines, CR LF.
{ printf 'From: a@example.com\r\nTo: b@example.com\r\nSubject: x\r\n\r\n'
  base64 -w 60 "$file" | sed 's/$/\r/'; } >"$work/pre.eml"

from=(--mail-from a@example.com --mail-rcpt b@example.com)
names=(ours cenc cup)
declare -A cmd secs cpu kb
cmd[ours]="$bin/smtp_send --tls --ca $ca 127.0.0.1 $tls_port $file"
cmd[cenc]="curl -sS smtps://127.0.0.1:$tls_port --cacert $ca ${from[*]} -F =@$file;encoder=base64"
cmd[cup]="curl -sS smtps://127.0.0.1:$tls_port --cacert $ca ${from[*]} --upload-file $work/pre.eml"

for _ in $(seq "$runs"); do
  for n in "${names[@]}"; do
    # The words of each command hold no spaces: split on them.
    read -r -a argv <<<"${cmd[$n]}"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "${argv[@]}" >/dev/null 2>"$work/err" || {
      echo "failed: ${cmd[$n]}" >&2; cat "$work/err" >&2; exit 1; }
    read -r e u s m <"$work/time"
    c=$(awk "BEGIN{print $u + $s}")
    if [[ -z ${secs[$n]:-} ]] || awk "BEGIN{exit !($e < ${secs[$n]})}"; then secs[$n]=$e; fi
    if [[ -z ${cpu[$n]:-} ]] || awk "BEGIN{exit !($c < ${cpu[$n]})}"; then cpu[$n]=$c; fi
    ((m > ${kb[$n]:-0})) && kb[$n]=$m
  done
done

declare -A label=([ours]="smtp_send --tls" [cenc]="curl smtps -F encoder=base64" [cup]="curl smtps --upload-file (pre-enc.)")
echo "TLS front: socat OPENSSL-LISTEN -> smtp-sink, 127.0.0.1; ${mb} MB attachment; best of $runs"
printf '%-34s %8s %8s %9s\n' command seconds cpu_s peak_MB
for n in "${names[@]}"; do
  printf '%-34s %8s %8s %9.1f\n' "${label[$n]}" "${secs[$n]}" "${cpu[$n]}" "$(awk "BEGIN{print ${kb[$n]}/1024}")"
done
echo "ratio smtp_send / curl encoding:    $(ratio "${secs[ours]}" "${secs[cenc]}")  (goal <= 1)"
echo "ratio smtp_send / curl pre-encoded: $(ratio "${secs[ours]}" "${secs[cup]}")  (goal <= 1.3)"
echo "smtp_send peak memory:              $(awk "BEGIN{printf \"%.1f\", ${kb[ours]}/1024}") MB  (goal < 30)"
