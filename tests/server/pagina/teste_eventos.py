"""The page's HTTP side against a real gravex-service: the live readings
shared by every watcher and taken only while someone watches, the API's
rules, and the headers that keep the page to itself.

Usage: teste_eventos.py GRAVEX_SERVICE FAKES_DIR"""
import json
import os
import shutil
import socket
import sys
import time
import unittest

from apoio import Servico, basic, cria_usuarios, le_configuracao, pasta_temporaria, pede

SERVICO, FAKES = sys.argv[1], sys.argv[2]


class Observador:
    """A raw SSE client: the head, then whole events as they come."""

    def __init__(self, porta):
        self.s = socket.create_connection(("127.0.0.1", porta), timeout=10)
        self.s.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n")
        self.resto = b""
        cabeca = self._ate(b"\r\n\r\n")
        self.status = int(cabeca.split(b" ")[1])
        self.cabecalhos = cabeca.decode().lower()

    def _ate(self, fim):
        limite = time.monotonic() + 10
        while fim not in self.resto:
            if time.monotonic() > limite:
                raise TimeoutError(fim)
            dados = self.s.recv(4096)
            if not dados:
                raise ConnectionError("stream closed")
            self.resto += dados
        parte, self.resto = self.resto.split(fim, 1)
        return parte

    def evento(self, tipo="message"):
        """The next event of `tipo` carrying data, as its JSON."""
        while True:
            bloco = self._ate(b"\n\n").decode()
            linhas = bloco.split("\n")
            nomes = [l[6:].strip() for l in linhas if l.startswith("event:")]
            dados = [l[5:].strip() for l in linhas if l.startswith("data:")]
            if dados and (nomes[-1] if nomes else "message") == tipo:
                return json.loads("".join(dados))

    def fecha(self):
        self.s.close()


def altera(base, credenciais):
    """A change of the word from the page: the status and, when refused, the reason it gives."""
    status, h, corpo = pede(base + "/api/configuracao", "POST", "41",
                            {"Content-Type": "application/json", **credenciais})
    if status == 200:
        return status, None
    assert h["Content-Type"].startswith("application/json"), (status, h["Content-Type"], corpo)
    return status, json.loads(corpo)["error"]


