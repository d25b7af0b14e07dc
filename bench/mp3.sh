#!/usr/bin/env bash
# Times the MP3 path against its peers on this machine:
#   mp3_encode (a TMP3Encode job through libvantenc.so) vs lame -b 48 -m m on
#   the same 10-minute 32 kHz mono WAV; wave_convert (CtWave::Convert) vs
#   sox IN -r 32000 OUT on a one-hour 8 kHz mono recording and on a 10-minute
#   44.1 kHz stereo file. Best of RUNS alternating runs each: wall and CPU
#   seconds, peak memory from /usr/bin/time.
# Usage: bench/mp3.sh [BUILD_DIR]   (default: build; RUNS=3)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
build=${1:-build}
runs=${RUNS:-3}

bench_require lame sox /usr/bin/time:time

bench_build "$build" mp3_encode wave_convert vantenc
bin=$build/bin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each pair of commands runs RUNS times, alternating, so that both see the
# same load. A figure is the best of the runs: wall seconds, CPU seconds
# (user + system; steadier on a shared machine) and the peak memory in KB.
measure() { # OUT_VAR command...
  local var=$1 e u s m; shift
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  read -r e u s m <"$work/time"
  local cpu; cpu=$(awk "BEGIN{print $u + $s}")
  local -n acc=$var
  if [[ -z ${acc[0]:-} ]]; then acc=("$e" "$cpu" "$m"); return; fi
  awk "BEGIN{exit !($e < ${acc[0]})}" && acc[0]=$e
  awk "BEGIN{exit !($cpu < ${acc[1]})}" && acc[1]=$cpu
  ((m > acc[2])) && acc[2]=$m
  return 0
}
row() { # LABEL FIGURES...
  local -n f=$2
  printf '%-44s %8s %8s %9.1f\n' "$1" "${f[0]}" "${f[1]}" "$(awk "BEGIN{print ${f[2]}/1024}")"
}
compare() { # OURS_LABEL PEER_LABEL GOAL -- ours... -- peer...
  local ours_label=$1 peer_label=$2 goal=$3; shift 4
  local ours_cmd=() peer_cmd=()
  while [[ $1 != -- ]]; do ours_cmd+=("$1"); shift; done; shift
  peer_cmd=("$@")
  local ours=() peer=()
  for _ in $(seq "$runs"); do
    measure ours "${ours_cmd[@]}"
    measure peer "${peer_cmd[@]}"
  done
  row "$ours_label" ours
  row "$peer_label" peer
  echo "  ratio: wall $(ratio "${ours[0]}" "${peer[0]}"), CPU $(ratio "${ours[1]}" "${peer[1]}")  (goal <= $goal)"
}

# Test signals: a tone sweep under pink noise, like speech-band material.
signal() { # RATE CHANNELS SECONDS OUT
  sox -n -r "$1" -c "$2" -b 16 "$4" synth "$3" sine 200-3000 synth pinknoise mix vol 0.5
}
signal 32000 1 600 "$work/speech32k.wav"
signal 8000 1 3600 "$work/rec8k.wav"
signal 44100 2 600 "$work/music44k.wav"

printf '%-44s %8s %8s %9s\n' command wall_s cpu_s peak_MB

compare "mp3_encode 10 min 32 kHz mono, 48 kbit/s" "lame -b 48 -m m (same file)" 1.05 \
  -- "$bin/mp3_encode" "$work/speech32k.wav" "$work/ours.mp3" 48 \
  -- lame -S -b 48 -m m "$work/speech32k.wav" "$work/lame.mp3"
compare "wave_convert 1 h 8 kHz mono" "sox IN -r 32000 OUT (same file)" 1 \
  -- "$bin/wave_convert" "$work/rec8k.wav" "$work/ours8.wav" \
  -- sox "$work/rec8k.wav" -r 32000 "$work/sox8.wav"
compare "wave_convert 10 min 44.1 kHz stereo" "sox IN -r 32000 OUT (same file)" 1 \
  -- "$bin/wave_convert" "$work/music44k.wav" "$work/ours44.wav" \
  -- sox "$work/music44k.wav" -r 32000 "$work/sox44.wav"
