"""gravex-service as a real process on a loopback port, for the page's tests."""
import base64
import os
import re
import select
import signal
import subprocess
import tempfile
import time
import urllib.request


def pasta_temporaria():
    return tempfile.mkdtemp(prefix="gravex-pagina-")


def mapa_simulado(pasta):
    caminho = os.path.join(pasta, "Gravex-sim.conf")
    with open(caminho, "w") as f:
        for i in range(1, 9):
            f.write(f"COM{i}=sim\n")
    return caminho


class Servico:
    """One running service; `porta` 0 takes any free port."""

    def __init__(self, programa, pasta, argumentos=(), ambiente=None, porta=0):
        env = dict(os.environ)
        env.setdefault("GRAVEX_CONF", mapa_simulado(pasta))
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        env.update(ambiente or {})
        self.erros = open(os.path.join(pasta, f"servico-{time.monotonic_ns()}.err"), "w+")
        self.processo = subprocess.Popen(
            [programa, "--listen", f"127.0.0.1:{porta}", "--state", os.path.join(pasta, "estado"), *argumentos],
            stdout=subprocess.PIPE, stderr=self.erros, env=env, text=True)
        prontos, _, _ = select.select([self.processo.stdout], [], [], 30)
        linha = self.processo.stdout.readline() if prontos else ""
        m = re.match(r"http://127\.0\.0\.1:(\d+)/scripts/merak\.exe/soap/IBalanca", linha)
        if not m:
            self.para()
            raise RuntimeError(f"no URL on the first line: {linha!r}")
        self.porta = int(m.group(1))
        self.base = f"http://127.0.0.1:{self.porta}"

    def para(self):
        if self.processo.poll() is None:
            self.processo.send_signal(signal.SIGTERM)
            try:
                self.processo.wait(20)
            except subprocess.TimeoutExpired:
                self.processo.kill()
                self.processo.wait()
        self.processo.stdout.close()
        self.erros.close()
        return self.processo.returncode


def cria_usuarios(programa, arquivo, usuarios):
    """`usuarios`: (name, role, password) each, added with --add-user as an installer would."""
    for nome, papel, senha in usuarios:
        r = subprocess.run([programa, "--add-user", nome, "--role", papel, "--users", arquivo],
                           input=f"{senha}\n{senha}\n", text=True, capture_output=True, timeout=60,
                           env={**os.environ, "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"})
        if r.returncode != 0:
            raise RuntimeError(f"--add-user {nome}: {r.stderr}")


def basic(nome, senha):
    return {"Authorization": "Basic " + base64.b64encode(f"{nome}:{senha}".encode()).decode()}


def pede(url, metodo="GET", corpo=None, cabecalhos=None, prazo=10):
    """Status, headers and body of one request; HTTP errors are answers too."""
    dados = corpo.encode() if isinstance(corpo, str) else corpo
    pedido = urllib.request.Request(url, data=dados, method=metodo, headers=cabecalhos or {})
    try:
        with urllib.request.urlopen(pedido, timeout=prazo) as r:
            return r.status, r.headers, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read().decode()


SOAP_LE = ('<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope '
           'xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"><SOAP-ENV:Body>'
           '<NS1:LeConfiguracao xmlns:NS1="urn:Balanca-IBalanca"/></SOAP-ENV:Body></SOAP-ENV:Envelope>')


def le_configuracao(base, cabecalhos=None):
    """LeConfiguracao over SOAP, as any IBalanca client asks it (`cabecalhos`: credentials)."""
    status, _, corpo = pede(base + "/scripts/merak.exe/soap/IBalanca", "POST", SOAP_LE,
                            {"Content-Type": "text/xml", "SOAPAction": '"urn:Balanca-IBalanca#LeConfiguracao"',
                             **(cabecalhos or {})})
    assert status == 200, corpo
    return int(re.search(r"<return[^>]*>(-?\d+)</return>", corpo).group(1))
