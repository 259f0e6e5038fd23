#!/usr/bin/env bash
# gravex-service beside a gSOAP server of IBalanca built from our own WSDL
# (one thread per connection, keep-alive; its Gravex returns a fixed weight,
# LeConfiguracao a fixed word), in one run: wrk with 8, 64 and 256
# connections on LeConfiguracao and Gravex (ours on the simulated scale),
# requests per second, p99 latency, failed requests and the ratios.
# Goals: ours >= 1.0x gSOAP's req/s everywhere, our p99 at 256 connections
# <= gSOAP's, no failed request at 256.
# Each cell is several rounds, ours and gSOAP back to back, the first of
# the pair alternating: on a shared machine the pace drifts by tens of
# percent within a minute, so the ratio is the median of the rounds' own
# ratios, and req/s and p99 are the medians of their rounds. Beside them,
# each server's CPU time per request (user + system, from /proc), which a
# busy machine disturbs far less than the pace.
# Usage: bench_gsoap.sh [build dir] [seconds per wrk run] [rounds]
# Best on a build without sanitizers (./run's build/). Everything on loopback.
set -euo pipefail
AQUI=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$(cd "$AQUI/.." && pwd)}
SEGUNDOS=${2:-5}
RODADAS=${3:-3}
SERVICO="$BUILD/bin/gravex-service"
for p in wrk wsdl2h soapcpp2 cc curl; do
  command -v $p >/dev/null || { echo "$p is missing (scripts/dependencias.sh lists its package)" >&2; exit 1; }
done

source "$AQUI/servico.sh"

# Ours, with the connection caps opened for wrk's 256 connections from one
# address (the defaults allow 64 per client).
inicia_servico nosso --max-connections 4096 --max-connections-per-client 4096
NOSSO=$URL
NOSSO_PID=$PID

# The peer, generated from the WSDL our service serves, built in the build
# folder.
GERADO="$BUILD/bench/gsoap"
mkdir -p "$GERADO"
curl -sf "${NOSSO/\/soap\//\/wsdl\/}" -o "$GERADO/IBalanca.wsdl"
(cd "$GERADO" && wsdl2h -c -o balanca.h IBalanca.wsdl >wsdl2h.log 2>&1 &&
  soapcpp2 -c -S -L -x balanca.h >soapcpp2.log 2>&1 &&
  cc -O2 -o servidor_gsoap "$AQUI/servidor_gsoap.c" soapC.c soapServer.c -I. -lgsoap -lpthread)
"$GERADO/servidor_gsoap" 0 >"$PASTA/porta_gsoap" 2>/dev/null &
GSOAP_PID=$!
PIDS+=($GSOAP_PID)
for _ in $(seq 100); do [ -s "$PASTA/porta_gsoap" ] && break; sleep 0.1; done
GSOAP="http://127.0.0.1:$(head -n 1 "$PASTA/porta_gsoap")/"

# cpu PID: the process's user + system time so far, in clock ticks.
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
TIQUES=$(getconf CLK_TCK)

# wrk against the server of PID; prints "<req/s> <p99 ms> <failed> <CPU us a request>".
roda() {
  local conexoes=$1 lua=$2 url=$3 pid=$4 saida antes depois
  antes=$(cpu "$pid")
  saida=$(wrk -t 2 -c "$conexoes" -d "${SEGUNDOS}s" --timeout 10s --latency -s "$lua" "$url")
  depois=$(cpu "$pid")
  awk -v tiques="$((depois - antes))" -v hz="$TIQUES" '/requests in/ {n=$1}
       /^Requests\/sec/ {r=$2}
       /^ +99%/ {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)}
                 else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; p=v}
       /Non-2xx/ {f+=$NF} /Socket errors/ {gsub(/,/,""); f+=$4+$6+$8+$10}
       END {printf "%s %.2f %d %.1f\n", r, p, f+0, (n > 0 ? tiques / hz * 1e6 / n : 0)}' <<<"$saida"
}

echo "gravex-service $NOSSO"
echo "gSOAP          $GSOAP"
echo "wrk, 2 threads, $SEGUNDOS s per run, $RODADAS rounds a cell; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for lua in "$AQUI/leconfiguracao.lua" "$AQUI/gravex.lua"; do  # warm-up
  wrk -t 2 -c 8 -d 1s -s "$lua" "$NOSSO" >/dev/null
  wrk -t 2 -c 8 -d 1s -s "$lua" "$GSOAP" >/dev/null
done
printf '%-15s %5s | %10s %9s %6s %6s | %10s %9s %6s %6s | %6s %6s | %s\n' operation conns "ours req/s" "p99 ms" \
  failed "us/req" "gSOAP req/s" "p99 ms" failed "us/req" "req/s" "p99" "each round (req/s); load"
# mediana N...: the median of its arguments.
mediana() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
for op in LeConfiguracao Gravex; do
  lua="$AQUI/$(tr '[:upper:]' '[:lower:]' <<<"$op").lua"
  for c in 8 64 256; do
    NR=() NP=() NC=() GR=() GP=() GC=() RAZAO=() NF=0 GF=0
    for ((r = 0; r < RODADAS; r++)); do
      if ((r % 2 == 0)); then
        read -r nr np nf nc < <(roda "$c" "$lua" "$NOSSO" "$NOSSO_PID")
        read -r gr gp gf gc < <(roda "$c" "$lua" "$GSOAP" "$GSOAP_PID")
      else
        read -r gr gp gf gc < <(roda "$c" "$lua" "$GSOAP" "$GSOAP_PID")
        read -r nr np nf nc < <(roda "$c" "$lua" "$NOSSO" "$NOSSO_PID")
      fi
      NR+=("$nr") NP+=("$np") NC+=("$nc") GR+=("$gr") GP+=("$gp") GC+=("$gc") NF=$((NF + nf)) GF=$((GF + gf))
      RAZAO+=("$(awk -v n="$nr" -v g="$gr" 'BEGIN {print (g > 0 ? n / g : 0)}')")
    done
    awk -v op="$op" -v c="$c" -v nr="$(mediana "${NR[@]}")" -v np="$(mediana "${NP[@]}")" -v nf="$NF" \
        -v nc="$(mediana "${NC[@]}")" -v gc="$(mediana "${GC[@]}")" \
        -v gr="$(mediana "${GR[@]}")" -v gp="$(mediana "${GP[@]}")" -v gf="$GF" -v razao="$(mediana "${RAZAO[@]}")" \
        -v rodadas="$(printf '%.2f ' "${RAZAO[@]}")" -v carga="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
      printf "%-15s %5d | %10.0f %9.2f %6d %6.1f | %11.0f %9.2f %6d %6.1f | %5.2fx %5.2fx | %s; %s\n",
             op, c, nr, np, nf, nc, gr, gp, gf, gc, razao, (gp > 0 ? np / gp : 0), rodadas, carga }'
  done
done
echo "(ratios: ours / gSOAP; goals: req/s >= 1.00x, p99 at 256 <= 1.00x, no failed request)"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "gravex-service resident memory: $(awk '/^VmRSS/ {print $2, $3}' /proc/$NOSSO_PID/status)"
