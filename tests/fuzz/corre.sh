#!/usr/bin/env bash
# Runs one fuzz target for a bounded time: corre.sh <target> <seed corpus> <seconds>
# The corpus is copied to a temporary folder, so the run never writes in the
# tree; a finding is kept as crash-*/leak-*/timeout-* in the working folder.
set -euo pipefail
alvo=$1 sementes=$2 segundos=$3
pasta=$(mktemp -d "${TMPDIR:-/tmp}/gravex-fuzz.XXXXXX")
trap 'rm -rf "$pasta"' EXIT
cp -r "$sementes"/. "$pasta"/
"$alvo" -max_total_time="$segundos" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$pasta"
