#!/usr/bin/env bash
# Start-up of a window program under Xvfb: time from launch to its window
# being mapped, and resident memory after one click of a button.
# Usage: bench/tester/inicio.sh [bin dir] [program] [window title] [button x,y in window] [runs]
# Default: GravexMerak, clicking "Ler Peso" for one Local reading.
set -euo pipefail
BIN=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build/bin}
PROGRAMA=${2:-GravexMerak}
TITULO=${3:-GravexMerak 1.40}
BOTAO=${4:-328,163}
VEZES=${5:-5}

tmp=$(mktemp -d)
trap 'kill $XPID 2>/dev/null; rm -rf "$tmp"' EXIT
printf 'COM%d=sim\n' 1 2 3 4 5 6 7 8 > "$tmp/Gravex.conf"
export GRAVEX_CONF=$tmp/Gravex.conf XDG_CONFIG_HOME=$tmp/config HOME=$tmp
Xvfb :91 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
XPID=$!
export DISPLAY=:91
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

tempos=(); memorias=()
for _ in $(seq "$VEZES"); do
  inicio=$(date +%s%N)
  "$BIN/$PROGRAMA" >/dev/null 2>&1 &
  pid=$!
  # xdotool's own --sync waits in half-second steps: poll finer instead.
  janela=""
  until [ -n "$janela" ]; do janela=$(xdotool search --onlyvisible --name "$TITULO" 2>/dev/null | head -1 || true); done
  fim=$(date +%s%N)
  tempos+=($(( (fim - inicio) / 1000000 )))
  xdotool mousemove --window "$janela" "${BOTAO%,*}" "${BOTAO#*,}" click 1
  sleep 0.5
  memorias+=($(awk '/VmRSS/ {print $2}' /proc/$pid/status))
  kill $pid; wait $pid 2>/dev/null || true
done
mediana() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "$PROGRAMA: launch to window shown, median of $VEZES: $(mediana "${tempos[@]}") ms (runs: ${tempos[*]})"
echo "$PROGRAMA: resident memory after one click, median: $(( $(mediana "${memorias[@]}") / 1024 )) MiB (kB: ${memorias[*]})"
