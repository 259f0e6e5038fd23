#!/usr/bin/env bash
# Figures of gravex-service on the simulated scale:
#  - requests per second for Gravex with 8 connections, beside the static WSDL
#    on the same server in the same run, and their ratio;
#  - resident memory after warm-up and after 100,000 requests.
# Usage: bench_servidor.sh [build dir] [seconds per wrk run]
# Best on a build without sanitizers (./run's build/).
set -euo pipefail
AQUI=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$(cd "$AQUI/.." && pwd)}
SEGUNDOS=${2:-10}
SERVICO="$BUILD/bin/gravex-service"
LUA="$AQUI/gravex.lua"
[ -f "$LUA" ] || LUA="$(dirname "$(readlink -f "$0")")/gravex.lua"
command -v wrk >/dev/null || { echo "wrk is missing (apt-get install wrk)" >&2; exit 1; }

PASTA=$(mktemp -d)
printf 'COM%d=sim\n' 1 2 3 4 5 6 7 8 > "$PASTA/portas.conf"
coproc SRV { GRAVEX_CONF="$PASTA/portas.conf" exec "$SERVICO" --listen 127.0.0.1:0 --state "$PASTA/estado" 2>/dev/null; }
trap 'kill "$SRV_PID" 2>/dev/null; wait "$SRV_PID" 2>/dev/null || true; rm -rf "$PASTA"' EXIT
read -r -t 30 URL <&"${SRV[0]}"
WSDL=${URL/\/soap\//\/wsdl\/}

rss() { awk '/^VmRSS/ {print $2}' "/proc/$SRV_PID/status"; }
# Runs wrk; prints "<requests> <req/s> <failed>".
roda() {
  local saida
  saida=$(wrk -t 2 -c 8 -d "${SEGUNDOS}s" "$@")
  local pedidos porseg falhas
  pedidos=$(awk '/requests in/ {print $1}' <<<"$saida")
  porseg=$(awk '/^Requests\/sec/ {print $2}' <<<"$saida")
  falhas=$(awk '/Non-2xx/ {n+=$NF} /Socket errors/ {n+=1} END {print n+0}' <<<"$saida")
  echo "$pedidos $porseg $falhas"
}

echo "gravex-service at $URL ($SEGUNDOS s per wrk run, 8 connections, 2 wrk threads)"
wrk -t 1 -c 2 -d 1s -s "$LUA" "$URL" >/dev/null   # warm-up
RSS_AQUECIDO=$(rss)
read -r G_PED G_RPS G_FALHAS < <(roda -s "$LUA" "$URL")
read -r W_PED W_RPS W_FALHAS < <(roda "$WSDL")
printf 'Gravex (simulated scale): %10.0f req/s  (%s requests, %s failed)\n' "$G_RPS" "$G_PED" "$G_FALHAS"
printf 'static WSDL:              %10.0f req/s  (%s requests, %s failed)\n' "$W_RPS" "$W_PED" "$W_FALHAS"
awk -v g="$G_RPS" -v w="$W_RPS" 'BEGIN {printf "ratio Gravex / WSDL:      %10.2f  (goal >= 0.5)\n", g / w}'

TOTAL=$((G_PED + W_PED))
while [ "$TOTAL" -lt 100000 ]; do
  read -r P _ _ < <(roda -s "$LUA" "$URL")
  TOTAL=$((TOTAL + P))
done
RSS_FIM=$(rss)
echo "resident memory: ${RSS_AQUECIDO} kB after warm-up, ${RSS_FIM} kB after ${TOTAL} requests" \
  "($((RSS_FIM - RSS_AQUECIDO)) kB more)"
