#!/usr/bin/env bash
# Makes the sample installation report, docs/exemplo-relatorio.json and .pdf:
# a verification run of an emulated class III scale (Max 15 kg, e 5 g) that
# reads 10 g heavy at 15 kg as found and is right as left, answered at
# gravex verify's terminal as a technician would; then gravex report, in
# Portuguese.
# Usage: docs/exemplo-relatorio.sh [bin dir]   (default build/bin)
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
BIN=${1:-$RAIZ/build/bin}
tmp=$(mktemp -d)
trap 'kill ${EMU:-} 2>/dev/null; rm -rf "$tmp"' EXIT
export GRAVEX_CONF=$tmp/Gravex.conf XDG_CONFIG_HOME=$tmp/config HOME=$tmp

# The scale: its load from $tmp/carga, off by `erro` at 15 kg.
balanca() {
  [ -n "${EMU:-}" ] && kill "$EMU" && wait "$EMU" 2>/dev/null || true
  : > "$tmp/pty"
  "$BIN/gravex-scale-emulator" --protocol command --control "$tmp/carga" --error-at "15=$1" > "$tmp/pty" & EMU=$!
  for _ in $(seq 50); do [ -s "$tmp/pty" ] && break; sleep 0.1; done
  printf 'COM1=%s 9600 8N1 timeout=1000 protocol=command\n' "$(head -1 "$tmp/pty")" > "$GRAVEX_CONF"
}
echo 0 > "$tmp/carga"
balanca 0.010

coproc VERIFICA {
  "$BIN/gravex" verify COM1 --class III --e 0.005 --max 15 --min 0.1 --site "Açougue Central, Rua das Flores 12" \
    --technician "Ana Souza" --name "Balcão 1" --place "Caixa 2" --make ACME --model B15 --serial SN-4242 \
    --output "$tmp/exemplo-relatorio.json" 2>&1
}
verifica=$VERIFICA_PID
trecho=""
while IFS= read -r -d ':' -u "${VERIFICA[0]}" pedaco; do
  trecho+="$pedaco:"
  case $trecho in
    *"as-found run:")
      balanca 0  # the technician's adjustment
      echo >&"${VERIFICA[1]}"
      trecho="" ;;
    *"then press Enter:")
      if [[ $trecho =~ place\ ([0-9.]+)\ kg ]]; then echo "${BASH_REMATCH[1]}" > "$tmp/carga"; else echo 0 > "$tmp/carga"; fi
      echo >&"${VERIFICA[1]}"
      trecho="" ;;
  esac
done
wait "$verifica" || true

# Fixed names and times, so that the sample changes only when the program does.
sed -i -E 's/"(date|time)": "[0-9T:-]+Z"/"\1": "2026-12-18T09:30:00Z"/; s#"mapping": "COM1=[^ ]*#"mapping": "COM1=/dev/ttyUSB0#' \
  "$tmp/exemplo-relatorio.json"
cp "$tmp/exemplo-relatorio.json" "$RAIZ/docs/exemplo-relatorio.json"
LANGUAGE=pt_BR LC_ALL=C.UTF-8 "$BIN/gravex" report "$RAIZ/docs/exemplo-relatorio.json"
