"""The two browser attacks on the service, in headless Chromium against a
real gravex-service: a page of another site posting a SOAP envelope as
text/plain (fetch in no-cors mode, and a form of enctype text/plain whose
field name carries the envelope), and a page reached by a rebinding name
(rebind.test, mapped to 127.0.0.1 as a rebinding DNS would) reading
/api/estado and changing the word. Each is refused, and the word stays.

Usage: teste_ataques.py GRAVEX_SERVICE"""
import http.server
import shutil
import sys
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service as ServicoDriver

from apoio import Servico, basic, cria_usuarios, le_configuracao, pasta_temporaria

SERVICO = sys.argv[1]

ALTERA = ('<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope '
          'xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"><SOAP-ENV:Body>'
          '<NS1:AlteraConfiguracao xmlns:NS1="urn:Balanca-IBalanca"><Configuracao>778</Configuracao>'
          '</NS1:AlteraConfiguracao></SOAP-ENV:Body></SOAP-ENV:Envelope>')


def navegador(perfil):
    o = webdriver.ChromeOptions()
    o.binary_location = "/usr/bin/chromium"
    for a in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--disable-dev-shm-usage", f"--user-data-dir={perfil}",
              # The attacker's names, resolved to loopback as its DNS would.
              "--host-resolver-rules=MAP atacante.test 127.0.0.1, MAP rebind.test 127.0.0.1"]:
        o.add_argument(a)
    return webdriver.Chrome(service=ServicoDriver("/usr/bin/chromedriver"), options=o)


class PaginaDoAtacante(http.server.BaseHTTPRequestHandler):
    """http://atacante.test:PORT/: whatever page the test hands it."""
    pagina = b""

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(self.pagina)))
        self.end_headers()
        self.wfile.write(self.pagina)

    def log_message(self, *args):
        pass


class TesteAtaques(unittest.TestCase):

    def setUp(self):
        self.pasta = pasta_temporaria()
        self.usuarios = f"{self.pasta}/usuarios"
        cria_usuarios(SERVICO, self.usuarios, [("chefe", "admin", "senha-chefe")])
        self.atacante = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PaginaDoAtacante)
        threading.Thread(target=self.atacante.serve_forever, daemon=True).start()
        self.b = navegador(tempfile.mkdtemp(dir=self.pasta))
        self.b.set_page_load_timeout(20)
        self.servico = None

    def tearDown(self):
        self.b.quit()
        self.atacante.shutdown()
        if self.servico:
            self.servico.para()
        shutil.rmtree(self.pasta, ignore_errors=True)

    def visita_o_atacante(self, html):
        PaginaDoAtacante.pagina = html.encode()
        self.b.get(f"http://atacante.test:{self.atacante.server_address[1]}/")

    def espera_o_fim(self, servico, antes):
        """The access log's lines for the attack's requests, once it has them."""
        limite = time.monotonic() + 15
        while time.monotonic() < limite:
            servico.erros.seek(0)
            linhas = servico.erros.read().splitlines()[antes:]
            if any('"POST /scripts/merak.exe/soap/IBalanca ' in l for l in linhas):
                return linhas
            time.sleep(0.05)
        self.fail("the attack's request never reached the service")

    def linhas_do_log(self, servico):
        servico.erros.seek(0)
        return len(servico.erros.read().splitlines())

    def test_soap_de_outro_sitio_como_texto(self):
        """fetch(no-cors, text/plain) from another site, on a service without users."""
        self.servico = s = Servico(SERVICO, self.pasta)
        antes = self.linhas_do_log(s)
        self.visita_o_atacante(
            "<script>fetch('%s/scripts/merak.exe/soap/IBalanca', {method: 'POST', mode: 'no-cors', "
            "headers: {'Content-Type': 'text/plain'}, body: %r})</script>" % (s.base, ALTERA))
        linhas = self.espera_o_fim(s, antes)
        self.assertTrue(any('"POST /scripts/merak.exe/soap/IBalanca HTTP/1.1" 415 ' in l or
                            '"POST /scripts/merak.exe/soap/IBalanca HTTP/1.1" 403 ' in l for l in linhas), linhas)
        self.assertEqual(le_configuracao(s.base), 0)

    def test_formulario_de_outro_sitio_com_a_senha_guardada(self):
        """A form of enctype text/plain, after the admin logged in to the page."""
        self.servico = s = Servico(SERVICO, self.pasta, ["--users", self.usuarios])
        credencial = basic("chefe", "senha-chefe")
        # The browser holds the admin's credentials for the service's origin.
        self.b.execute_cdp_cmd("Network.enable", {})
        self.b.execute_cdp_cmd("Network.setExtraHTTPHeaders", {"headers": credencial})
        antes = self.linhas_do_log(s)
        # The body is "NAME=VALUE": the envelope, then a comment that takes the '='.
        self.visita_o_atacante(
            "<form method=POST enctype=text/plain action='%s/scripts/merak.exe/soap/IBalanca'>"
            "<input type=hidden name='%s<!--' value='-->'></form><script>document.forms[0].submit()</script>"
            % (s.base, ALTERA.replace("'", "&#39;")))
        linhas = self.espera_o_fim(s, antes)
        self.assertTrue(any(" 403 " in l or " 415 " in l for l in linhas if "/soap/" in l), linhas)
        self.assertEqual(le_configuracao(s.base, credencial), 0)

    def test_nome_que_aponta_para_o_servico(self):
        """DNS rebinding: a page at rebind.test:PORT, the service's port."""
        self.servico = s = Servico(SERVICO, self.pasta)
        origem = f"http://rebind.test:{s.porta}"
        self.b.get(origem + "/")
        self.assertNotIn("Ler Peso", self.b.page_source)
        resultado = self.b.execute_async_script(
            "const fim = arguments[arguments.length - 1];"
            "Promise.all([fetch('/api/estado').then(r => r.status),"
            " fetch('/api/configuracao', {method: 'POST', headers: {'Content-Type': 'application/json'},"
            "  body: '778'}).then(r => r.status)]).then(fim, e => fim(String(e)));")
        self.assertEqual(resultado, [421, 421])
        self.assertEqual(le_configuracao(s.base), 0)
        # By the service's own names the page still loads.
        self.b.get(f"http://localhost:{s.porta}/")
        self.assertIn("Ler Peso", self.b.page_source)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
