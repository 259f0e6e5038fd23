#!/usr/bin/python3
"""Live page under load: N watchers of /events on gravex-service (simulated
scale) at a set interval. Reports the service's CPU share and resident
memory over the run, and how long each reading took from the server's
timestamp to its arrival at a watcher (median, 99th percentile).

With SCALES, the service reads that many simulated scales (--scales COM1,...)
and every watcher gets every scale's readings.

Usage: observadores.py GRAVEX_SERVICE [WATCHERS=50] [INTERVAL_MS=500] [SECONDS=20] [SCALES]"""
import datetime
import json
import os
import selectors
import shutil
import socket
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "server", "pagina"))
from apoio import Servico, pasta_temporaria  # noqa: E402

programa = sys.argv[1]
n = int(sys.argv[2]) if len(sys.argv) > 2 else 50
intervalo = int(sys.argv[3]) if len(sys.argv) > 3 else 500
duracao = min(float(sys.argv[4]) if len(sys.argv) > 4 else 20.0, 300.0)
escalas = min(int(sys.argv[5]), 8) if len(sys.argv) > 5 else 0


def instante_ms(e):
    """The reading's time: the page's own shape, or the scales' (ISO, UTC)."""
    if "instante" in e:
        return e["instante"]
    return datetime.datetime.fromisoformat(e["time"].replace("Z", "+00:00")).timestamp() * 1000


def tempo_cpu(pid):
    with open(f"/proc/{pid}/stat") as f:
        campos = f.read().rsplit(")", 1)[1].split()
    return (int(campos[11]) + int(campos[12])) / os.sysconf("SC_CLK_TCK")


def residente_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for linha in f:
            if linha.startswith("VmRSS:"):
                return int(linha.split()[1])
    return 0


pasta = pasta_temporaria()
# Without the sanitizers' runtime the figures are the program's own; a build
# with them still runs, with larger figures.
varias = ["--scales", ",".join(f"COM{i}" for i in range(1, escalas + 1))] if escalas else []
servico = Servico(programa, pasta, ["--interval", str(intervalo), "--max-connections-per-client", str(n + 8), *varias])
pid = servico.processo.pid
try:
    sel = selectors.DefaultSelector()
    restos = {}
    for _ in range(n):
        s = socket.create_connection(("127.0.0.1", servico.porta), timeout=10)
        s.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ)
        restos[s] = b""
    atrasos, eventos = [], 0
    cpu0, t0 = tempo_cpu(pid), time.monotonic()
    maior_rss = 0
    while time.monotonic() - t0 < duracao:
        for chave, _ in sel.select(timeout=0.5):
            s = chave.fileobj
            dados = s.recv(65536)
            chegou = time.time() * 1000
            if not dados:
                raise SystemExit("a watcher was dropped")
            restos[s] += dados
            *blocos, restos[s] = restos[s].split(b"\n\n")
            for bloco in blocos:
                for linha in bloco.split(b"\n"):
                    if linha.startswith(b"data:"):
                        e = json.loads(linha[5:])
                        atrasos.append(chegou - instante_ms(e))
                        eventos += 1
        maior_rss = max(maior_rss, residente_kib(pid))
    cpu = (tempo_cpu(pid) - cpu0) / (time.monotonic() - t0) * 100
    atrasos.sort()
    p99 = atrasos[min(len(atrasos) - 1, int(len(atrasos) * 0.99))] if atrasos else float("nan")
    print(f"{n} watchers, {escalas or 1} scale(s), {intervalo} ms, {duracao:.0f} s: {eventos} events received")
    print(f"service CPU {cpu:.1f}% of one core, resident memory {maior_rss / 1024:.1f} MiB (peak)")
    print(f"reading to watcher: median {statistics.median(atrasos):.2f} ms, p99 {p99:.2f} ms")
    for s in restos:
        s.close()
finally:
    servico.para()
    shutil.rmtree(pasta)