class TesteEventos(unittest.TestCase):
    def setUp(self):
        self.pasta = pasta_temporaria()
        self.log = os.path.join(self.pasta, "chamadas")
        self.servico = Servico(SERVICO, self.pasta, ["--interval", "100", "--library",
                                                     os.path.join(FAKES, "completa", "libGravex.so")],
                               {"FAKE_GRAVEX_LOG": self.log, "FAKE_GRAVEX_PESO": "7,5 kg"})

    def tearDown(self):
        self.assertEqual(self.servico.para(), 0)
        shutil.rmtree(self.pasta)

    def chamadas(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [l for l in f.read().splitlines() if l.startswith("_Gravex")]

    def test_sem_observador_nenhuma_leitura_e_dois_observadores_recebem_as_mesmas(self):
        # Pages that only loaded, or read their state, cost the scale nothing.
        self.assertEqual(pede(self.servico.base + "/")[0], 200)
        self.assertEqual(pede(self.servico.base + "/api/estado")[0], 200)
        time.sleep(0.5)
        self.assertEqual(self.chamadas(), [])

        a = Observador(self.servico.porta)
        self.assertEqual(a.status, 200)
        self.assertIn("content-type: text/event-stream", a.cabecalhos)
        self.assertIn("cache-control: no-store", a.cabecalhos)
        self.assertNotIn("access-control-allow-origin", a.cabecalhos)
        self.assertIn(b"retry:", a.resto + a._ate(b"\n\n"))
        # The stream names its heartbeat at once: a watcher knows when to
        # call the connection lost.
        self.assertEqual(a.evento("heartbeat"), {"interval": 100})
        b = Observador(self.servico.porta)
        # Once both watch, every reading reaches both: the same sequence
        # numbers, the same server times.
        n = b.evento()["seq"]
        while True:
            e = a.evento()
            if e["seq"] >= n:
                break
        self.assertEqual(e["seq"], n)
        vistos_a = [a.evento() for _ in range(4)]
        vistos_b = [b.evento() for _ in range(4)]
        self.assertEqual(vistos_a, vistos_b)
        for e in vistos_a:
            self.assertEqual(e["weight"], "7,5 kg")
        self.assertEqual([e["seq"] for e in vistos_a], list(range(n + 1, n + 5)))
        # One reading per tick, not one per watcher.
        self.assertLessEqual(len(self.chamadas()), vistos_a[-1]["seq"] + 1)

        a.fecha()
        b.fecha()
        time.sleep(0.5)  # the watchers leave; at most one tick in flight
        depois = len(self.chamadas())
        time.sleep(0.6)
        self.assertEqual(len(self.chamadas()), depois)

    def test_leitura_que_falha_leva_o_motivo(self):
        # The library fails to open the port: the reason goes in the event.
        self.servico.para()
        self.servico = Servico(SERVICO, self.pasta, ["--interval", "100", "--library",
                                                     os.path.join(FAKES, "completa", "libGravex.so")],
                               {"FAKE_GRAVEX_LANCA": "_Gravex"})
        o = Observador(self.servico.porta)
        e = o.evento()
        o.fecha()
        self.assertIsNone(e["weight"])
        self.assertIn("A balança falsa falhou", e["error"])
        status, _, corpo = pede(self.servico.base + "/api/leitura", "POST", "")
        self.assertEqual(status, 200)
        self.assertIn("A balança falsa falhou", json.loads(corpo)["error"])

    def test_regras_da_api(self):
        base = self.servico.base
        json_ = {"Content-Type": "application/json"}
        casos = [
            # method, path, body, headers, status
            ("POST", "/api/configuracao", "41", json_, 200),
            ("POST", "/api/configuracao", "41", {"Content-Type": "application/json", "Origin": base}, 200),
            ("POST", "/api/configuracao", "41", {"Content-Type": "application/json", "Origin": "http://outro.exemplo"}, 403),
            ("POST", "/api/leitura", "", {"Origin": "null"}, 403),
            ("POST", "/api/configuracao", "41", {"Content-Type": "text/plain"}, 415),
            ("POST", "/api/configuracao", "4x", json_, 400),
            ("POST", "/api/configuracao", "2147483648", json_, 400),
            ("GET", "/api/configuracao", None, {}, 405),
            ("POST", "/events", "", {}, 405),
            ("POST", "/", "", {}, 405),
            ("GET", "/nada", None, {}, 404),
        ]
        for metodo, caminho, corpo, cabecalhos, esperado in casos:
            with self.subTest(metodo=metodo, caminho=caminho, corpo=corpo, cabecalhos=cabecalhos):
                status, _, _ = pede(base + caminho, metodo, corpo, cabecalhos)
                self.assertEqual(status, esperado)
        # What was accepted is the service's word, as LeConfiguracao says.
        self.assertEqual(le_configuracao(base), 41)
        status, _, corpo = pede(base + "/api/configuracao", "POST", "-7", json_)
        self.assertEqual((status, json.loads(corpo)["configuration"]), (200, -7))
        self.assertEqual(le_configuracao(base), -7)
        with open(os.path.join(self.pasta, "estado")) as f:
            self.assertIn("-7", f.read())

    def test_cabecalhos_de_seguranca(self):
        base = self.servico.base
        for caminho, tipo, cache in [("/", "text/html", "no-cache"), ("/app.js", "text/javascript", "no-cache"),
                                     ("/app.css", "text/css", "no-cache"), ("/api/estado", "application/json", "no-store")]:
            with self.subTest(caminho=caminho):
                # Another site's page gets nothing of any route.
                status, h, _ = pede(base + caminho, cabecalhos={"Origin": "http://outro.exemplo"})
                self.assertEqual(status, 403)
                self.assertIsNone(h["Access-Control-Allow-Origin"])
                status, h, _ = pede(base + caminho)
                self.assertEqual(status, 200)
                self.assertTrue(h["Content-Type"].startswith(tipo))
                self.assertEqual(h["X-Content-Type-Options"], "nosniff")
                self.assertEqual(h["Cache-Control"], cache)
                self.assertIn("default-src 'none'; script-src 'self'; style-src 'self'", h["Content-Security-Policy"])
                self.assertIn("frame-ancestors 'none'", h["Content-Security-Policy"])
                self.assertIsNone(h["Access-Control-Allow-Origin"])
        _, _, estado = pede(base + "/api/estado")
        estado = json.loads(estado)
        self.assertEqual(estado["modes"][1], 'Pressionar tecla  " I "')
        self.assertEqual(estado["models"][2], "MERAK 24 ou TDK VOX")
        self.assertEqual(len(estado["ports"]), 8)
        self.assertTrue(estado["canChange"])


class TesteUsuarios(unittest.TestCase):
    """With a users file the page asks for credentials as the SOAP routes do,
    and a read user sees the lists but cannot change the word."""

    def setUp(self):
        self.pasta = pasta_temporaria()
        usuarios = os.path.join(self.pasta, "usuarios")
        cria_usuarios(SERVICO, usuarios, [("leitor", "read", "senha-leitor"), ("chefe", "admin", "senha-chefe")])
        self.servico = Servico(SERVICO, self.pasta, ["--users", usuarios])

    def tearDown(self):
        self.assertEqual(self.servico.para(), 0)
        shutil.rmtree(self.pasta)

    def test_credenciais_e_papeis_na_pagina(self):
        base = self.servico.base
        json_ = {"Content-Type": "application/json"}
        for caminho in ["/", "/api/estado", "/events"]:
            with self.subTest(caminho=caminho):
                status, h, _ = pede(base + caminho)
                self.assertEqual(status, 401)
                self.assertIn("Basic", h.get("WWW-Authenticate", ""))
        self.assertEqual(pede(base + "/api/estado", cabecalhos=basic("leitor", "errada"))[0], 401)

        # The read user is refused because of its role, and the page is told so.
        status, _, corpo = pede(base + "/api/estado", cabecalhos=basic("leitor", "senha-leitor"))
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(corpo)["canChange"], False)
        self.assertEqual(json.loads(corpo)["readOnly"], "user")
        self.assertEqual(altera(base, basic("leitor", "senha-leitor")), (403, "Usuário sem permissão para alterar"))

        status, _, corpo = pede(base + "/api/estado", cabecalhos=basic("chefe", "senha-chefe"))
        self.assertEqual(json.loads(corpo)["canChange"], True)
        self.assertIsNone(json.loads(corpo)["readOnly"])
        status, _, _ = pede(base + "/api/configuracao", "POST", "41", {**json_, **basic("chefe", "senha-chefe")})
        self.assertEqual(status, 200)


