#!/usr/bin/env bash
# Start-up of the two test tools under Xvfb: time from launch to the window
# being mapped, and resident memory once it shows. With a folder as third
# argument it also takes a picture of each window after one connection and
# one reading on the simulated scale (TesteGravex.png, TesteGravexPorta.png).
# Usage: bench/testtools/inicio.sh [bin dir] [runs] [picture folder]
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/../.." && pwd)
BIN=${1:-$RAIZ/build/bin}
VEZES=${2:-7}
FOTOS=${3:-}

tmp=$(mktemp -d)
XPID=""
trap '[ -n "$XPID" ] && kill $XPID 2>/dev/null; rm -rf "$tmp"' EXIT
printf 'COM%d=sim\n' 1 2 3 4 5 6 7 8 > "$tmp/Gravex.conf"
export GRAVEX_CONF=$tmp/Gravex.conf
tela=:$(( 92 + RANDOM % 100 ))
Xvfb "$tela" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
XPID=$!
export DISPLAY=$tela
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

mediana() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# The window's id once program $1 has mapped it, polled finely (xdotool's
# --sync waits in half-second steps); gives up when the program ends or
# after a minute.
espera_janela() {
  local pid=$1 janela="" limite=$(( $(date +%s) + 60 ))
  until [ -n "$janela" ]; do
    if ! kill -0 "$pid" 2>/dev/null || [ "$(date +%s)" -gt "$limite" ]; then
      echo "the program ($pid) showed no window: $(cat "$tmp/erros.txt")" >&2
      exit 1
    fi
    janela=$(xdotool search --onlyvisible --name "^Teste Gravex$" 2>/dev/null | head -1 || true)
  done
  echo "$janela"
}

mede() {
  local programa=$1 tempos=() memorias=()
  for _ in $(seq "$VEZES"); do
    local inicio fim pid
    inicio=$(date +%s%N)
    "$BIN/$programa" >/dev/null 2>"$tmp/erros.txt" &
    pid=$!
    espera_janela $pid >/dev/null
    fim=$(date +%s%N)
    tempos+=($(( (fim - inicio) / 1000000 )))
    sleep 0.5
    memorias+=($(awk '/VmRSS/ {print $2}' /proc/$pid/status))
    kill $pid; wait $pid 2>/dev/null || true
  done
  echo "$programa: launch to window shown, median of $VEZES: $(mediana "${tempos[@]}") ms (runs: ${tempos[*]})"
  echo "$programa: resident memory with the window shown, median: $(( $(mediana "${memorias[@]}") / 1024 )) MiB (kB: ${memorias[*]})"
}

# Clicks at x,y inside the window, and presses Enter on the message box that
# follows when asked to.
clica() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.4; }
fecha_mensagem() { xdotool key Return; sleep 0.4; }
# Replaces the text of the field at x,y.
digita() { clica "$1" "$2" "$3"; xdotool key ctrl+a BackSpace type --delay 5 "$4"; xdotool key Home; }

foto() {
  local programa=$1 conectar=$2 arquivo=$3 lerpeso=$4
  "$BIN/$programa" >/dev/null 2>"$tmp/erros.txt" &
  local pid=$! janela
  janela=$(espera_janela $pid)
  sleep 0.5
  clica "$janela" ${conectar/,/ }
  fecha_mensagem
  digita "$janela" ${arquivo/,/ } "$tmp/PesoLido.txt"
  clica "$janela" ${lerpeso/,/ }
  sleep 0.3
  import -window "$janela" "$FOTOS/$programa.png"
  kill $pid; wait $pid 2>/dev/null || true
  echo "$programa: picture in $FOTOS/$programa.png; the file held: $(od -c "$tmp/PesoLido.txt" | head -2 | tr -s ' ' | tr '\n' ' ')"
}

mede TesteGravex
mede TesteGravexPorta
if [ -n "$FOTOS" ]; then
  mkdir -p "$FOTOS"
  # Centres of "Conectar", the file name field and "Ler Peso" in each window.
  foto TesteGravex 107,168 217,77 313,168
  foto TesteGravexPorta 205,68 252,117 432,124
fi
