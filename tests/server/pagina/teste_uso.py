"""The live page as a keyboard, a screen reader and an outage use it, in
headless Chromium against a real gravex-service: "Ler Peso" keeps the focus
and says "Lendo…"; arrow keys on a list change nothing until "Aplicar";
a change refused by a service gone stays in Portuguese and the lists go back
to the service's word; the outage message leaves when the service answers;
failed readings in the page's own Portuguese words, each said once; with
several scales the continuous reading shows the configured scale alone and
follows a change of it; the lists of a read user keep readable contrast.

Usage: teste_uso.py GRAVEX_SERVICE"""
import os
import sys
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from apoio import Servico, le_configuracao
from teste_navegador import Fixture

SERVICO = sys.argv[1]
FORA = "Serviço indisponível; tentando de novo."
PALAVRAS = {"A balança não respondeu", "Resposta ilegível: confira a velocidade e o protocolo, ou use gravex detect",
            "Desconectada: a porta não abriu", "Falha na leitura"}

# Every text an element takes from now on, in order.
GRAVA = """
const e = document.getElementById(arguments[0]);
window.textos = window.textos || {};
const t = window.textos[arguments[0]] = [];
new MutationObserver(() => t.push(e.textContent)).observe(e, {childList: true, characterData: true, subtree: true});
"""


class Pagina(Fixture):

    def grava(self, id_):
        self.b.execute_script(GRAVA, id_)

    def gravados(self, id_):
        return self.b.execute_script("return window.textos[arguments[0]]", id_)

    def texto(self, id_):
        return self.b.find_element(By.ID, id_).text

    def abre(self):
        self.b.get(self.servico.base + "/")
        self.espera(lambda: len(self.lista("porta").options) == 8)


