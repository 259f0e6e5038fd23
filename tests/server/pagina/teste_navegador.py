"""The live page in headless Chromium against a real gravex-service on the
simulated scale: loads clean under its security policy, reads on "Ler Peso",
streams while "Leitura contínua" is on, changes the service's word from a
list, and comes back by itself after the service restarts. With a users
file: asks for credentials, lets a read user read but not change the word,
and an admin change it; a read-only service says that it, not the user,
refuses.

Usage: teste_navegador.py GRAVEX_SERVICE"""
import json
import os
import shutil
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service as ServicoDriver
from selenium.webdriver.common.by import By
from selenium.webdriver.support.select import Select
from selenium.webdriver.support.ui import WebDriverWait

from apoio import Servico, basic, cria_usuarios, le_configuracao, pasta_temporaria

SERVICO = sys.argv[1]


def navegador(perfil, largura, altura, rede=False):
    """`rede`: the DevTools network events go to the "performance" log."""
    o = webdriver.ChromeOptions()
    o.binary_location = "/usr/bin/chromium"
    for a in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--disable-dev-shm-usage", f"--user-data-dir={perfil}", f"--window-size={largura},{altura}"]:
        o.add_argument(a)
    o.set_capability("goog:loggingPrefs", {"browser": "ALL", **({"performance": "ALL"} if rede else {})})
    return webdriver.Chrome(service=ServicoDriver("/usr/bin/chromedriver"), options=o)


def telefone(perfil, rede=False):
    """A browser with a phone's viewport (360 x 740)."""
    b = navegador(perfil, 360, 740, rede)
    b.set_page_load_timeout(20)
    # The window alone cannot go below Chromium's minimum width.
    b.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                      {"width": 360, "height": 740, "deviceScaleFactor": 1, "mobile": True})
    return b


class Fixture(unittest.TestCase):
    """A service on the simulated scale and Chromium on a phone's viewport."""

    rede = False

    def argumentos(self):
        return ["--interval", "200"]

    def ambiente(self):
        return None

    def setUp(self):
        self.pasta = pasta_temporaria()
        self.servico = Servico(SERVICO, self.pasta, self.argumentos(), self.ambiente())
        self.b = telefone(tempfile.mkdtemp(dir=self.pasta), self.rede)

    def tearDown(self):
        self.b.quit()
        self.servico.para()
        shutil.rmtree(self.pasta, ignore_errors=True)

    def espera(self, condicao, prazo=15):
        return WebDriverWait(self.b, prazo, poll_frequency=0.05).until(lambda _: condicao())

    def erros_do_console(self):
        return [e for e in self.b.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]

    def peso(self):
        return self.b.find_element(By.ID, "peso").text

    def lista(self, id_):
        return Select(self.b.find_element(By.ID, id_))

    def escolhe(self, id_, indice):
        """A row of a list, applied as a user does: "Aplicar"."""
        self.lista(id_).select_by_index(indice)
        self.b.find_element(By.ID, "aplicar").click()


class TesteNavegador(Fixture):

    def test_pagina_le_altera_transmite_e_volta(self):
        b = self.b
        b.get(self.servico.base + "/")
        self.espera(lambda: len(Select(b.find_element(By.ID, "modelo")).options) == 7)
        self.assertEqual(b.title, "Balança Merak - peso ao vivo")
        modos = [o.get_attribute("textContent") for o in Select(b.find_element(By.ID, "modo")).options]
        self.assertEqual(modos, ["Computador requisita", 'Pressionar tecla  " I "'])
        # Every control has a name a screen reader says.
        for id_, nome in [("porta", "Porta serial"), ("modelo", "Modelo da balança"),
                          ("modo", "Modo de operação"), ("continua", "Leitura contínua"), ("ler", "Ler Peso")]:
            self.assertEqual(b.find_element(By.ID, id_).accessible_name, nome)

        b.find_element(By.ID, "ler").click()
        self.espera(lambda: "kg" in self.peso())
        self.assertEqual(b.find_element(By.ID, "falha").text, "")
        familia = b.execute_script("return getComputedStyle(document.getElementById('peso')).fontFamily")
        cor = b.execute_script("return getComputedStyle(document.getElementById('peso')).color")
        self.assertIn("Courier New", familia)
        self.assertEqual(cor, "rgb(0, 0, 255)")

        # A list change is the service's word at once: COM3, model 4, mode 1.
        self.escolhe("porta", 2)
        self.espera(lambda: le_configuracao(self.servico.base) == 32)
        self.escolhe("modelo", 4)
        self.espera(lambda: le_configuracao(self.servico.base) == 40)
        self.lista("modo").select_by_index(0)
        self.escolhe("modo", 1)
        self.espera(lambda: le_configuracao(self.servico.base) == 41)
        self.lista("modelo").select_by_index(0)
        self.escolhe("modo", 0)
        self.espera(lambda: le_configuracao(self.servico.base) == 32)

        # Continuous: the weight moves on its own.
        b.find_element(By.ID, "continua").click()
        vistos = set()
        self.espera(lambda: vistos.add(self.peso()) or len(vistos - {""}) >= 3, prazo=20)
        # Nothing so far broke the policy or logged an error.
        self.assertEqual(self.erros_do_console(), [])

        # The service goes away and comes back on the same port.
        porta = self.servico.porta
        self.servico.para()
        self.espera(lambda: "reconectando" in b.find_element(By.ID, "situacao").text)
        self.servico = Servico(SERVICO, self.pasta, ["--interval", "200"], porta=porta)
        self.espera(lambda: "ligada" in b.find_element(By.ID, "situacao").text, prazo=30)
        depois = set()
        self.espera(lambda: depois.add(self.peso()) or len(depois - vistos - {""}) >= 2, prazo=20)
        # Its word survived in the state file, and the page shows it again.
        self.espera(lambda: Select(b.find_element(By.ID, "porta")).first_selected_option.text == "COM3")

    def test_desktop_e_teclado(self):
        b = self.b
        b.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        b.set_window_size(1280, 800)
        b.get(self.servico.base + "/")
        self.espera(lambda: len(Select(b.find_element(By.ID, "porta")).options) == 8)
        b.find_element(By.ID, "ler").click()
        self.espera(lambda: "kg" in self.peso())
        # The keyboard reaches every control in order.
        b.execute_script("document.getElementById('ler').focus()")
        ordem = ["ler"]
        for _ in range(4):
            b.switch_to.active_element.send_keys("\t")
            ordem.append(b.switch_to.active_element.get_attribute("id"))
        self.assertEqual(ordem, ["ler", "continua", "porta", "modelo", "modo"])
        # Space turns the switch on, as a checkbox.
        b.execute_script("document.getElementById('continua').focus()")
        b.switch_to.active_element.send_keys(" ")
        self.espera(lambda: "ligada" in b.find_element(By.ID, "situacao").text)
        self.assertEqual(self.erros_do_console(), [])


