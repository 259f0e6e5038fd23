# shellcheck shell=bash
# gravex-service for the bench scripts, sourced (never run) once SERVICO
# names the program. It makes PASTA, a private folder with a port map that
# puts the simulated scale on COM1 to COM8 (portas.conf), and at exit stops
# every process whose id is in PIDS, then removes the folder; a script adds
# the other processes it starts (a broker, a peer server) to PIDS.
[ -x "$SERVICO" ] || { echo "no gravex-service at $SERVICO (build it first)" >&2; exit 1; }
PASTA=$(mktemp -d)
PIDS=()
para_servicos() {
  local p
  for p in "${PIDS[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$PASTA"
}
trap para_servicos EXIT
printf 'COM%d=sim\n' 1 2 3 4 5 6 7 8 > "$PASTA/portas.conf"

# inicia_servico NOME [OPTION...]: starts gravex-service on 127.0.0.1:0 with
# its state in $PASTA/NOME.estado and the options given, and waits for its
# first line, the URL, 30 s at the most; sets and exports URL and PID. Its
# standard error goes nowhere: the access log would grow by a line a request
# under wrk.
inicia_servico() {
  local nome=$1 limite=$((SECONDS + 30))
  shift
  : >"$PASTA/$nome.url"  # there before the first look, whenever the child opens it
  GRAVEX_CONF="$PASTA/portas.conf" "$SERVICO" --listen 127.0.0.1:0 --state "$PASTA/$nome.estado" "$@" \
    >"$PASTA/$nome.url" 2>/dev/null &
  PID=$!
  PIDS+=("$PID")
  URL=""
  until URL=$(head -n 1 "$PASTA/$nome.url") && [ -n "$URL" ]; do
    if ! kill -0 "$PID" 2>/dev/null; then
      local status=0
      wait "$PID" || status=$?
      echo "gravex-service ($nome) ended before its URL, status $status: run $SERVICO $* to see why" >&2
      exit 1
    fi
    if [ "$SECONDS" -ge "$limite" ]; then
      echo "gravex-service ($nome) printed no URL within 30 s" >&2
      exit 1
    fi
    sleep 0.1
  done
  export URL PID
}
