"""The page of a service with several scales (--scales) in headless Chromium
on a phone's viewport: one card per scale, live, the unplugged one greyed
and said so in Portuguese, all within the phone's width under the strict
security policy; and every card greyed with the time of its last weight once
the service is gone.

Usage: teste_cartoes.py GRAVEX_SERVICE"""
import os
import sys
import tempfile
import unittest

from apoio import Servico, pasta_temporaria
from teste_navegador import telefone

SERVICO = sys.argv[1]


class Cartoes(unittest.TestCase):
    def setUp(self):
        self.pasta = pasta_temporaria()
        mapa = os.path.join(self.pasta, "Gravex.conf")
        with open(mapa, "w") as f:
            f.write("COM1=sim\nCOM2=sim\nCOM3=%s 9600 8N1\n" % os.path.join(self.pasta, "desligada"))
        self.servico = Servico(SERVICO, self.pasta, ["--scales", "COM1,COM2,COM3", "--interval", "200"],
                               {"GRAVEX_CONF": mapa})
        self.b = telefone(tempfile.mkdtemp(dir=self.pasta))

    def tearDown(self):
        self.b.quit()
        self.servico.para()

    def cartoes(self):
        return self.b.execute_script("""
            return [...document.querySelectorAll('.cartao')].map(c => ({
              porta: c.querySelector('h2').textContent, peso: c.querySelector('.peso').textContent,
              estado: c.querySelector('.estado').textContent, quando: c.querySelector('.quando').textContent,
              antigo: c.classList.contains('antigo'), grafico: !!c.querySelector('canvas')}));""")

    def espera(self, condicao, prazo=15):
        from selenium.webdriver.support.ui import WebDriverWait
        return WebDriverWait(self.b, prazo).until(lambda _: condicao())

    def test_um_cartao_por_balanca_ao_vivo_e_cinza_sem_servico(self):
        self.b.get(self.servico.base + "/")
        self.espera(lambda: len(self.cartoes()) == 3 and all(c["quando"] for c in self.cartoes()))
        c = {x["porta"]: x for x in self.cartoes()}
        self.assertEqual(sorted(c), ["COM1", "COM2", "COM3"])
        for p in ("COM1", "COM2"):
            self.assertRegex(c[p]["peso"], r"\d", c[p])
            self.assertFalse(c[p]["antigo"], c[p])
            self.assertEqual(c[p]["estado"], "ok")
            self.assertRegex(c[p]["quando"], r"^Lido às \d\d:\d\d:\d\d$")
            self.assertTrue(c[p]["grafico"])
        self.assertTrue(c["COM3"]["antigo"], c["COM3"])
        self.assertEqual(c["COM3"]["estado"], "desconectada")
        self.assertEqual(c["COM3"]["quando"], "Nenhum peso lido ainda")
        # Live: a later reading replaces the time.
        antes = c["COM1"]["quando"]
        self.espera(lambda: {x["porta"]: x for x in self.cartoes()}["COM1"]["quando"] != antes, 5)
        # A phone's width, nothing sideways; nothing refused by the policy.
        self.assertLessEqual(self.b.execute_script("return document.scrollingElement.scrollWidth"), 360)
        erros = [e for e in self.b.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(erros, [])

        # The service gone: every card greyed, its last weight kept with its time.
        self.servico.para()
        self.espera(lambda: all(x["antigo"] for x in self.cartoes()), 15)
        c = {x["porta"]: x for x in self.cartoes()}
        self.assertRegex(c["COM1"]["peso"], r"\d")
        self.assertRegex(c["COM1"]["quando"], r"^Último peso às \d\d:\d\d:\d\d$")
        self.assertEqual(c["COM1"]["estado"], "sem conexão com o serviço")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
