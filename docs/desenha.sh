#!/bin/sh
# Renders the architecture's picture, docs/arquitetura.dot, to
# docs/arquitetura.svg with Graphviz. The SVG is kept in the tree, so
# nothing in the build needs Graphviz; run this after editing the .dot
# (sudo apt install graphviz when dot is missing) and commit both.
set -eu
PASTA=$(cd "$(dirname "$0")" && pwd)
if ! command -v dot >/dev/null 2>&1; then
  echo "desenha.sh: dot not found: sudo apt install graphviz" >&2
  exit 1
fi
dot -Tsvg "$PASTA/arquitetura.dot" -o "$PASTA/arquitetura.svg"
echo "$PASTA/arquitetura.svg"
