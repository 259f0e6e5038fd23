#!/usr/bin/env python3
"""gravex-service under 1,000 idle keep-alive connections and 200 slow
clients (one byte a second) at once: an honest LeConfiguracao, each on a new
connection, still answers in under 50 ms (median of 20), and the service stays
under 64 MiB resident. Everything on loopback.
Usage: bench_ociosas.py [build dir]"""
import os, resource, socket, statistics, subprocess, sys, tempfile, threading, time

AQUI = os.path.dirname(os.path.abspath(__file__))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(AQUI)
OCIOSAS, LENTAS, HONESTAS = 1000, 200, 20

CORPO = ('<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope '
         'xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"><SOAP-ENV:Body>'
         '<NS1:LeConfiguracao xmlns:NS1="urn:Balanca-IBalanca"/></SOAP-ENV:Body></SOAP-ENV:Envelope>')
PEDIDO = ('POST /scripts/merak.exe/soap/IBalanca HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n'
          'SOAPAction: "urn:Balanca-IBalanca#LeConfiguracao"\r\nContent-Length: %d\r\n\r\n%s'
          % (len(CORPO), CORPO)).encode()


def resposta(s):
    dados = b""
    while b"\r\n\r\n" not in dados:
        bloco = s.recv(65536)
        if not bloco:
            raise RuntimeError("closed")
        dados += bloco
    cabeca, _, corpo = dados.partition(b"\r\n\r\n")
    tamanho = int(cabeca.lower().split(b"content-length:")[1].split(b"\r\n")[0])
    while len(corpo) < tamanho:
        corpo += s.recv(65536)
    if not cabeca.startswith(b"HTTP/1.1 200"):
        raise RuntimeError(cabeca.decode(errors="replace"))


def residente(pid):
    with open("/proc/%d/status" % pid) as f:
        for linha in f:
            if linha.startswith("VmRSS:"):
                return int(linha.split()[1])


def main():
    macio, duro = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(duro, 8192), duro))
    with tempfile.TemporaryDirectory() as pasta:
        conf = os.path.join(pasta, "portas.conf")
        with open(conf, "w") as f:
            f.write("".join("COM%d=sim\n" % i for i in range(1, 9)))
        servico = subprocess.Popen(
            [os.path.join(BUILD, "bin", "gravex-service"), "--listen", "127.0.0.1:0", "--state",
             os.path.join(pasta, "estado"), "--max-connections", "4096", "--max-connections-per-client", "4096"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=dict(os.environ, GRAVEX_CONF=conf))
        try:
            url = servico.stdout.readline().decode().strip()
            porta = int(url.split(":")[2].split("/")[0])
            endereco = ("127.0.0.1", porta)
            time.sleep(0.3)
            inicial = residente(servico.pid)

            # 1,000 keep-alive connections, each after one request, then idle.
            ociosas = []
            for _ in range(OCIOSAS):
                s = socket.create_connection(endereco, timeout=10)
                s.sendall(PEDIDO)
                resposta(s)
                ociosas.append(s)
            # 200 slow clients: a byte a second, never a whole request.
            lentas = [socket.create_connection(endereco, timeout=10) for _ in range(LENTAS)]
            parar = threading.Event()

            def goteja():
                texto = PEDIDO
                i = 0
                while not parar.is_set():
                    for s in lentas:
                        try:
                            s.send(texto[i:i + 1])
                        except OSError:
                            pass
                    i = (i + 1) % len(texto)
                    parar.wait(1.0)

            fio = threading.Thread(target=goteja)
            fio.start()
            time.sleep(1.5)

            tempos = []
            for _ in range(HONESTAS):
                inicio = time.perf_counter()
                with socket.create_connection(endereco, timeout=10) as s:
                    s.sendall(PEDIDO)
                    resposta(s)
                tempos.append((time.perf_counter() - inicio) * 1000)
                time.sleep(0.05)
            carregado = residente(servico.pid)
            parar.set()
            fio.join()
            mediana = statistics.median(tempos)
            print("idle keep-alive connections: %d, slow clients: %d (load %s)"
                  % (OCIOSAS, LENTAS, " ".join(open("/proc/loadavg").read().split()[:3])))
            print("honest LeConfiguracao, new connection each: median %.2f ms, max %.2f ms (goal: median < 50 ms)"
                  % (mediana, max(tempos)))
            print("gravex-service resident memory: %d kB before, %d kB with them all open (goal < 65536 kB)"
                  % (inicial, carregado))
            for s in ociosas + lentas:
                s.close()
            return 0 if mediana < 50 and carregado < 65536 else 1
        finally:
            servico.terminate()
            servico.wait(timeout=30)


if __name__ == "__main__":
    sys.exit(main())
