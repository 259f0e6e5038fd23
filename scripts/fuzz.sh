#!/usr/bin/env bash
# Runs the fuzz targets for longer than ./test does, one after the other.
#   scripts/fuzz.sh                    every target for 600 seconds
#   scripts/fuzz.sh SECONDS [TARGET..] the ones named (fuzz_resposta, ...)
# Builds build-fuzz/ with clang first. Each run starts from a temporary copy
# of tests/fuzz/corpus/<target>/; a finding is left in build-fuzz/ as
# crash-*, leak-* or timeout-*, and the script stops there.
set -euo pipefail
GRAVEX_RAIZ=$(cd "$(dirname "$0")/.." && pwd)
source "$GRAVEX_RAIZ/scripts/dependencias.sh"

segundos=${1:-600}
[ $# -gt 0 ] && shift
instala_dependencias
constroi_fuzz "$GRAVEX_RAIZ/build-fuzz"
alvos=("$@")
[ ${#alvos[@]} -eq 0 ] && alvos=(fuzz_resposta fuzz_pedido fuzz_peso fuzz_ini fuzz_mapeamento fuzz_quadros)
cd "$GRAVEX_RAIZ/build-fuzz"
for alvo in "${alvos[@]}"; do
  echo "== $alvo, $segundos s"
  "$GRAVEX_RAIZ/tests/fuzz/corre.sh" "fuzz/$alvo" "$GRAVEX_RAIZ/tests/fuzz/corpus/$alvo" "$segundos" 2>&1 |
    grep -E '^(stat::|==[0-9]+==|SUMMARY|artifact_prefix|Test unit written|Done )|DONE|ERROR|deadly'
done
