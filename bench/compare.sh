#!/usr/bin/env bash
# Whole-process CPU time of rendering the same 60-second stereo 44.1 kHz float file through
# orvhost (default program, and Efficiency/Cpu 0: all 128 taps) and through two peers,
# zita-reverb (LADSPA, through applyplugin) and sox's reverb. Commands alternate; each figure is
# the median of RUNS runs (default 5).
#   bench/compare.sh [RUNS]
# SONAVILLA_BUILD names another native build tree than build/native.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$root/bench/setup-peers.sh"

build=${SONAVILLA_BUILD:-$root/build/native}
orvhost=$build/orvhost
lib=$build/libsonavilla.so
if [ ! -x "$orvhost" ] || [ ! -f "$lib" ]; then
  "$root/sonavilla.sh" build
fi

# The material: the demo's synthesized phrase (drums, clap, plucks) repeated to 60 s, as float.
"$orvhost" demo "$lib" --out "$work/demo" >/dev/null
sox "$work/demo/phrase-dry.wav" -e floating-point -b 32 "$work/in.wav" repeat 14 trim 0 60

zita=/usr/lib/ladspa/zita-reverbs.so
declare -A command
# --tail 0: the output is as long as the input, as the peers' are.
command[ours-default]="$orvhost render $lib $work/in.wav $work/out-a.wav --quiet --tail 0"
command[ours-full]="$orvhost render $lib $work/in.wav $work/out-b.wav --quiet --tail 0 --set Efficiency/Cpu=0"
command[zita-reverb]="applyplugin $work/in.wav $work/out-c.wav $zita zita-reverb 0.06 223 2.75 2.75 6000 159 0 2514 0 0.5"
command[sox-reverb]="sox $work/in.wav $work/out-d.wav reverb"
order=(ours-default zita-reverb ours-full sox-reverb)

# bash's own timer reports the child's user and system time to the millisecond
# (GNU time rounds to ten). Every command runs on the same processor, the last
# one, so that none is favoured by where the scheduler puts it.
cpu=$(($(nproc) - 1))
cpu_seconds() { # command...
  local TIMEFORMAT='%3U %3S' t
  t=$( { time taskset -c "$cpu" "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{printf "%.3f\n", $1 + $2}' <<<"$t"
}

declare -A samples
for ((r = 0; r < runs; r++)); do
  for name in "${order[@]}"; do
    # shellcheck disable=SC2086
    samples[$name]+="$(cpu_seconds ${command[$name]}) "
  done
done

median() { tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

declare -A med
printf 'whole-process CPU seconds, 60 s stereo 44.1 kHz float, median of %d runs\n' "$runs"
for name in "${order[@]}"; do
  med[$name]=$(median "${samples[$name]}")
  printf '  %-14s %6.3f s   (runs: %s)\n' "$name" "${med[$name]}" "${samples[$name]% }"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
printf 'ratios\n'
printf '  ours-default / zita-reverb  %s\n' "$(ratio "${med[ours-default]}" "${med[zita-reverb]}")"
printf '  ours-full    / zita-reverb  %s\n' "$(ratio "${med[ours-full]}" "${med[zita-reverb]}")"
printf '  ours-default / sox-reverb   %s\n' "$(ratio "${med[ours-default]}" "${med[sox-reverb]}")"
printf '  ours-full    / sox-reverb   %s\n' "$(ratio "${med[ours-full]}" "${med[sox-reverb]}")"
