"""The main weight in headless Chromium against a real gravex-service reading
a command-protocol scale (gravex-scale-emulator --protocol command) on a
pseudo-terminal: its state in Portuguese and the stable mark beside it, as
on its card; tare by an admin from the keyboard, after which the scale's
weight changes; greyed with the time of its last weight once the service is
gone, live again when it is back; "desconectada" for an unplugged scale. A
read user gets no tare or zero. A negative six-digit weight is shown whole,
on the main weight and its card, at 320 and 360 pixels wide and on a
desktop, with nothing sideways.

Usage: teste_mostrador.py GRAVEX_SERVICE GRAVEX_SCALE_EMULATOR"""
import os
import select
import signal
import subprocess
import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.common.exceptions import TimeoutException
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


class BalancaDeComando(Fixture):
    """The service reading the emulated scale on COM1 and an unplugged COM2."""
    # What the emulated scale sends.
    PESO = "1.250 kg"
    ESTADO = "ok"

    def argumentos(self):
        """The emulator and users made once; the same options on a restart."""
        if hasattr(self, "opcoes"):
            return self.opcoes
        self.emulador = subprocess.Popen([EMULADOR, "--protocol", "command", "--weight", self.PESO, "--state", self.ESTADO],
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



class Mostrador(BalancaDeComando):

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


# Each weight shown whole: its box does not scroll, its text stays inside the
# main display or its card; and the page has nothing sideways.
INTEIRO = """
const dentro = (peso, caixa) => {
  const r = document.createRange();
  r.selectNodeContents(peso);
  const t = r.getBoundingClientRect(), c = caixa.getBoundingClientRect();
  return {texto: peso.textContent, rola: peso.scrollWidth > peso.clientWidth,
          dentro: t.left >= c.left - 0.5 && t.right <= c.right + 0.5, tamanho: getComputedStyle(peso).fontSize};
};
const cartao = document.getElementById('titulo-COM1').parentElement;
const s = document.scrollingElement;
return {principal: dentro(document.getElementById('peso'), document.getElementById('mostrador')),
        cartao: dentro(cartao.querySelector('.peso'), cartao), deLado: s.scrollWidth > s.clientWidth,
        largura: innerWidth};"""


class PesoNegativoLongo(BalancaDeComando):
    """A negative weight of six digits on the narrowest phone and on a desktop
    beside another card: never cut, nothing sideways."""
    PESO = "123456.789 kg"  # sent negative, with its sign, in every frame
    ESTADO = "negative"

    def medidas(self, largura, telefone):
        """The page at `largura` pixels wide, once it shows every weight whole
        (or after 5 s, as it then is)."""
        self.b.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": largura, "height": 740, "deviceScaleFactor": 1, "mobile": telefone})
        ultima = {}

        def inteiras():
            ultima.update(self.b.execute_script(INTEIRO))
            return ultima["largura"] == largura and not ultima["deLado"] and all(
                not ultima[o]["rola"] and ultima[o]["dentro"] for o in ("principal", "cartao"))
        try:
            self.espera(inteiras, 5)
        except TimeoutException:
            pass
        return ultima

    def test_inteiro_no_telefone_e_no_computador(self):
        self.abre_como("leitor")
        self.b.find_element(By.ID, "continua").click()
        self.espera(lambda: self.mostrador()["peso"] == "-123456.789 kg"
                    and (self.cartao("COM1") or {}).get("estado") == "peso negativo")
        for largura, telefone in ((320, True), (360, True), (1280, False)):
            m = self.medidas(largura, telefone)
            for onde in ("principal", "cartao"):
                self.assertEqual(m[onde]["texto"], "-123456.789 kg", (largura, m))
                self.assertFalse(m[onde]["rola"], (largura, onde, m))
                self.assertTrue(m[onde]["dentro"], (largura, onde, m))
            self.assertEqual(m["largura"], largura, m)  # a phone's page widens to what overflows it
            self.assertFalse(m["deLado"], (largura, m))
        self.assertEqual(self.erros_do_console(), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
