#!/usr/bin/env bash
# Writes a package's Installed-Size again by dpkg-gencontrol's rule (each
# regular file its size in KiB rounded up, every other entry 1 KiB) and
# builds the package anew with dpkg-deb, files and maintainer scripts as
# they were. CPack sums the targets of symbolic links, so each program that
# /usr/bin links to was counted twice.
#
#   packaging/tamanho-instalado.sh PACKAGE.deb
set -euo pipefail

PACOTE=$(realpath "$1")
PASTA=$(mktemp -d)
trap 'rm -rf "$PASTA"' EXIT
RAIZ=$PASTA/raiz
dpkg-deb --raw-extract "$PACOTE" "$RAIZ"
chmod 0755 "$RAIZ"
KIB=$(find "$RAIZ" -mindepth 1 -path "$RAIZ/DEBIAN" -prune -o -printf '%y %s\n' |
  awk '$1 == "f" { t += int(($2 + 1023) / 1024); next } { t += 1 } END { print t + 0 }')
sed -i "s/^Installed-Size: .*/Installed-Size: $KIB/" "$RAIZ/DEBIAN/control"
dpkg-deb --root-owner-group -Zxz --build "$RAIZ" "$PASTA/novo.deb" >/dev/null
mv "$PASTA/novo.deb" "$PACOTE"
