"""The page of a service with several scales (--scales) in headless Chromium
on a phone's viewport: one card per scale, live, the unplugged one greyed
and said so in Portuguese, all within the phone's width under the strict
security policy; and every card greyed with the time of its last weight once
the service is gone. Three emulated scales, one unstable, one garbled (a
wrong baud rate) and one unplugged: each card whole at 320 and 360 pixels
and on a desktop, its state said once, its advice, its chart's range, its
own buttons; and the reading's JSON says why there is no weight.

Usage: teste_cartoes.py GRAVEX_SERVICE GRAVEX_SCALE_EMULATOR [SCREENSHOT_DIR]"""
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from selenium.common.exceptions import TimeoutException

from apoio import Servico, basic, cria_usuarios, pasta_temporaria, pede
from teste_navegador import telefone

SERVICO = sys.argv[1]
EMULADOR = sys.argv[2]
FOTOS = sys.argv[3] if len(sys.argv) > 3 else None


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


# Every card as the page shows it, and whether it fits: its weight's box
# does not scroll, the weight's text stays inside the card, no two cards
# overlap, the document has nothing sideways.
MEDIDAS = """
const cs = [...document.querySelectorAll('.cartao')];
const caixa = (e) => e.getBoundingClientRect();
const texto = (e) => { const r = document.createRange(); r.selectNodeContents(e); return r.getBoundingClientRect(); };
const sobrepoe = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
const s = document.scrollingElement;
return {largura: innerWidth, deLado: s.scrollWidth > s.clientWidth,
  sobrepostos: cs.some((a, i) => cs.some((b, j) => j > i && sobrepoe(caixa(a), caixa(b)))),
  cartoes: cs.map(c => {
    const p = c.querySelector('.peso'), k = caixa(c), t = texto(p);
    const visivel = (sel) => { const e = c.querySelector(sel); return e && e.checkVisibility() ? e.textContent : null; };
    return {porta: c.getAttribute('aria-labelledby').slice(7), titulo: c.querySelector('h2').textContent,
      peso: p.textContent, estado: c.querySelector('.estado').textContent,
      conselho: visivel('.conselho'), maximo: visivel('.maximo'), minimo: visivel('.minimo'),
      ler: visivel('button.ler'), tara: visivel('button.tara'), zero: visivel('button.zero'),
      resultado: visivel('.resultado-cartao'),
      rola: p.scrollWidth > p.clientWidth,
      dentro: t.width === 0 || (t.left >= k.left - 0.5 && t.right <= k.right + 0.5)};
  })};"""

GARBLED = "Resposta ilegível: confira a velocidade e o protocolo, ou use gravex detect"


def emulador(*argumentos):
    """An emulated scale on a pseudo-terminal: the process and its path."""
    p = subprocess.Popen([EMULADOR, *argumentos], stdout=subprocess.PIPE, text=True)
    prontos, _, _ = select.select([p.stdout], [], [], 20)
    return p, (p.stdout.readline().strip() if prontos else "")


