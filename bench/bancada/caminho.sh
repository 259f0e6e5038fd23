#!/usr/bin/env bash
# The workbench's main path as a figure: from a port nobody mapped (the
# emulated command-protocol scale on a pty, typed in) to a mapped, named
# scale with its weight on screen, by clicks, offscreen. Prints the clicks
# and the seconds (detection's sweep is most of them) of each of N runs.
# Usage: bench/bancada/caminho.sh [build dir] [runs]   (default build, 5)
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$RAIZ/build}
VEZES=${2:-5}
for _ in $(seq "$VEZES"); do
  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
    "$BUILD/tests/teste_janela_bancada" doPortaDesconhecidaAoPesoComCliques 2>&1 |
    sed -n 's/.*\(from an unknown port.*\)/\1/p'
done
