#!/usr/bin/env bash
# Takes the README's pictures of GravexMerak under Xvfb: a Local reading of a
# negative six-digit weight from an emulated command-protocol scale on COM1
# (the display shows it whole), then a Remote reading of the simulated scale
# from gravex-service.
# Usage: docs/capturas.sh [bin dir]   (default build/bin)
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
BIN=${1:-$RAIZ/build/bin}
tmp=$(mktemp -d)
trap 'kill ${APP:-} ${SVC:-} ${EMU:-} ${XPID:-} 2>/dev/null; rm -rf "$tmp"' EXIT

"$BIN/gravex-scale-emulator" --protocol command --weight "123456.789 kg" --state negative > "$tmp/pty" & EMU=$!
for _ in $(seq 50); do [ -s "$tmp/pty" ] && break; sleep 0.1; done
printf 'COM1=%s 9600 8N1 protocol=command\n' "$(head -1 "$tmp/pty")" > "$tmp/Gravex.conf"
printf 'COM%d=sim\n' 2 3 4 5 6 7 8 >> "$tmp/Gravex.conf"
export GRAVEX_CONF=$tmp/Gravex.conf XDG_CONFIG_HOME=$tmp/config HOME=$tmp
Xvfb :93 -screen 0 1024x600x24 -nolisten tcp >/dev/null 2>&1 & XPID=$!
export DISPLAY=:93
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$BIN/gravex-service" --listen 127.0.0.1:0 --state "$tmp/estado" > "$tmp/url" 2>/dev/null & SVC=$!
for _ in $(seq 50); do [ -s "$tmp/url" ] && break; sleep 0.1; done
URL=$(head -1 "$tmp/url")
"$BIN/gravex" config set --url "$URL" --port COM3 --model 4 --mode 1 >/dev/null

"$BIN/GravexMerak" >/dev/null 2>&1 & APP=$!
janela=""
until [ -n "$janela" ]; do janela=$(xdotool search --onlyvisible --name "GravexMerak 1.40" 2>/dev/null | head -1 || true); done
sleep 0.5
xdotool windowfocus --sync "$janela"      # no window manager: give it the keyboard
eval "$(xdotool getwindowgeometry --shell "$janela")"
captura() { sleep 0.5; import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$RAIZ/docs/$1"; }
ler_peso() { xdotool mousemove --window "$janela" 320 163 click 1; }

ler_peso                                   # Local: the first rows of every list
captura GravexMerak.png
xdotool key --window "$janela" Tab Down Tab  # from the button to the connection list, "Remota", the URL field
xdotool type --window "$janela" "$URL"
xdotool key --window "$janela" Tab         # leaving the field connects
sleep 0.5
ler_peso
captura GravexMerak-Remota.png
echo "docs/GravexMerak.png and docs/GravexMerak-Remota.png taken (service at $URL)"
