#!/usr/bin/env python3
"""Password guessing against gravex-service with a users file: 60 kept-alive
connections from one address (127.0.0.1) send wrong passwords for 20 s, as
fast as the service answers. Meanwhile an admin logs in from another address
(127.0.0.2) on a new connection every 1.5 s. Prints the password hashes the
service computed for the guessing address per second (from its /metrics,
read from a third address), the admin's login times (median of 10) and what
the guesses were answered. Everything on loopback.
Usage: bench_adivinhacao.py [build dir] [seconds]"""
import base64, os, socket, statistics, subprocess, sys, tempfile, threading, time

AQUI = os.path.dirname(os.path.abspath(__file__))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(AQUI)
SEGUNDOS = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
ATACANTES, LOGINS = 60, 10
SENHA = "senha-do-chefe"


def pedido(porta, caminho, usuario, senha):
    credencial = base64.b64encode(("%s:%s" % (usuario, senha)).encode()).decode()
    return ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Basic %s\r\n\r\n"
            % (caminho, porta, credencial)).encode()


def resposta(s):
    """(status, body) of one answer on `s`."""
    dados = b""
    while b"\r\n\r\n" not in dados:
        bloco = s.recv(65536)
        if not bloco:
            raise ConnectionError("closed")
        dados += bloco
    cabeca, _, corpo = dados.partition(b"\r\n\r\n")
    status = int(cabeca.split(b" ")[1])
    tamanho = 0
    for linha in cabeca.lower().split(b"\r\n"):
        if linha.startswith(b"content-length:"):
            tamanho = int(linha.split(b":")[1])
    while len(corpo) < tamanho:
        bloco = s.recv(65536)
        if not bloco:
            raise ConnectionError("closed")
        corpo += bloco
    return status, corpo


def conecta(origem, porta):
    s = socket.socket()
    s.bind((origem, 0))
    s.settimeout(30)
    s.connect(("127.0.0.1", porta))
    return s


def hashes(s, porta):
    s.sendall(pedido(porta, "/metrics", "chefe", SENHA))
    status, corpo = resposta(s)
    if status != 200:
        raise RuntimeError("/metrics: %d" % status)
    for linha in corpo.decode().splitlines():
        if linha.startswith("gravex_password_checks_total "):
            return int(float(linha.split()[1]))
    raise RuntimeError("no gravex_password_checks_total in /metrics")


def main():
    programa = os.path.join(BUILD, "bin", "gravex-service")
    with tempfile.TemporaryDirectory() as pasta:
        conf = os.path.join(pasta, "portas.conf")
        with open(conf, "w") as f:
            f.write("".join("COM%d=sim\n" % i for i in range(1, 9)))
        usuarios = os.path.join(pasta, "usuarios")
        subprocess.run([programa, "--add-user", "chefe", "--role", "admin", "--users", usuarios],
                       input=("%s\n%s\n" % (SENHA, SENHA)).encode(), check=True, capture_output=True)
        servico = subprocess.Popen(
            [programa, "--listen", "127.0.0.1:0", "--state", os.path.join(pasta, "estado"), "--users", usuarios],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=dict(os.environ, GRAVEX_CONF=conf))
        try:
            url = servico.stdout.readline().decode().strip()
            porta = int(url.split(":")[2].split("/")[0])
            metricas = conecta("127.0.0.3", porta)
            antes = hashes(metricas, porta)  # this proof is one hash, counted here
            fim = time.monotonic() + SEGUNDOS
            respostas, guarda = {}, threading.Lock()

            def ataca(n):
                tentativa = 0
                while time.monotonic() < fim:
                    try:
                        s = conecta("127.0.0.1", porta)
                        while time.monotonic() < fim:
                            tentativa += 1
                            s.sendall(pedido(porta, "/api/estado", "chefe", "errada-%d-%d" % (n, tentativa)))
                            status, _ = resposta(s)
                            with guarda:
                                respostas[status] = respostas.get(status, 0) + 1
                        s.close()
                    except (ConnectionError, OSError):
                        with guarda:
                            respostas["closed"] = respostas.get("closed", 0) + 1
                        time.sleep(0.01)

            fios = [threading.Thread(target=ataca, args=(n,)) for n in range(ATACANTES)]
            for f in fios:
                f.start()
            time.sleep(2)  # the attack under way
            tempos = []
            for _ in range(LOGINS):
                inicio = time.monotonic()
                s = conecta("127.0.0.2", porta)
                s.sendall(pedido(porta, "/api/estado", "chefe", SENHA))
                status, _ = resposta(s)
                tempos.append(time.monotonic() - inicio)
                s.close()
                if status != 200:
                    raise RuntimeError("the admin got %d" % status)
                time.sleep(max(0.0, 1.5 - tempos[-1]))
            for f in fios:
                f.join()
            duracao = SEGUNDOS
            # The first connection went idle meanwhile: a new one, whose
            # proof is one more hash.
            metricas.close()
            depois = hashes(conecta("127.0.0.3", porta), porta)
            doAtaque = depois - antes - LOGINS - 1
            print("guessing: %d connections from 127.0.0.1 for %.0f s; answers %s" %
                  (ATACANTES, duracao, dict(sorted(respostas.items(), key=str))))
            print("hashes for the guessing address: %d, %.2f per second (goal: at most 1)" %
                  (doAtaque, doAtaque / duracao))
            print("admin from 127.0.0.2, new connection each: median %.3f s, max %.3f s over %d (goal: median "
                  "within 0.5 s)" % (statistics.median(tempos), max(tempos), len(tempos)))
        finally:
            servico.terminate()
            servico.wait()


if __name__ == "__main__":
    main()
