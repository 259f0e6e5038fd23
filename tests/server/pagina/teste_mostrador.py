"""The main weight in headless Chromium against a real gravex-service reading
a command-protocol scale (gravex-scale-emulator --protocol command) on a
pseudo-terminal: its state in Portuguese and the stable mark beside it, as
on its card; tare by an admin from the keyboard, after which the scale's
weight changes; greyed with the time of its last weight once the service is
gone, live again when it is back; "desconectada" for an unplugged scale. A
read user gets no tare or zero.

Usage: teste_mostrador.py GRAVEX_SERVICE GRAVEX_SCALE_EMULATOR"""
import os
import select
import signal
import subprocess
import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from apoio import Servico, cria_usuarios
from teste_navegador import Fixture

SERVICO = sys.argv[1]
EMULADOR = sys.argv[2]
AZUL = "rgb(0, 0, 255)"

# The main weight's parts, as the page shows them.
MOSTRADOR = """
const t = (id) => document.getElementById(id).textContent;
return {peso: t('peso'), estado: t('estado'), quando: t('quando'),
        estavel: document.getElementById('estavel').checkVisibility(),
        cor: getComputedStyle(document.getElementById('peso')).color};"""


class Mostrador(Fixture):

    def argumentos(self):
        """The emulator and users made once; the same options on a restart."""
        if hasattr(self, "opcoes"):
            return self.opcoes
        self.emulador = subprocess.Popen([EMULADOR, "--protocol", "command", "--weight", "1.250 kg", "--state", "ok"],
                                         stdout=subprocess.PIPE, text=True)
        prontos, _, _ = select.select([self.emulador.stdout], [], [], 20)
        pty = self.emulador.stdout.readline().strip() if prontos else ""
        self.assertTrue(pty, "the emulator printed no path")
        self.mapa = os.path.join(self.pasta, "Gravex.conf")
        with open(self.mapa, "w") as f:
            f.write(f"COM1={pty} 9600 8N1 timeout=1000 protocol=command\n")
            f.write("COM2=%s 9600 8N1\n" % os.path.join(self.pasta, "desligada"))
        usuarios = os.path.join(self.pasta, "usuarios")
        cria_usuarios(SERVICO, usuarios, [("chefe", "admin", "senha-chefe"), ("leitor", "read", "senha-leitor")])
        self.opcoes = ["--interval", "200", "--scales", "COM1,COM2", "--users", usuarios]
        return self.opcoes

    def ambiente(self):
        return {"GRAVEX_CONF": self.mapa}

    def tearDown(self):
        super().tearDown()
        self.emulador.send_signal(signal.SIGTERM)
        self.emulador.wait(10)
        self.emulador.stdout.close()

    def abre_como(self, nome):
        self.b.get(self.servico.base.replace("://", f"://{nome}:senha-{nome}@") + "/")
        self.espera(lambda: len(self.lista("porta").options) == 8)

    def mostrador(self):
        return self.b.execute_script(MOSTRADOR)

    def cartao(self, porta):
        return self.b.execute_script("""
            const t = document.getElementById('titulo-' + arguments[0]);
            if (!t) return null;
            const c = t.parentElement;
            return {estado: c.querySelector('.estado').textContent,
                    estavel: c.querySelector('.estavel').checkVisibility()};""", porta)

    def test_estado_tara_e_servico_perdido(self):
        b = self.b
        self.abre_como("chefe")
        b.find_element(By.ID, "continua").click()
        self.espera(lambda: self.mostrador()["peso"] == "1.250 kg")
        m = self.mostrador()
        self.assertEqual((m["estado"], m["estavel"], m["cor"]), ("ok", True, AZUL), m)
        self.assertRegex(m["quando"], r"^Lido às \d\d:\d\d:\d\d$")
        self.espera(lambda: self.cartao("COM1") == {"estado": "ok", "estavel": True})

        # Tare from the keyboard: the button keeps the focus, and the scale
        # then weighs nothing.
        zero = b.find_element(By.ID, "zero")
        self.assertTrue(zero.is_displayed())
        b.execute_script("document.getElementById('tara').focus()")
        b.switch_to.active_element.send_keys(Keys.ENTER)
        self.espera(lambda: b.find_element(By.ID, "resultado").text == "Tara feita em COM1.")
        self.assertEqual(b.switch_to.active_element.get_attribute("id"), "tara")
        self.espera(lambda: self.mostrador()["peso"] == "0.000 kg")

        # The service gone: the last weight stays, grey, with its time.
        porta = self.servico.porta
        self.servico.para()
        self.espera(lambda: self.mostrador()["cor"] != AZUL)
        m = self.mostrador()
        self.assertEqual(m["peso"], "0.000 kg")
        self.assertRegex(m["quando"], r"^Último peso às \d\d:\d\d:\d\d$")
        self.assertEqual((m["estado"], m["estavel"]), ("sem conexão com o serviço", False))

        # Back: live again.
        self.servico = Servico(SERVICO, self.pasta, self.argumentos(), self.ambiente(), porta=porta)
        self.espera(lambda: self.mostrador()["cor"] == AZUL and self.mostrador()["quando"].startswith("Lido"), 30)

        # The unplugged scale as the configured one: said on its card and the
        # main weight, neither marked stable; its port has no tare.
        self.escolhe("porta", 1)
        self.espera(lambda: self.mostrador()["estado"] == "desconectada")
        self.assertEqual(self.cartao("COM2"), {"estado": "desconectada", "estavel": False})
        self.assertEqual((self.mostrador()["peso"], self.mostrador()["estavel"]), ("", False))
        self.assertFalse(b.find_element(By.ID, "tara").is_displayed())
        b.get_log("browser")  # the requests refused while the service was away

    def test_leitor_sem_tara(self):
        self.abre_como("leitor")
        self.espera(lambda: (self.cartao("COM1") or {}).get("estado") == "ok")
        self.assertFalse(self.b.find_element(By.ID, "tara").is_displayed())
        self.assertFalse(self.b.find_element(By.ID, "zero").is_displayed())
        self.assertEqual(self.erros_do_console(), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
