#!/usr/bin/env bash
# gravex-service publishing readings to a real mosquitto on loopback:
#  - readings published at 10 per second for a minute and the messages that
#    reached a subscriber (goal: none lost with the broker up);
#  - the service's CPU share over the run;
#  - LeConfiguracao requests per second under wrk during the run, beside the
#    same run without publishing (goal: >= 0.95x).
# Usage: bench_publicacao.sh [build dir] [seconds] [interval ms]
set -euo pipefail
AQUI=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$(cd "$AQUI/.." && pwd)}
SEGUNDOS=${2:-60}
INTERVALO=${3:-100}
SERVICO="$BUILD/bin/gravex-service"
LUA="$AQUI/leconfiguracao.lua"
for p in wrk mosquitto_sub; do command -v $p >/dev/null || { echo "$p is missing" >&2; exit 1; }; done
MOSQUITTO=$(command -v mosquitto || echo /usr/sbin/mosquitto)

source "$AQUI/servico.sh"
PORTA=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$PORTA" > "$PASTA/mosquitto.conf"
"$MOSQUITTO" -c "$PASTA/mosquitto.conf" 2>/dev/null & PIDS+=($!)
sleep 0.5

# Ticks of CPU (user + system) of a process so far.
tiques() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rps() { wrk -t 1 -c 4 -d "${SEGUNDOS}s" -s "$LUA" "$1" | awk '/^Requests\/sec/ {print $2}'; }

inicia_servico sem
RPS_SEM=$(rps "$URL")
kill "$PID"

mosquitto_sub -h 127.0.0.1 -p "$PORTA" -t 'plant/s1/scale' -q 1 > "$PASTA/recebidas" & PIDS+=($!)
sleep 0.3
inicia_servico com --publish "mqtt://127.0.0.1:$PORTA/plant/s1/scale" --publish-interval "$INTERVALO"
T0=$(tiques "$PID"); S0=$(date +%s.%N)
RPS_COM=$(rps "$URL")
T1=$(tiques "$PID"); S1=$(date +%s.%N)
# A quiet stretch of the same length, for the share publishing takes alone.
sleep "$SEGUNDOS"
T2=$(tiques "$PID"); S2=$(date +%s.%N)
METRICAS=$(curl -s "${URL%/scripts*}/metrics")
kill "$PID"; sleep 0.5
PUBLICADAS=$(awk '/^gravex_published_readings_total\{accepted="true"\}/ {print $2}' <<<"$METRICAS")
RECUSADAS=$(awk '/^gravex_published_readings_total\{accepted="false"\}/ {print $2}' <<<"$METRICAS")
RECEBIDAS=$(wc -l < "$PASTA/recebidas")
# The subscriber was there before the first reading: every sequence number up
# to the last one it saw should have come.
ULTIMA=$(sed -n 's/.*"seq":\([0-9]*\).*/\1/p' "$PASTA/recebidas" | sort -n | tail -1)
HZ=$(getconf CLK_TCK)
echo "publishing every $INTERVALO ms, $SEGUNDOS s under wrk then $SEGUNDOS s quiet (LeConfiguracao, 4 connections)"
echo "readings published: $PUBLICADAS (not handed over: $RECUSADAS); received by the subscriber: $RECEBIDAS of $ULTIMA sent by then; lost: $((ULTIMA - RECEBIDAS))"
awk -v a="$T0" -v b="$T1" -v c="$T2" -v s0="$S0" -v s1="$S1" -v s2="$S2" -v hz="$HZ" 'BEGIN {
  printf "CPU of gravex-service: %.1f%% of one core under wrk, %.2f%% publishing alone\n",
         100 * (b - a) / hz / (s1 - s0), 100 * (c - b) / hz / (s2 - s1) }'
awk -v s="$RPS_SEM" -v c="$RPS_COM" 'BEGIN {
  printf "LeConfiguracao: %.0f req/s without publishing, %.0f with; ratio %.3f\n", s, c, c / s }'
