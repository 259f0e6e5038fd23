#!/usr/bin/env bash
# The Debian package proven on a clean Debian 12: a minimal bookworm made by
# debootstrap in a folder of its own, the package installed there by apt with
# its dependencies, the programs run, the menu entries and the unit checked,
# then the package removed and purged, listing every path it left.
#
#   packaging/verifica-pacote.sh [DEB]   (default: build-package/gravexmerak_*.deb)
#
# Needs root and Debian's mirror (the one apt's sources name; GRAVEX_ESPELHO
# sets another). Nothing of the host changes but debootstrap, installed when
# missing; the bookworm lives in a unique folder under ${TMPDIR:-/var/tmp}
# (not /tmp, which may be mounted nodev), removed at the end unless
# GRAVEX_MANTER=1. Exits 1 when a check failed.
set -euo pipefail

RAIZ_PROJETO=$(cd "$(dirname "$0")/.." && pwd)
INICIO=$(date +%s)

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "verifica-pacote: needs root (debootstrap, chroot)" >&2; exit 2; }
  exec sudo --preserve-env=GRAVEX_ESPELHO,GRAVEX_MANTER,TMPDIR "$0" "$@"
fi

if [ $# -ge 1 ]; then
  PACOTE=$(realpath "$1")
else
  shopt -s nullglob
  candidatos=("$RAIZ_PROJETO"/build-package/gravexmerak_*.deb)
  [ ${#candidatos[@]} -eq 1 ] || { echo "verifica-pacote: give the package, or run ./package first" >&2; exit 2; }
  PACOTE=${candidatos[0]}
fi
[ -f "$PACOTE" ] || { echo "verifica-pacote: no such file: $PACOTE" >&2; exit 2; }
VERSAO=$(dpkg-deb --field "$PACOTE" Version)

if ! command -v debootstrap >/dev/null; then
  echo "Installing debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=900 debootstrap >/dev/null
fi

# The mirrors this machine's apt uses for bookworm and its security updates.
espelho_de() {
  apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 2>/dev/null | awk -v r="$1" '$1 == r { print $2; exit }'
}
ESPELHO=${GRAVEX_ESPELHO:-$(espelho_de bookworm)}
ESPELHO=${ESPELHO:-http://deb.debian.org/debian/}
SEGURANCA=$(espelho_de bookworm-security)

PASTA=$(mktemp -d "${TMPDIR:-/var/tmp}/verifica-pacote.XXXXXXXX")
RAIZ=$PASTA/raiz
LOG=$PASTA/log
mkdir "$RAIZ"

# Whatever is mounted inside the chroot comes off on every way out, deepest
# first, before the folder goes; rm never crosses into another file system.
desmonta() {
  local m
  for m in $(awk -v r="$RAIZ/" 'index($2, r) == 1 { print $2 }' /proc/self/mounts | sort -r); do
    umount "$m" 2>/dev/null || umount -l "$m"
  done
}
termina() {
  local codigo=$?
  [ -n "${PID_SERVICO:-}" ] && kill "$PID_SERVICO" 2>/dev/null
  desmonta
  if [ "${GRAVEX_MANTER:-0}" = 1 ]; then
    echo "Kept: $RAIZ"
  else
    rm -rf --one-file-system "$PASTA"
  fi
  exit "$codigo"
}
trap termina EXIT
trap 'exit 130' INT TERM

FALHAS=()
passo() { printf '\n== %s\n' "$*"; }
ok() { printf '  ok    %s\n' "$1"; }
falha() { printf '  FALHA %s\n' "$1"; FALHAS+=("$1"); }
confere() {  # confere DESCRIPTION COMMAND...: the command's success is the check
  local descricao=$1; shift
  if "$@"; then ok "$descricao"; else falha "$descricao"; fi
}
# A command in the chroot with a clean environment (nothing of the caller's
# GRAVEX_CONF, LANGUAGE, ...).
dentro() {
  chroot "$RAIZ" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
# Every path of the chroot but the kernel's, the temporary ones and dpkg's
# and apt's own records, caches and logs.
arquivos() {
  dentro find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache/apt -o -path /var/cache/debconf \
    -o -path /var/cache/ldconfig -o -path /var/log \) -prune -o -print | LC_ALL=C sort
}
# Every path some installed package owns, also under its merged-/usr name.
possuidos() {
  cat "$RAIZ"/var/lib/dpkg/info/*.list |
    sed -E 'p; s#^/(bin|sbin|lib|lib32|lib64|libx32)(/|$)#/usr/\1\2#' | LC_ALL=C sort -u
}
# What the package left, owned by no package: its own paths still there,
# anything made since the install (by the removal, or by the checks), and
# whatever the install made beside its files under its name or
# deb-systemd-helper's.
sobras() {
  local agora=$PASTA/agora
  arquivos >"$agora"
  {
    LC_ALL=C comm -12 "$agora" "$PASTA/do-pacote"
    LC_ALL=C comm -13 "$PASTA/instalado" "$agora"
    LC_ALL=C comm -12 "$agora" <(LC_ALL=C comm -13 "$PASTA/antes" "$PASTA/instalado" | grep -iE 'gravex|deb-systemd-helper')
  } | LC_ALL=C sort -u | LC_ALL=C comm -23 - <(possuidos)
}
# The files this check made itself, as a user would: left by design.
DO_USUARIO='^(/etc/gravex(/Gravex\.conf)?|/home/ana(/.*)?|/root/\..*|/root/gravexmerak_.*\.deb)$'
# The administrator's enablement, kept as configuration (masked) until a purge.
ATIVACAO='^(/etc/systemd/system/(gravex-service\.service|multi-user\.target\.wants(/gravex-service\.service)?)|/var/lib/systemd/deb-systemd-helper-(enabled|masked)(/.*)?)$'
mostra_sobras() {  # mostra_sobras STEP [REGEX of what may stay besides the user's own]
  local todas proprias aceitas=${2:-$DO_USUARIO}
  todas=$(sobras)
  proprias=$(grep -Ev "$DO_USUARIO|$aceitas" <<<"$todas" || true)
  if [ -z "$proprias" ]; then
    ok "$1: nothing left but these"
    grep -E "$DO_USUARIO|$aceitas" <<<"$todas" | sed 's/^/        /' || true
  else
    falha "$1: paths left"
    sed 's/^/        /' <<<"$proprias"
  fi
}

passo "Package: $PACOTE ($(stat -c %s "$PACOTE") bytes, version $VERSAO)"
dpkg-deb --field "$PACOTE" Depends Recommends Installed-Size | sed 's/^/  /'

passo "Minimal bookworm (debootstrap --variant=minbase) from $ESPELHO into $RAIZ"
if ! debootstrap --variant=minbase bookworm "$RAIZ" "$ESPELHO" >"$LOG" 2>&1; then
  tail -20 "$LOG"; echo "debootstrap failed" >&2; exit 1
fi
{
  echo "deb $ESPELHO bookworm main"
  echo "deb $ESPELHO bookworm-updates main"
  [ -z "$SEGURANCA" ] || echo "deb $SEGURANCA bookworm-security main"
} >"$RAIZ/etc/apt/sources.list"
# No service of any package starts in the chroot.
printf '#!/bin/sh\nexit 101\n' >"$RAIZ/usr/sbin/policy-rc.d"
chmod 755 "$RAIZ/usr/sbin/policy-rc.d"
mount -t proc proc "$RAIZ/proc"
dentro apt-get update -qq >>"$LOG" 2>&1
# What the checks need: a pt_BR locale, the desktop files' validator,
# systemctl and systemd-analyze (all on a Debian desktop anyway), a user.
dentro apt-get install -y -qq --no-install-recommends locales desktop-file-utils systemd >>"$LOG" 2>&1
dentro localedef -i pt_BR -f UTF-8 pt_BR.UTF-8
dentro useradd -m -s /bin/sh ana
arquivos >"$PASTA/antes"
echo "  $(wc -l <"$PASTA/antes") paths before the package"

passo "apt-get install -y ./$(basename "$PACOTE")"
cp "$PACOTE" "$RAIZ/root/"
t0=$(date +%s)
if dentro sh -c "cd /root && apt-get install -y ./$(basename "$PACOTE")" >"$PASTA/instalacao" 2>&1; then
  ok "installed with its dependencies in $(($(date +%s) - t0)) s: $(grep -E '^[0-9]+ upgraded' "$PASTA/instalacao")"
  grep -E '^Need to get|^After this operation' "$PASTA/instalacao" | sed 's/^/        /'
else
  tail -30 "$PASTA/instalacao"; falha "apt-get install"; exit 1
fi
arquivos >"$PASTA/instalado"
dentro dpkg-query -L gravexmerak | LC_ALL=C sort -u >"$PASTA/do-pacote"

passo "Programs"
sem_biblioteca=$(dentro sh -c 'for f in /usr/lib/gravexmerak/*; do ldd "$f" 2>&1 | grep "not found\|No such" | sed "s#^#$f: #"; done' || true)
[ -z "$sem_biblioteca" ] && ok "every program and libGravex.so finds all its libraries" ||
  { falha "missing libraries"; echo "$sem_biblioteca"; }
for p in gravex gravex-service gravex-scale-emulator GravexMerak TesteGravex TesteGravexPorta GravexBancada; do
  v=$(dentro "$p" --version 2>&1 || true)
  [ "$v" = "$p $VERSAO" ] && ok "$p --version: $v" || falha "$p --version: $v"
done

# Port mappings as the manual tells: the system's file for root, a user's own.
dentro install -D -m 644 /usr/share/doc/gravexmerak/examples/Gravex.conf /etc/gravex/Gravex.conf ||
  falha "no example mapping in /usr/share/doc/gravexmerak/examples"
mkdir -p "$RAIZ/etc/gravex"
echo "COM1=sim" >>"$RAIZ/etc/gravex/Gravex.conf"
dentro runuser -u ana -- env HOME=/home/ana sh -c 'mkdir -p ~/.config && echo COM2=sim > ~/.config/Gravex.conf'
le() {  # le DESCRIPTION COMMAND...: a weight on one line, exit 0
  local saida codigo=0
  saida=$("${@:2}" 2>&1) || codigo=$?
  if [ "$codigo" -eq 0 ] && [ -n "$saida" ] && [ "$(wc -l <<<"$saida")" -eq 1 ]; then
    ok "$1: \"$saida\""
  else
    falha "$1 (exit $codigo): $saida"
  fi
}
le "gravex read from / (COM1=sim in /etc/gravex/Gravex.conf)" dentro sh -c 'cd / && gravex read --port COM1'
le "gravex read as ana from her home (COM2=sim in ~/.config/Gravex.conf)" \
  dentro runuser -u ana -- env HOME=/home/ana sh -c 'cd && gravex read --port COM2'
pt=$(dentro env LANG=pt_BR.UTF-8 gravex read --port COM9 2>&1 || true)
[[ "$pt" == "gravex: Não foi possível abrir a porta serial COM9: porta desconhecida"* ]] &&
  ok "LANG=pt_BR.UTF-8 gravex read --port COM9: $pt" || falha "Portuguese: $pt"

# gravex-service as the unit runs it, but on a loopback port of its own
# choosing, and a Remote reading through it.
dentro gravex-service --listen 127.0.0.1:0 --state /tmp/gravex-service/configuracao \
  >"$PASTA/servico" 2>"$PASTA/servico.err" &
PID_SERVICO=$!
for _ in $(seq 50); do [ -s "$PASTA/servico" ] && break; sleep 0.1; done
URL=$(head -1 "$PASTA/servico")
if [[ "$URL" == http://127.0.0.1:* ]]; then
  le "gravex read --url $URL" dentro gravex read --url "$URL"
else
  falha "gravex-service gave no URL: $(cat "$PASTA/servico.err")"
fi
kill "$PID_SERVICO"; wait "$PID_SERVICO" 2>/dev/null || true; PID_SERVICO=

# The window comes up (offscreen: no display here) and stays.
codigo=0
dentro env QT_QPA_PLATFORM=offscreen timeout 5 GravexMerak >"$PASTA/janela" 2>&1 || codigo=$?
[ "$codigo" -eq 124 ] && ok "GravexMerak's window up for 5 s (offscreen)" ||
  falha "GravexMerak ended (exit $codigo): $(cat "$PASTA/janela")"
confere "Qt's X11 platform plugin installed" test -f "$RAIZ/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqxcb.so"

passo "Menu entries"
for d in "$RAIZ"/usr/share/applications/*gravexmerak*.desktop; do
  nome=${d#"$RAIZ"}
  saida=$(dentro desktop-file-validate "$nome" 2>&1) && [ -z "$saida" ] &&
    ok "desktop-file-validate $nome" || falha "desktop-file-validate $nome: $saida"
  icone=$(sed -n 's/^Icon=//p' "$d")
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$d")
  ls "$RAIZ"/usr/share/icons/hicolor/*/apps/"$icone".{png,svg} >/dev/null 2>&1 &&
    ok "  icon $icone in hicolor" || falha "  no icon $icone for $nome"
  dentro sh -c "command -v $exec" >/dev/null && ok "  $exec on the PATH" || falha "  $exec not on the PATH"
done
grep -q "Name=GravexMerak$" "$RAIZ"/usr/share/applications/*.GravexMerak.desktop &&
  ok "the menu shows \"GravexMerak\"" || falha "no \"GravexMerak\" entry"

passo "systemd unit"
UNIDADE=/usr/lib/systemd/system/gravex-service.service
confere "$UNIDADE installed" test -f "$RAIZ$UNIDADE"
estado=$(dentro systemctl is-enabled gravex-service 2>&1 || true)
[ "$estado" = disabled ] && ok "not enabled (systemctl is-enabled: $estado)" || falha "is-enabled: $estado"
exposicao=$(dentro systemd-analyze security --offline=yes --no-pager "$UNIDADE" 2>&1 |
  sed -n 's/.*Overall exposure level for gravex-service.service: //p' || true)
[ -n "$exposicao" ] && ok "systemd-analyze security --offline=yes: $exposicao" || falha "systemd-analyze security"
echo "  (systemd cannot run as PID 1 in a chroot: the unit is not started here)"
# As an administrator would, so the removal's handling of it shows.
dentro systemctl enable gravex-service >>"$LOG" 2>&1 || true
estado=$(dentro systemctl is-enabled gravex-service 2>&1 || true)
[ "$estado" = enabled ] && ok "systemctl enable gravex-service: $estado" || falha "systemctl enable: $estado"

passo "apt-get remove gravexmerak"
dentro apt-get remove -y gravexmerak >>"$LOG" 2>&1 || falha "apt-get remove"
echo "  dpkg: $(dentro dpkg-query -W -f='${db:Status-Abbrev}${binary:Package}' gravexmerak 2>&1 || true)"
mostra_sobras "after remove" "$ATIVACAO"

passo "apt-get purge gravexmerak"
dentro apt-get purge -y gravexmerak >>"$LOG" 2>&1 || falha "apt-get purge"
echo "  dpkg: $(dentro dpkg-query -W -f='${db:Status-Abbrev}${binary:Package}' gravexmerak 2>/dev/null || echo 'no record')"
restos=$(find "$RAIZ/var/lib/dpkg/info" -name 'gravexmerak.*')
[ -z "$restos" ] && ok "nothing of it in /var/lib/dpkg/info" || falha "dpkg still holds: $restos"
mostra_sobras "after purge"

# What stays after the dependencies go is theirs (caches their triggers made,
# packages a pre-installed tool recommends): shown, failing only when named
# after us.
passo "apt-get autoremove --purge (its dependencies)"
dentro apt-get autoremove --purge -y >>"$LOG" 2>&1 || falha "apt-get autoremove"
novos=$(LC_ALL=C comm -13 "$PASTA/antes" <(arquivos) | LC_ALL=C comm -23 - <(possuidos) | grep -Ev "$DO_USUARIO" || true)
echo "  $(grep -c . <<<"$novos" || true) paths new since before the install, owned by no package:"
head -40 <<<"$novos" | sed 's/^/        /'
nossos=$(grep -i gravex <<<"$novos" || true)
[ -z "$nossos" ] && ok "none of them ours" || { falha "ours among them"; sed 's/^/        /' <<<"$nossos"; }

passo "Done in $(($(date +%s) - INICIO)) s"
if [ ${#FALHAS[@]} -gt 0 ]; then
  printf 'Failed:\n'; printf '  %s\n' "${FALHAS[@]}"
  exit 1
fi
echo "Every check passed."
