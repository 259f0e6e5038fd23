#!/usr/bin/env bash
# LeConfiguracao over TLS with a users file beside plain http, in the same
# run: requests per second with keep-alive (8 connections) and their ratio
# (goal >= 0.7); then the cost of one Basic check against a remembered one.
# A private CA and the service's certificate are made here with openssl.
# Usage: bench_tls.sh [build dir] [seconds per wrk run] [rounds]
# Best on a build without sanitizers (scripts/figuras.sh's build-bench/).
set -euo pipefail
AQUI=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-$AQUI/..}" && pwd)
SEGUNDOS=${2:-10}
RODADAS=${3:-3}
SERVICO="$BUILD/bin/gravex-service"
LUA="$AQUI/leconfiguracao.lua"
command -v wrk >/dev/null || { echo "wrk is missing (apt-get install wrk)" >&2; exit 1; }
command -v openssl >/dev/null || { echo "openssl is missing (apt-get install openssl)" >&2; exit 1; }

source "$AQUI/servico.sh"

cd "$PASTA"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj '/CN=Bench CA' \
  -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj '/CN=127.0.0.1' \
  -keyout servico.key -out servico.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' > ext
openssl x509 -req -days 1 -in servico.csr -CA ca.pem -CAkey ca.key -CAcreateserial -extfile ext \
  -out servico.pem 2>/dev/null
chmod 600 servico.key
printf 'senha-bench\nsenha-bench\n' | "$SERVICO" --add-user bench --users usuarios 2>/dev/null

roda() {
  wrk -t 2 -c 8 -d "${SEGUNDOS}s" -s "$LUA" "$@" |
    awk '/requests in/ {p=$1} /^Requests\/sec/ {r=$2} /Non-2xx/ {f+=$NF} /Socket errors/ {f+=1}
         END {print p, r, f+0}'
}

inicia_servico simples
SIMPLES=$URL
inicia_servico tls --tls-cert servico.pem --tls-key servico.key --users usuarios
TLS=$URL
CREDENCIAIS="Authorization: Basic $(printf 'bench:senha-bench' | base64)"
wrk -t 2 -c 8 -d 2s -s "$LUA" "$SIMPLES" >/dev/null
wrk -t 2 -c 8 -d 2s -s "$LUA" -H "$CREDENCIAIS" "$TLS" >/dev/null
echo "LeConfiguracao, 8 kept-alive connections, 2 wrk threads, $SEGUNDOS s each, $RODADAS rounds;" \
  "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
S=() T=() R=() FALHAS=0
for ((r = 0; r < RODADAS; r++)); do
  if ((r % 2 == 0)); then
    read -r _ s_rps s_f < <(roda "$SIMPLES")
    read -r _ t_rps t_f < <(roda -H "$CREDENCIAIS" "$TLS")
  else
    read -r _ t_rps t_f < <(roda -H "$CREDENCIAIS" "$TLS")
    read -r _ s_rps s_f < <(roda "$SIMPLES")
  fi
  S+=("$s_rps") T+=("$t_rps") FALHAS=$((FALHAS + s_f + t_f))
  R+=("$(awk -v t="$t_rps" -v s="$s_rps" 'BEGIN {print t / s}')")
  printf 'round %d: plain http %8.0f req/s, https + Basic users %8.0f req/s, ratio %.2f\n' \
    $((r + 1)) "$s_rps" "$t_rps" "${R[-1]}"
done
mediana() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
printf 'plain http:           %10.0f req/s  (median)\n' "$(mediana "${S[@]}")"
printf 'https + Basic users:  %10.0f req/s  (median)\n' "$(mediana "${T[@]}")"
printf 'ratio https / http:   %10.2f  (median of the rounds; goal >= 0.7); %d failed requests\n' \
  "$(mediana "${R[@]}")" "$FALHAS"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
[ -x "$AQUI/bench_acesso" ] && "$AQUI/bench_acesso"
