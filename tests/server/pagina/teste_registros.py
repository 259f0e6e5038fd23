"""Weighing records from the page in headless Chromium: a card's "Registrar"
stores a stable weighing and shows its ID, the one `gravex records show`
reads back; an unstable scale, an empty reference and a store held by
another service are refused in Portuguese; administrators see the audit
trail's counts and verify the chain, a changed record named by its ID;
a read user sees neither.

Usage: teste_registros.py GRAVEX_SERVICE GRAVEX_SCALE_EMULATOR GRAVEX"""
import json
import os
import re
import signal
import sqlite3
import subprocess
import sys
import tempfile
import unittest

from apoio import Servico, cria_usuarios, pasta_temporaria
from teste_cartoes import emulador
from teste_navegador import telefone

SERVICO, GRAVEX = sys.argv[1], sys.argv[3]  # the emulator's, argv[2], is read by emulador()

ESTADO_DOS_CARTOES = """
return Object.fromEntries([...document.querySelectorAll('.cartao')].map(c => {
  const visivel = (sel) => { const e = c.querySelector(sel); return !!e && e.checkVisibility(); };
  return [c.getAttribute('aria-labelledby').slice(7), {
    registrar: visivel('button.registrar'), referencia: visivel('input.referencia'),
    resultado: c.querySelector('.resultado-cartao').textContent}];
}));"""

AUDITORIA = """
const s = document.getElementById('auditoria');
return {visivel: s.checkVisibility(), alteracoes: document.getElementById('alteracoes').textContent,
  comandos: document.getElementById('comandos-auditados').textContent,
  verificacao: document.getElementById('verificacao').textContent,
  achados: [...document.querySelectorAll('#achados li')].map(l => l.textContent)};"""