class TesteUsuariosNoNavegador(Fixture):
    rede = True

    def argumentos(self):
        arquivo = os.path.join(self.pasta, "usuarios")
        cria_usuarios(SERVICO, arquivo, [("admin", "admin", "senha-admin"), ("read", "read", "senha-read")])
        return [*super().argumentos(), "--users", arquivo]

    def abre_como(self, nome):
        # The credentials in the URL, as a technician types them: the browser
        # answers the challenge with them and keeps them for the page's requests.
        self.b.get(self.servico.base.replace("://", f"://{nome}:senha-{nome}@") + "/")
        self.espera(lambda: len(self.lista("porta").options) == 8)

    def test_leitor_le_e_nao_altera_admin_altera(self):
        b, base = self.b, self.servico.base
        # Without credentials the browser gets the challenge, not the page.
        b.get(base + "/")
        self.assertEqual(b.find_elements(By.ID, "peso"), [])
        respostas = [json.loads(e["message"])["message"]["params"]["response"] for e in b.get_log("performance")
                     if '"Network.responseReceived"' in e["message"]]
        documento = next(r for r in respostas if r["url"] == base + "/")
        self.assertEqual(documento["status"], 401)
        cabecalhos = {k.lower(): v for k, v in documento["headers"].items()}
        self.assertTrue(cabecalhos["www-authenticate"].startswith("Basic "))
        b.get_log("browser")  # the 401 itself is logged; from here on nothing may be
        palavra = le_configuracao(base, basic("read", "senha-read"))

        self.abre_como("read")
        b.find_element(By.ID, "ler").click()
        self.espera(lambda: "kg" in self.peso())
        for id_ in ["porta", "modelo", "modo"]:
            with self.subTest(lista=id_):
                self.assertTrue(b.find_element(By.ID, id_).is_displayed())
                self.assertFalse(b.find_element(By.ID, id_).is_enabled())
        self.assertEqual(self.lista("porta").first_selected_option.text, f"COM{palavra // 16 + 1}")
        # The lists say why they are grey.
        self.assertEqual(b.find_element(By.ID, "aviso-leitura").text,
                         "Seu usuário só pode ler: a configuração não pode ser alterada.")
        self.assertEqual(self.erros_do_console(), [])
        # A change forced past the disabled lists is refused, in words, and
        # the lists show the service's word again.
        b.execute_script("document.getElementById('configuracao').disabled = false;"
                         "const p = document.getElementById('porta'); p.selectedIndex = (p.selectedIndex + 2) % 8;"
                         "document.getElementById('aplicar').hidden = false;"
                         "document.getElementById('aplicar').click();")
        self.espera(lambda: b.find_element(By.ID, "situacao").text ==
                    "A configuração não foi alterada: Usuário sem permissão para alterar")
        self.espera(lambda: not b.find_element(By.ID, "porta").is_enabled())
        self.assertEqual(self.lista("porta").first_selected_option.text, f"COM{palavra // 16 + 1}")
        self.assertEqual(le_configuracao(base, basic("read", "senha-read")), palavra)
        b.get_log("browser")  # the refused POST

        self.abre_como("admin")
        self.assertFalse(b.find_element(By.ID, "aviso-leitura").is_displayed())
        porta = (palavra // 16 + 2) % 8
        self.escolhe("porta", porta)
        self.espera(lambda: le_configuracao(base, basic("admin", "senha-admin")) == porta * 16 + palavra % 16)
        self.assertEqual(b.find_element(By.ID, "situacao").text, "Configuração alterada.")
        self.assertEqual(self.erros_do_console(), [])


class TesteSomenteLeituraNoNavegador(Fixture):

    def argumentos(self):
        return [*super().argumentos(), "--read-only"]

    def test_servico_somente_leitura_diz_que_e_o_servico(self):
        # No users at all: the lists are grey because of the service.
        self.b.get(self.servico.base + "/")
        self.espera(lambda: len(self.lista("porta").options) == 8)
        self.assertFalse(self.b.find_element(By.ID, "porta").is_enabled())
        self.assertEqual(self.b.find_element(By.ID, "aviso-leitura").text,
                         "Este serviço só permite leitura: a configuração não pode ser alterada.")
        self.assertEqual(self.erros_do_console(), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