class TesteSomenteLeitura(unittest.TestCase):
    """--read-only: nobody changes the word, with a users file or without
    one, and the page learns that the service, not the user, refuses."""

    def test_servico_somente_leitura(self):
        pasta = pasta_temporaria()
        self.addCleanup(shutil.rmtree, pasta)
        usuarios = os.path.join(pasta, "usuarios")
        cria_usuarios(SERVICO, usuarios, [("leitor", "read", "senha-leitor"), ("chefe", "admin", "senha-chefe")])
        casos = [
            # service arguments, credentials
            ([], {}),
            (["--users", usuarios], basic("chefe", "senha-chefe")),
            (["--users", usuarios], basic("leitor", "senha-leitor")),
        ]
        for argumentos, credenciais in casos:
            with self.subTest(argumentos=argumentos, credenciais=credenciais):
                servico = Servico(SERVICO, pasta, ["--read-only", *argumentos])
                try:
                    antes = le_configuracao(servico.base, credenciais)
                    status, _, corpo = pede(servico.base + "/api/estado", cabecalhos=credenciais)
                    estado = json.loads(corpo)
                    self.assertEqual((status, estado["canChange"], estado["readOnly"]), (200, False, "service"))
                    # The page's own refusal, in words, not the plain 403.
                    self.assertEqual(altera(servico.base, credenciais), (403, "Este serviço só permite leitura"))
                    self.assertEqual(le_configuracao(servico.base, credenciais), antes)
                finally:
                    self.assertEqual(servico.para(), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
