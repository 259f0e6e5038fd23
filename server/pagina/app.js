"use strict";
// The live page of gravex-service: one reading on "Ler Peso", a stream of
// readings while "Leitura contínua" is on, and the service's configuration
// word in three lists. Every request goes to this page's own origin.
(function () {
  const $ = (id) => document.getElementById(id);
  const peso = $("peso"), falha = $("falha"), situacao = $("situacao");
  const ler = $("ler"), continua = $("continua"), grupo = $("configuracao");
  const listas = { porta: $("porta"), modelo: $("modelo"), modo: $("modo") };
  // Why the lists are disabled, as /api/estado names it.
  const avisos = {
    usuario: "Seu usuário só pode ler: a configuração não pode ser alterada.",
    servico: "Este serviço só permite leitura: a configuração não pode ser alterada.",
  };
  let estado = null;
  let fonte = null;
  let religa = null;
  let silencio = null;  // the watch over a stream that went quiet
  let intervalo = 500;  // the service's heartbeat, as it names it

  // Every URL from the page's origin: a page opened as
  // http://user:password@host/ keeps the credentials in its base URL, and
  // fetch refuses a URL that carries them. The browser sends the
  // credentials it proved for the page by itself.
  const url = (caminho) => new URL(caminho, location.origin).href;

  // Why the service refused a request, in words: its own text when it
  // answered JSON, else what the status means.
  async function motivo(r) {
    if ((r.headers.get("Content-Type") || "").startsWith("application/json")) {
      try {
        const corpo = await r.json();
        if (typeof corpo.erro === "string") return corpo.erro;
      } catch (e) { /* no JSON after all: the status below */ }
    }
    if (r.status === 401) return "usuário ou senha recusados; recarregue a página e entre de novo";
    if (r.status === 403) return "sem permissão para alterar a configuração";
    return "HTTP " + r.status;
  }

  function textoLongo() {
    const m = listas.modelo.selectedIndex;
    return estado !== null && m >= 0 && estado.textoLongo[m] === true;
  }

  // One reading in the shape every program shares: "weight" (null when
  // there is none) or "error".
  function mostra(leitura) {
    peso.classList.toggle("longo", textoLongo());
    if (typeof leitura.weight === "string") {
      peso.textContent = leitura.weight;
      falha.textContent = "";
    } else {
      peso.textContent = "";
      falha.textContent = "Falha na leitura: " + leitura.error;
    }
  }

  function preenche(lista, linhas, posicao) {
    lista.replaceChildren(...linhas.map((texto, i) => new Option(texto, String(i))));
    // A position no row holds shows no selection, as in the tester.
    lista.selectedIndex = posicao >= 0 && posicao < linhas.length ? posicao : -1;
  }

  function aplica(novo) {
    estado = novo;
    preenche(listas.porta, novo.portas, novo.porta);
    preenche(listas.modelo, novo.modelos, novo.modelo);
    preenche(listas.modo, novo.modos, novo.modo);
    grupo.disabled = !novo.podeAlterar;
    const aviso = $("aviso-leitura");
    aviso.textContent = novo.podeAlterar ? "" : avisos[novo.somenteLeitura] || avisos.usuario;
    aviso.hidden = novo.podeAlterar;
  }

  async function carrega() {
    try {
      const r = await fetch(url("/api/estado"), { cache: "no-store" });
      if (r.status === 401) {
        // Asking again would only count more failures against this address.
        situacao.textContent = "Configuração indisponível: " + await motivo(r) + ".";
        return;
      }
      if (!r.ok) throw new Error("HTTP " + r.status);
      aplica(await r.json());
    } catch (e) {
      situacao.textContent = "Serviço indisponível; tentando de novo.";
      setTimeout(carrega, 2000);
    }
  }

  async function altera() {
    const p = listas.porta.selectedIndex, m = listas.modelo.selectedIndex, o = listas.modo.selectedIndex;
    if (p < 0 || m < 0 || o < 0) return;
    const palavra = p * 16 + m * 2 + o;
    try {
      const r = await fetch(url("/api/configuracao"), {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: String(palavra),
        cache: "no-store",
      });
      if (!r.ok) throw new Error(await motivo(r));
      aplica(await r.json());
      situacao.textContent = "Configuração alterada.";
    } catch (e) {
      situacao.textContent = "A configuração não foi alterada: " + e.message;
      carrega();
    }
  }

  async function lePeso() {
    ler.disabled = true;
    peso.textContent = "";
    falha.textContent = "";
    try {
      const r = await fetch(url("/api/leitura"), { method: "POST", cache: "no-store" });
      if (!r.ok) throw new Error("HTTP " + r.status);
      mostra(await r.json());
    } catch (e) {
      falha.textContent = "O serviço requisitado não está disponível";
    } finally {
      ler.disabled = false;
    }
  }

  // Three intervals without a reading or a heartbeat: the connection is
  // lost, even when the browser has not noticed (a service that stopped
  // without closing); the page says so and connects again.
  function vigia() {
    clearTimeout(silencio);
    if (situacao.textContent !== "Leitura contínua ligada.") situacao.textContent = "Leitura contínua ligada.";
    silencio = setTimeout(() => {
      if (fonte === null) return;
      fonte.close();
      fonte = null;
      situacao.textContent = "Conexão perdida com o serviço; reconectando...";
      religa = setTimeout(() => { if (continua.checked) liga(); }, 2000);
    }, Math.max(3 * intervalo, 1000));
  }

  function liga() {
    clearTimeout(religa);
    fonte = new EventSource(url("/events"));
    fonte.onopen = () => {
      situacao.textContent = "Leitura contínua ligada.";
      carrega();  // the service may have restarted with another word
    };
    fonte.onmessage = (e) => {
      vigia();
      mostra(JSON.parse(e.data));
    };
    // The service's heartbeat, when no reading came for an interval.
    fonte.addEventListener("heartbeat", (e) => {
      const dados = JSON.parse(e.data);
      if (Number.isInteger(dados.interval) && dados.interval > 0) intervalo = dados.interval;
      vigia();
    });
    fonte.onerror = () => {
      situacao.textContent = "Sem conexão com o serviço; reconectando...";
      // The browser retries by itself; after a refusal it gives up, so
      // start again here.
      if (fonte.readyState === EventSource.CLOSED) {
        fonte = null;
        religa = setTimeout(() => { if (continua.checked) liga(); }, 2000);
      }
    };
  }

  function desliga() {
    clearTimeout(religa);
    clearTimeout(silencio);
    if (fonte !== null) fonte.close();
    fonte = null;
    situacao.textContent = "Leitura contínua desligada.";
  }

  continua.addEventListener("change", () => {
    // Announcing every reading would drown a screen reader.
    peso.setAttribute("aria-live", continua.checked ? "off" : "polite");
    if (continua.checked) liga(); else desliga();
  });
  ler.addEventListener("click", lePeso);
  for (const lista of Object.values(listas)) lista.addEventListener("change", altera);
  continua.checked = false;
  carrega();
})();