class Uso(Pagina):

    def test_teclado_ler_peso_e_aplicar(self):
        b = self.b
        self.abre()
        palavra = le_configuracao(self.servico.base)
        self.grava("peso")
        b.execute_script("document.getElementById('ler').focus()")
        for vez in range(3):
            with self.subTest(vez=vez):
                b.execute_script("document.getElementById('peso').textContent = ''")
                b.switch_to.active_element.send_keys(Keys.ENTER)
                self.espera(lambda: "kg" in self.peso())
                self.assertEqual(b.switch_to.active_element.get_attribute("id"), "ler")
        self.assertIn("Lendo…", self.gravados("peso"))

        # Arrow steps on a closed list: the service's word stays until "Aplicar".
        b.execute_script("document.getElementById('porta').focus()")
        for _ in range(3):
            b.switch_to.active_element.send_keys(Keys.ARROW_DOWN)
        time.sleep(1)
        self.assertEqual(le_configuracao(self.servico.base), palavra)
        escolhida = self.lista("porta").first_selected_option.text
        self.assertNotEqual(escolhida, f"COM{palavra // 16 + 1}")
        b.find_element(By.ID, "aplicar").click()
        self.espera(lambda: le_configuracao(self.servico.base) // 16 + 1 == int(escolhida[3:]))

        # The switch is described by its own words, not the status line.
        continua = b.find_element(By.ID, "continua")
        ajuda = continua.get_attribute("aria-describedby")
        self.assertNotEqual(ajuda, "situacao")
        self.assertTrue(b.find_element(By.ID, ajuda).get_attribute("textContent").strip())
        # Continuous: the weight is said politely, and seldom.
        self.grava("anuncio")
        continua.click()
        self.espera(lambda: "kg" in b.find_element(By.ID, "anuncio").get_attribute("textContent"))
        time.sleep(3)
        self.assertEqual(b.find_element(By.ID, "anuncio").get_attribute("aria-live"), "polite")
        self.assertLessEqual(len(self.gravados("anuncio")), 2)
        self.assertEqual(self.erros_do_console(), [])

    def test_fora_do_ar_e_de_volta(self):
        b = self.b
        self.abre()
        porta_servico = self.servico.porta
        original = self.lista("porta").first_selected_option.text
        self.servico.para()
        self.lista("porta").select_by_index((self.lista("porta").options.index(
            self.lista("porta").first_selected_option) + 3) % 8)
        b.find_element(By.ID, "aplicar").click()
        recusada = "A configuração não foi alterada: serviço indisponível"
        self.espera(lambda: self.texto("situacao") == recusada)
        self.espera(lambda: self.lista("porta").first_selected_option.text == original)
        time.sleep(3)  # a retry or two, which must not overwrite it
        self.assertEqual(self.texto("situacao"), recusada)

        # The next action ends the refusal's message; the outage is said.
        b.find_element(By.ID, "ler").click()
        self.espera(lambda: self.texto("situacao") == FORA, prazo=10)
        self.servico = Servico(SERVICO, self.pasta, self.argumentos(), self.ambiente(), porta=porta_servico)
        self.espera(lambda: self.texto("situacao") != FORA, prazo=15)
        b.get_log("browser")  # the refused requests


class Falhas(Pagina):
    """COM1 is unplugged, COM2 simulated, with several scales; the service speaks English."""

    def argumentos(self):
        return ["--interval", "200", "--scales", "COM1,COM2"]

    def ambiente(self):
        mapa = os.path.join(self.pasta, "Gravex.conf")
        with open(mapa, "w") as f:
            f.write("COM1=%s 9600 8N1\n" % os.path.join(self.pasta, "desligada"))
            f.write("".join(f"COM{i}=sim\n" for i in range(2, 9)))
        return {"GRAVEX_CONF": mapa, "LANG": "C", "LC_ALL": "C", "LANGUAGE": ""}

    def test_palavras_proprias_uma_vez_e_so_a_balanca_configurada(self):
        b = self.b
        b.get(self.servico.base + "/")
        self.espera(lambda: len(self.lista("porta").options) == 8)
        self.escolhe("porta", 0)
        self.espera(lambda: le_configuracao(self.servico.base) // 16 == 0)
        b.find_element(By.ID, "ler").click()
        self.espera(lambda: self.texto("falha") in PALAVRAS)

        # Continuous on the unplugged port: its alert is written once.
        b.find_element(By.ID, "continua").click()
        self.espera(lambda: self.texto("falha") == "Desconectada: a porta não abriu")
        self.grava("falha")
        time.sleep(2)
        self.assertIn(self.texto("falha"), PALAVRAS)
        self.assertEqual(self.gravados("falha"), [])
        self.assertEqual(self.peso(), "")

        # The configured scale changes to COM2: its readings alone from then on.
        self.escolhe("porta", 1)
        self.espera(lambda: "kg" in self.peso())
        self.grava("falha")
        self.grava("peso")
        time.sleep(3)
        self.assertEqual([t for t in self.gravados("falha") if t], [])
        self.assertTrue(self.gravados("peso"))
        self.assertTrue(all("kg" in t for t in self.gravados("peso")), self.gravados("peso"))
        b.get_log("browser")


class Contraste(Fixture):

    def argumentos(self):
        return [*super().argumentos(), "--read-only"]

    def test_listas_de_quem_so_le_tem_contraste(self):
        self.b.get(self.servico.base + "/")
        self.espera(lambda: len(self.lista("porta").options) == 8)
        cores = self.b.execute_script("""
            const s = getComputedStyle(document.getElementById('porta'));
            return [s.color, s.backgroundColor, s.opacity];""")

        def luz(cor):
            canais = [int(x) / 255 for x in cor[cor.index("(") + 1:cor.index(")")].split(",")[:3]]
            c = [x / 12.92 if x <= 0.03928 else ((x + 0.055) / 1.055) ** 2.4 for x in canais]
            return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]
        claro, escuro = sorted([luz(cores[0]), luz(cores[1])], reverse=True)
        self.assertGreaterEqual((claro + 0.05) / (escuro + 0.05), 4.5, cores)
        self.assertEqual(cores[2], "1")
        self.assertFalse(self.b.find_element(By.ID, "aplicar").is_displayed())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
