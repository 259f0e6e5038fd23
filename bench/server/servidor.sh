#!/usr/bin/env bash
# Figures of gravex-service on the simulated scale:
#  - requests per second for Gravex with 8 connections, beside the static WSDL
#    on the same server in the same run, and their ratio; the same Gravex with
#    a scale library that costs nothing, for what the service itself adds;
#  - resident memory after warm-up and after 1,000,000 requests (goal: within
#    10%); GRAVEX_BENCH_PEDIDOS sets another count.
# Usage: bench_servidor.sh [build dir] [seconds per wrk run]
# Best on a build without sanitizers (scripts/figuras.sh's build-bench/).
set -euo pipefail
AQUI=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$(cd "$AQUI/.." && pwd)}
SEGUNDOS=${2:-10}
SERVICO="$BUILD/bin/gravex-service"
LUA="$AQUI/gravex.lua"
command -v wrk >/dev/null || { echo "wrk is missing (apt-get install wrk)" >&2; exit 1; }
source "$AQUI/servico.sh"

rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
# Runs wrk; prints "<requests> <req/s> <failed>".
roda() {
  local saida
  saida=$(wrk -t 2 -c 8 -d "${SEGUNDOS}s" "$@")
  awk '/requests in/ {p=$1} /^Requests\/sec/ {r=$2} /Non-2xx/ {f+=$NF} /Socket errors/ {f+=1}
       END {print p, r, f+0}' <<<"$saida"
}

inicia_servico principal
SRV=$PID
WSDL=${URL/\/soap\//\/wsdl\/}
echo "gravex-service at $URL ($SEGUNDOS s per wrk run, 8 connections, 2 wrk threads)"
# Warm-up at the same concurrency, so every worker has run before the first
# memory figure.
wrk -t 2 -c 8 -d 2s -s "$LUA" "$URL" >/dev/null
wrk -t 2 -c 8 -d 2s "$WSDL" >/dev/null
RSS_AQUECIDO=$(rss "$SRV")
read -r G_PED G_RPS G_FALHAS < <(roda -s "$LUA" "$URL")
read -r W_PED W_RPS W_FALHAS < <(roda "$WSDL")
printf 'Gravex (simulated scale): %10.0f req/s  (%s requests, %s failed)\n' "$G_RPS" "$G_PED" "$G_FALHAS"
printf 'static WSDL:              %10.0f req/s  (%s requests, %s failed)\n' "$W_RPS" "$W_PED" "$W_FALHAS"
awk -v g="$G_RPS" -v w="$W_RPS" 'BEGIN {printf "ratio Gravex / WSDL:      %10.2f  (goal >= 0.5)\n", g / w}'

# The recording fake (not recording) as the scale library: what the service
# itself adds to a reading.
FAKE="$BUILD/fakes/completa/libGravex.so"
if [ -f "$FAKE" ]; then
  URL_PRINCIPAL=$URL
  inicia_servico sem_custo --library "$FAKE"
  read -r F_PED F_RPS F_FALHAS < <(roda -s "$LUA" "$URL")
  printf 'Gravex, no-cost library:  %10.0f req/s  (%s requests, %s failed)\n' "$F_RPS" "$F_PED" "$F_FALHAS"
  awk -v g="$F_RPS" -v w="$W_RPS" 'BEGIN {printf "ratio to WSDL:            %10.2f  (the service alone)\n", g / w}'
  URL=$URL_PRINCIPAL
fi

# Requests on the main service until 1,000,000 since warm-up.
ALVO=${GRAVEX_BENCH_PEDIDOS:-1000000}
TOTAL=$((G_PED + W_PED))
while [ "$TOTAL" -lt "$ALVO" ]; do
  read -r P _ _ < <(roda -s "$LUA" "$URL")
  TOTAL=$((TOTAL + P))
done
RSS_FIM=$(rss "$SRV")
echo "resident memory: ${RSS_AQUECIDO} kB after warm-up, ${RSS_FIM} kB after ${TOTAL} requests"
awk -v a="$RSS_AQUECIDO" -v b="$RSS_FIM" 'BEGIN {printf "growth: %+.1f%%  (goal within 10%%)\n", (b - a) * 100 / a}'
