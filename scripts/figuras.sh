#!/usr/bin/env bash
# The figures: configures an optimised build with the benchmarks in
# build-bench/ (never under the sanitizers), builds it, and lists the
# measurements or runs the one named.
#   scripts/figuras.sh            builds and lists them
#   scripts/figuras.sh NAME ARGS  builds and runs build-bench/bench/NAME ARGS
set -euo pipefail
GRAVEX_RAIZ=$(cd "$(dirname "$0")/.." && pwd)
source "$GRAVEX_RAIZ/scripts/dependencias.sh"

instala_dependencias
constroi "$GRAVEX_RAIZ/build-bench" -DCMAKE_BUILD_TYPE=Release -DGRAVEX_TESTS=ON -DGRAVEX_BENCH=ON
BENCH="$GRAVEX_RAIZ/build-bench/bench"
if [ $# -eq 0 ]; then
  echo "Measurements in $BENCH (see docs/manual/figuras.md):"
  find "$BENCH" -maxdepth 1 -type f -perm -u+x -printf '  %f\n' | sort
  echo "Start-up and memory of the windows: bench/tester/inicio.sh $GRAVEX_RAIZ/build-bench/bin"
  echo "                                    bench/testtools/inicio.sh $GRAVEX_RAIZ/build-bench/bin"
  exit 0
fi
NOME=$1; shift
exec "$BENCH/$NOME" "$@"