class TresBalancas(unittest.TestCase):
    """COM1 unstable at 123.450 kg, COM2 at the wrong baud rate (garbled),
    COM3 an adapter that is not there; an admin and a read user."""

    def setUp(self):
        self.pasta = pasta_temporaria()
        self.emuladores = []
        instavel, pty1 = emulador("--protocol", "command", "--weight", "123.450 kg", "--state", "unstable")
        self.emuladores.append(instavel)
        ilegivel, pty2 = emulador("--protocol", "command", "--weight", "2.000 kg", "--baud", "2400")
        self.emuladores.append(ilegivel)
        self.assertTrue(pty1 and pty2, "an emulator printed no path")
        self.dispositivo = os.path.join(self.pasta, "ttyUSB0")
        if FOTOS and not os.path.exists("/dev/ttyUSB0"):
            self.dispositivo = "/dev/ttyUSB0"  # the manual's picture: an adapter as a user names it
        mapa = os.path.join(self.pasta, "Gravex.conf")
        with open(mapa, "w") as f:
            f.write(f"COM1={pty1} 9600 8N1 timeout=1000 protocol=command\n")
            f.write(f"COM2={pty2} 9600 8N1 timeout=1000 protocol=command\n")
            f.write(f"COM3={self.dispositivo} 9600 8N1\n")
        usuarios = os.path.join(self.pasta, "usuarios")
        cria_usuarios(SERVICO, usuarios, [("chefe", "admin", "senha-chefe"), ("leitor", "read", "senha-leitor")])
        self.servico = Servico(SERVICO, self.pasta, ["--scales", "COM1,COM2,COM3", "--interval", "200", "--users", usuarios],
                               {"GRAVEX_CONF": mapa, "LANG": "C", "LC_ALL": "C", "LANGUAGE": ""})
        self.b = telefone(tempfile.mkdtemp(dir=self.pasta))

    def tearDown(self):
        self.b.quit()
        self.servico.para()
        for e in self.emuladores:
            e.send_signal(signal.SIGTERM)
            e.wait(10)
            e.stdout.close()

    def espera(self, condicao, prazo=15):
        from selenium.webdriver.support.ui import WebDriverWait
        return WebDriverWait(self.b, prazo, poll_frequency=0.1).until(lambda _: condicao())

    def abre_como(self, nome):
        self.b.get(self.servico.base.replace("://", f"://{nome}:senha-{nome}@") + "/")

    def medidas(self):
        m = self.b.execute_script(MEDIDAS)
        m["porta"] = {c["porta"]: c for c in m["cartoes"]}
        return m

    def prontas(self, m):
        c = m["porta"]
        return (len(c) == 3 and c["COM1"]["peso"] == "123.450 kg" and c["COM1"]["maximo"]
                and c["COM2"]["conselho"] and c["COM3"]["conselho"])

    def no_tamanho(self, largura, telefone):
        """The page at `largura` pixels wide once every card fits (or after 5 s, as it then is)."""
        self.b.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": largura, "height": 900, "deviceScaleFactor": 1, "mobile": telefone})
        ultima = {}

        def cabem():
            ultima.clear()
            ultima.update(self.medidas())
            return (ultima["largura"] == largura and self.prontas(ultima) and not ultima["deLado"]
                    and not ultima["sobrepostos"] and all(not c["rola"] and c["dentro"] for c in ultima["cartoes"]))
        try:
            self.espera(cabem, 5)
        except TimeoutException:
            pass
        return ultima

    def fotografa(self, largura, telefone, arquivo):
        """The manual's picture: a few seconds of chart, the page's whole height on a phone."""
        time.sleep(4)
        if telefone:
            altura = self.b.execute_script("return document.getElementById('balancas').getBoundingClientRect().bottom + 16")
            self.b.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                   {"width": largura, "height": int(altura), "deviceScaleFactor": 1, "mobile": True})
            time.sleep(0.5)
        self.b.save_screenshot(os.path.join(FOTOS, arquivo))

    def test_cada_cartao_inteiro_com_seu_conselho(self):
        self.abre_como("chefe")
        self.espera(lambda: self.prontas(self.medidas()))
        for largura, telefone, foto in ((320, True, None), (360, True, "pagina-celular.png"),
                                        (1280, False, "pagina-desktop.png")):
            m = self.no_tamanho(largura, telefone)
            self.assertEqual(m["largura"], largura, m)
            self.assertFalse(m["deLado"], (largura, m))
            self.assertFalse(m["sobrepostos"], (largura, m))
            for c in m["cartoes"]:
                self.assertFalse(c["rola"], (largura, c))
                self.assertTrue(c["dentro"], (largura, c))
            c = m["porta"]
            # The state said once: beside the weight, not in it.
            self.assertEqual((c["COM1"]["peso"], c["COM1"]["estado"], c["COM1"]["conselho"]),
                             ("123.450 kg", "instável", None), c["COM1"])
            self.assertEqual(c["COM2"]["conselho"], GARBLED)
            self.assertEqual(c["COM3"]["conselho"], self.dispositivo + " sumiu: confira o cabo")
            self.assertEqual(c["COM3"]["estado"], "desconectada")
            if FOTOS and foto:
                self.fotografa(largura, telefone, foto)
        # A weight that stood still for the minute: a range around it, both ends labelled.
        baixo, alto = (float(m["porta"]["COM1"][k].split()[0]) for k in ("minimo", "maximo"))
        self.assertLess(baixo, 123.45)
        self.assertGreater(alto, 123.45)
        self.assertTrue(m["porta"]["COM1"]["maximo"].endswith(" kg"), m["porta"]["COM1"])
        erros = [e for e in self.b.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(erros, [])

    def test_botoes_de_cada_cartao(self):
        self.abre_como("chefe")
        self.espera(lambda: self.prontas(self.medidas()) and self.medidas()["porta"]["COM1"]["tara"] == "Tara")
        c = self.medidas()["porta"]
        # Tare and zero where the scale's protocol has them, reading everywhere.
        self.assertEqual([c[p]["ler"] for p in ("COM1", "COM2", "COM3")], ["Ler"] * 3)
        self.assertEqual(c["COM1"]["zero"], "Zero")
        self.assertEqual((c["COM3"]["tara"], c["COM3"]["zero"]), (None, None))
        # The card's own tare: its scale then weighs nothing.
        self.b.execute_script("document.querySelector('#titulo-COM1').parentElement.querySelector('button.tara').click()")
        self.espera(lambda: self.medidas()["porta"]["COM1"]["resultado"] == "Tara feita.")
        self.espera(lambda: self.medidas()["porta"]["COM1"]["peso"] == "0.000 kg")
        # "Ler" on the garbled card: its advice again, nothing else changes.
        self.b.execute_script("document.querySelector('#titulo-COM2').parentElement.querySelector('button.ler').click()")
        self.espera(lambda: self.medidas()["porta"]["COM2"]["resultado"] is None)
        self.assertEqual(self.medidas()["porta"]["COM2"]["conselho"], GARBLED)

        # A read user reads but gets no tare or zero.
        self.abre_como("leitor")
        self.espera(lambda: len(self.medidas()["cartoes"]) == 3 and self.medidas()["porta"]["COM1"]["peso"] == "0.000 kg")
        c = self.medidas()["porta"]
        self.assertEqual([(c[p]["ler"], c[p]["tara"], c[p]["zero"]) for p in c], [("Ler", None, None)] * 3)

    def test_json_diz_por_que_nao_ha_peso(self):
        """A failed reading has `weight` null and its reason in `error`: in
        /api/balancas, /api/leitura and the event stream alike."""
        chefe = basic("chefe", "senha-chefe")
        base = self.servico.base
        for _ in range(100):
            _, _, corpo = pede(base + "/api/balancas", cabecalhos=chefe)
            escalas = {b["port"]: b for b in json.loads(corpo)["scales"]}
            if all(b["reading"] and b["reading"]["state"] for b in escalas.values()):
                break
            time.sleep(0.1)
        self.assertEqual([list(b) for b in escalas.values()], [["port", "reading", "device", "commands"]] * 3)
        self.assertEqual(escalas["COM3"]["device"], self.dispositivo)
        self.assertEqual(escalas["COM1"]["commands"], {"tare": True, "zero": True})
        self.assertEqual(escalas["COM3"]["commands"], {"tare": False, "zero": False})
        garbled = escalas["COM2"]["reading"]
        self.assertEqual((garbled["state"], garbled["weight"], garbled["outcome"]), ("garbled", None, "empty"), garbled)
        self.assertIn("check baud rate and protocol, or run gravex detect", garbled["error"])
        fora = escalas["COM3"]["reading"]
        self.assertEqual((fora["weight"], fora["state"]), (None, "disconnected"))
        self.assertIn(self.dispositivo, fora["error"])
        self.assertEqual(escalas["COM1"]["reading"]["error"], None)

        # The card's own reading, and the stream.
        cabecalhos = {**chefe, "Content-Type": "application/json"}
        status, _, corpo = pede(base + "/api/leitura", "POST", '{"port": "COM2"}', cabecalhos)
        lida = json.loads(corpo)
        self.assertEqual((status, lida["port"], lida["weight"]), (200, "COM2", None), corpo)
        self.assertIn("gravex detect", lida["error"])
        for corpo, status in (('{"port": "COM4"}', 404), ('{"porta": 1}', 400)):
            self.assertEqual(pede(base + "/api/leitura", "POST", corpo, cabecalhos)[0], status, corpo)
        pedido = urllib.request.Request(base + "/events?port=COM2", headers=chefe)
        with urllib.request.urlopen(pedido, timeout=10) as r:
            for _ in range(50):
                linha = r.readline().decode()
                if linha.startswith("data: {\"seq\""):
                    break
        evento = json.loads(linha[len("data: "):])
        self.assertEqual((evento["weight"], evento["state"]), (None, "garbled"), linha)
        self.assertIn("gravex detect", evento["error"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