class Registros(unittest.TestCase):
    """COM1 stable at 5.000 kg, COM2 unstable; an admin and a read user."""

    def setUp(self):
        self.pasta = pasta_temporaria()
        self.emuladores, ptys = [], []
        for argumentos in (("--weight", "5.000 kg"), ("--weight", "7.000 kg", "--state", "unstable")):
            p, pty = emulador("--protocol", "command", *argumentos)
            self.emuladores.append(p)
            ptys.append(pty)
        self.assertTrue(all(ptys), "an emulator printed no path")
        self.mapa = os.path.join(self.pasta, "Gravex.conf")
        with open(self.mapa, "w") as f:
            for i, pty in enumerate(ptys, 1):
                f.write(f"COM{i}={pty} 9600 8N1 timeout=1000 protocol=command\n")
        self.usuarios = os.path.join(self.pasta, "usuarios")
        cria_usuarios(SERVICO, self.usuarios, [("chefe", "admin", "senha-chefe"), ("leitor", "read", "senha-leitor")])
        self.servicos = [self.novo_servico()]
        self.b = telefone(tempfile.mkdtemp(dir=self.pasta))

    def novo_servico(self):
        return Servico(SERVICO, self.pasta, ["--scales", "COM1,COM2", "--interval", "200", "--users", self.usuarios],
                       {"GRAVEX_CONF": self.mapa, "LANG": "C", "LC_ALL": "C", "LANGUAGE": ""})

    def tearDown(self):
        self.b.quit()
        for s in self.servicos:
            s.para()
        for e in self.emuladores:
            e.send_signal(signal.SIGTERM)
            e.wait(10)
            e.stdout.close()

    def espera(self, condicao, prazo=15):
        from selenium.webdriver.support.ui import WebDriverWait
        return WebDriverWait(self.b, prazo, poll_frequency=0.1).until(lambda _: condicao())

    def abre_como(self, nome, servico=None):
        base = (servico or self.servicos[0]).base
        self.b.get(base.replace("://", f"://{nome}:senha-{nome}@") + "/")

    def cartoes(self):
        return self.b.execute_script(ESTADO_DOS_CARTOES)

    def registra(self, porta, referencia, prazo=15):
        """The card's "Registrar" with `referencia`: the result it shows once done."""
        self.b.execute_script("""
            const c = document.getElementById('titulo-' + arguments[0]).parentElement;
            c.querySelector('input.referencia').value = arguments[1];
            c.querySelector('button.registrar').click();""", porta, referencia)
        self.espera(lambda: self.cartoes()[porta]["resultado"] not in ("", "Registrando…"), prazo)
        return self.cartoes()[porta]["resultado"]

    def auditoria(self):
        return self.b.execute_script(AUDITORIA)

    def verifica(self):
        self.b.execute_script("document.getElementById('verificar').click()")
        self.espera(lambda: self.auditoria()["verificacao"] not in ("", "Verificando…"))
        return self.auditoria()

    def test_registrar_pelo_cartao_e_verificar(self):
        self.abre_como("leitor")
        self.espera(lambda: len(self.cartoes()) == 2 and self.cartoes()["COM1"]["registrar"])
        self.assertTrue(self.cartoes()["COM2"]["referencia"])
        # A read user weighs, but sees neither the counts nor the verification.
        self.assertFalse(self.auditoria()["visivel"])

        texto = self.registra("COM1", "ticket 4711")
        m = re.fullmatch(r"Registrado: ID (\d+), líquido (\S+) kg", texto)
        self.assertTrue(m, texto)
        gravado = subprocess.run([GRAVEX, "records", "show", m.group(1), "--store", os.path.join(self.pasta, "registros.db")],
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual(gravado.returncode, 0, gravado.stderr)
        r = json.loads(gravado.stdout)
        self.assertEqual((r["id"], r["net"], r["port"], r["reference"], r["user"], r["valid"]),
                         (int(m.group(1)), m.group(2), "COM1", "ticket 4711", "leitor", True), r)
        self.assertEqual(m.group(2), "5.000")

        # Refused, and said why.
        self.assertEqual(self.registra("COM1", "  "), "Nada registrado: informe a referência (até 256 caracteres)")
        self.assertEqual(self.registra("COM2", "ticket 4712", 30), "Nada registrado: a balança não deu um peso estável")

        # The administrator: the counts, a tare counted, the chain verified.
        self.abre_como("chefe")
        self.espera(lambda: self.auditoria()["visivel"] and self.auditoria()["comandos"] != "")
        antes = self.auditoria()
        self.b.execute_script("document.querySelector('#titulo-COM1').parentElement.querySelector('button.tara').click()")
        self.espera(lambda: self.cartoes()["COM1"]["resultado"] == "Tara feita.")
        self.abre_como("chefe")
        self.espera(lambda: self.auditoria()["comandos"] == str(int(antes["comandos"]) + 1))
        self.assertEqual(self.auditoria()["alteracoes"], antes["alteracoes"])
        v = self.verifica()
        self.assertRegex(v["verificacao"], r"^Os \d+ registros conferem: a cadeia está íntegra\.$")
        self.assertEqual(v["achados"], [])

        # The weighing's reference changed behind the service's back: named.
        with sqlite3.connect(os.path.join(self.pasta, "registros.db")) as banco:
            banco.execute("DROP TRIGGER registro_sem_alteracao")
            corpo = banco.execute("SELECT corpo FROM registro WHERE id = ?", (int(m.group(1)),)).fetchone()[0]
            banco.execute("UPDATE registro SET corpo = ? WHERE id = ?",
                          (bytes(corpo).replace(b"ticket 4711", b"ticket 4712"), int(m.group(1))))
        banco.close()
        v = self.verifica()
        self.assertEqual(v["verificacao"], "A cadeia NÃO está íntegra:")
        self.assertIn(f"Registro {m.group(1)}: alterado", v["achados"])

    def test_armazenamento_de_outro_servico(self):
        """A second service on the same folder runs without the store: its
        card says so rather than record nothing in silence."""
        self.servicos.append(self.novo_servico())
        self.abre_como("chefe", self.servicos[1])
        self.espera(lambda: len(self.cartoes()) == 2 and self.cartoes()["COM1"]["registrar"])
        self.assertEqual(self.registra("COM1", "ticket 1"),
                         "Nada registrado: o serviço está sem armazenamento de registros "
                         "(em uso por outro serviço ou sem acesso)")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
