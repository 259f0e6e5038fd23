#!/usr/bin/env bash
# Takes the pictures of docs/manual/bancada.md: the workbench's window test
# drives GravexBancada offscreen against the emulated scale on a pty (an
# unknown port typed in, detected, mapped as COM1 with a name and a place,
# read live and tared; then a verification run with a failing point) and
# grabs the window at each step.
# Usage: docs/capturas-bancada.sh [build dir]   (default build)
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$RAIZ/build}
QT_QPA_PLATFORM=offscreen GRAVEX_CAPTURAS="$RAIZ/docs/manual" ASAN_OPTIONS=detect_leaks=0 \
  "$BUILD/tests/teste_janela_bancada" doPortaDesconhecidaAoPesoComCliques verificacaoComUmPontoReprovadoERelatorio >/dev/null
ls "$RAIZ"/docs/manual/bancada-*.png
