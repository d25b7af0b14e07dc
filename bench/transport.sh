#!/usr/bin/env bash
# Times the transport against its peers on this machine, on loopback:
#   smtp_send (TWireSMTP, file attached base64) vs curl encoding the same file
#   (-F ...;encoder=base64) vs curl uploading an already-encoded message of the
#   same size (the wire's limit here), for 1 MB and 100 MB, into Postfix's
#   smtp-sink; and encode_file (TWireEncoder::EncodeFile to a stream) vs
#   coreutils' base64 -w 60 on 100 MB. Best of RUNS runs each; peak memory
#   from /usr/bin/time.
# Usage: bench/transport.sh [BUILD_DIR]   (default: build; RUNS=3)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
build=${1:-build}
runs=${RUNS:-3}

bench_require /usr/sbin/smtp-sink:postfix /usr/bin/time:time curl

bench_build "$build" smtp_send encode_file
bin=$build/bin

work=$(mktemp -d)
sink_pid=
cleanup() {
  if [[ -n $sink_pid ]]; then
    kill "$sink_pid" 2>/dev/null || true
    wait "$sink_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
sink_user=()
[[ $(id -u) -eq 0 ]] && sink_user=(-u nobody)
/usr/sbin/smtp-sink "${sink_user[@]}" 127.0.0.1:"$port" 64 &
sink_pid=$!
for _ in $(seq 50); do
  (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && break
  sleep 0.1
done

# best SECONDS and peak KB of RUNS runs of a command (stdout discarded)
best() {
  local secs= kb=0 e m
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
      echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
    read -r e m <"$work/time"
    if [[ -z $secs ]] || awk "BEGIN{exit !($e < $secs)}"; then secs=$e; fi
    ((m > kb)) && kb=$m
  done
  echo "$secs $kb"
}

from=(--mail-from a@example.com --mail-rcpt b@example.com)
printf '%-6s %-34s %8s %9s\n' size command seconds peak_MB
for mb in 1 100; do
  file=$work/f$mb.bin
  head -c $((mb * 1048576)) /dev/urandom >"$file"
  # The same bytes as a finished message: headers, base64 lines, CR LF.
  { printf 'From: a@example.com\r\nTo: b@example.com\r\nSubject: x\r\n\r\n'
    base64 -w 60 "$file" | sed 's/$/\r/'; } >"$work/pre$mb.eml"

  read -r ours ours_kb < <(best "$bin/smtp_send" 127.0.0.1 "$port" "$file")
  read -r cenc cenc_kb < <(best curl -sS "smtp://127.0.0.1:$port" "${from[@]}" -F "=@$file;encoder=base64")
  read -r cup cup_kb < <(best curl -sS "smtp://127.0.0.1:$port" "${from[@]}" --upload-file "$work/pre$mb.eml")
  printf '%-6s %-34s %8s %9.1f\n' "${mb}MB" smtp_send "$ours" "$(awk "BEGIN{print $ours_kb/1024}")"
  printf '%-6s %-34s %8s %9.1f\n' "${mb}MB" "curl -F encoder=base64" "$cenc" "$(awk "BEGIN{print $cenc_kb/1024}")"
  printf '%-6s %-34s %8s %9.1f\n' "${mb}MB" "curl --upload-file (pre-encoded)" "$cup" "$(awk "BEGIN{print $cup_kb/1024}")"
  echo "       ratio smtp_send / curl encoding:   $(ratio "$ours" "$cenc")  (goal <= 1)"
  echo "       ratio smtp_send / curl pre-encoded: $(ratio "$ours" "$cup")  (goal <= 1.5)"
done

read -r enc enc_kb < <(best "$bin/encode_file" "$work/f100.bin")
read -r b64 b64_kb < <(best base64 -w 60 "$work/f100.bin")
printf '%-6s %-34s %8s %9.1f\n' 100MB "encode_file (to a stream)" "$enc" "$(awk "BEGIN{print $enc_kb/1024}")"
printf '%-6s %-34s %8s %9.1f\n' 100MB "base64 -w 60" "$b64" "$(awk "BEGIN{print $b64_kb/1024}")"
echo "       ratio encode_file / base64:        $(ratio "$enc" "$b64")  (goal <= 1)"
echo "       smtp_send peak memory, 100 MB:     $(awk "BEGIN{printf \"%.1f\", $ours_kb/1024}") MB  (goal < 30)"
