#!/usr/bin/env python3
"""Password guessing from many addresses against gravex-service with a users
file: 1000 loopback addresses (127.1.x.y, all on lo), one kept-alive
connection each, send wrong passwords as fast as they are answered. Once
every address has failed at least once, an admin logs in from another
address (127.2.0.1) on a new connection every 1.5 s. Prints the admin's login
times and statuses and what the guesses were answered.
Usage: adivinhacao_enderecos.py [build dir] [addresses] [logins]"""
import base64, os, selectors, socket, statistics, subprocess, sys, tempfile, threading, time

AQUI = os.path.dirname(os.path.abspath(__file__))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(AQUI)
ENDERECOS = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
LOGINS = int(sys.argv[3]) if len(sys.argv) > 3 else 10
SENHA = "senha-do-chefe"


def pedido(porta, caminho, usuario, senha):
    credencial = base64.b64encode(("%s:%s" % (usuario, senha)).encode()).decode()
    return ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Basic %s\r\n\r\n"
            % (caminho, porta, credencial)).encode()


def origem(i):
    return "127.1.%d.%d" % (i // 250, i % 250 + 1)


def inteira(dados):
    """(status, length) of the first whole answer in `dados`, else None."""
    fim = dados.find(b"\r\n\r\n")
    if fim < 0:
        return None
    tamanho = 0
    for linha in dados[:fim].lower().split(b"\r\n"):
        if linha.startswith(b"content-length:"):
            tamanho = int(linha.split(b":")[1])
    if len(dados) < fim + 4 + tamanho:
        return None
    return int(dados.split(b" ")[1]), fim + 4 + tamanho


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
            errada = pedido(porta, "/api/estado", "chefe", "errada")
            seletor = selectors.DefaultSelector()
            vindos, falharam, respostas = {}, set(), {}

            def abre(i):
                s = socket.socket()
                s.bind((origem(i), 0))
                s.setblocking(False)
                s.connect_ex(("127.0.0.1", porta))
                seletor.register(s, selectors.EVENT_READ, i)
                vindos[s] = b""
                try:
                    s.send(errada)
                except OSError:
                    pass

            for i in range(ENDERECOS):
                abre(i)

            def gira(ate):
                while time.monotonic() < ate:
                    for chave, _ in seletor.select(0.05):
                        s, i = chave.fileobj, chave.data
                        try:
                            bloco = s.recv(65536)
                        except OSError:
                            bloco = b""
                        if not bloco:
                            seletor.unregister(s)
                            s.close()
                            del vindos[s]
                            respostas["closed"] = respostas.get("closed", 0) + 1
                            abre(i)
                            continue
                        vindos[s] += bloco
                        while (r := inteira(vindos[s])) is not None:
                            status, tamanho = r
                            vindos[s] = vindos[s][tamanho:]
                            respostas[status] = respostas.get(status, 0) + 1
                            if status == 401:
                                falharam.add(i)
                            try:
                                s.send(errada)
                            except OSError:
                                pass
                    if ate == float("inf") and len(falharam) == ENDERECOS:
                        return

            inicio = time.monotonic()
            gira(float("inf"))
            print("every one of %d addresses failed once after %.1f s" % (ENDERECOS, time.monotonic() - inicio))
            tempos, estados = [], []
            pronto = threading.Event()

            def admin():
                for _ in range(LOGINS):
                    comeco = time.monotonic()
                    s = socket.create_connection(("127.0.0.1", porta), timeout=30, source_address=("127.2.0.1", 0))
                    s.sendall(pedido(porta, "/api/estado", "chefe", SENHA))
                    dados = b""
                    while (r := inteira(dados)) is None:
                        bloco = s.recv(65536)
                        if not bloco:
                            r = (0, 0)
                            break
                        dados += bloco
                    status = r[0]
                    tempos.append(time.monotonic() - comeco)
                    estados.append(status)
                    s.close()
                    time.sleep(max(0.0, 1.5 - tempos[-1]))
                pronto.set()

            fio = threading.Thread(target=admin)
            fio.start()
            while not pronto.is_set():
                gira(time.monotonic() + 0.5)
            fio.join()
            print("guesses from %d addresses answered %s" % (ENDERECOS, dict(sorted(respostas.items(), key=str))))
            print("admin from 127.2.0.1, new connection each: statuses %s; median %.3f s, max %.3f s over %d "
                  "(goal: every one 200 within 1 s)" % (estados, statistics.median(tempos), max(tempos), len(tempos)))
        finally:
            servico.terminate()
            servico.wait()


if __name__ == "__main__":
    main()
