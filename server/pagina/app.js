"use strict";
// The live page of gravex-service: one reading on "Ler Peso", a stream of
// readings while "Leitura contínua" is on, and the service's configuration
// word in three lists. Every request goes to this page's own origin.
(function () {
  const $ = (id) => document.getElementById(id);
  const peso = $("peso"), falha = $("falha"), situacao = $("situacao");
  const ler = $("ler"), continua = $("continua"), grupo = $("configuracao"), aplicar = $("aplicar");
  const anuncio = $("anuncio");
  const listas = { porta: $("porta"), modelo: $("modelo"), modo: $("modo") };
  // Why the lists are disabled, as /api/estado names it.
  const avisos = {
    usuario: "Seu usuário só pode ler: a configuração não pode ser alterada.",
    servico: "Este serviço só permite leitura: a configuração não pode ser alterada.",
  };
  let estado = null;
  let fonte = null, portaDaFonte = null;
  let religa = null;
  let lendo = false;
  // A refusal stays in the status line until the next action, whatever the
  // retries after it find.
  let recusa = false;
  const FORA = "Serviço indisponível; tentando de novo.";
  // The page's own words for how a reading ended, whatever language the
  // service runs in.
  const FALHAS = {
    "no-answer": "A balança não respondeu",
    garbled: "Resposta ilegível: confira velocidade e protocolo",
    port_not_opened: "Desconectada: a porta não abriu",
    failed: "Falha na leitura",
  };
  // Continuous readings are said at most this often, and only when the weight changed.
  const ANUNCIO_MS = 5000;
  let anunciado = "", anunciadoEm = 0;

  // A live region said again only when its words change.
  function escreve(elemento, texto) {
    if (elemento.textContent !== texto) elemento.textContent = texto;
  }
  function diz(texto) {
    recusa = false;
    escreve(situacao, texto);
  }
  function novaAcao() {
    recusa = false;
  }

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

  const portaConfigurada = () => (estado !== null ? estado.portas[estado.porta] || null : null);

  // The reading's weight, or nothing when it has none; and the page's word
  // for why not.
  function pesoDe(l) {
    const p = typeof l.weight === "string" ? l.weight : l.peso;
    return typeof p === "string" && p.trim() !== "" && (l.outcome === undefined || l.outcome === "weight") ? p : null;
  }
  function falhaDe(l) {
    if (l.outcome === "port_not_opened") return FALHAS.port_not_opened;
    if (FALHAS[l.state]) return FALHAS[l.state];
    if (l.outcome === "failed" || typeof l.falha === "string") return FALHAS.failed;
    return FALHAS["no-answer"];
  }

  function mostra(leitura) {
    peso.classList.toggle("longo", textoLongo());
    const p = pesoDe(leitura);
    escreve(peso, p === null ? "" : p);
    escreve(falha, p === null ? falhaDe(leitura) : "");
  }

  // The stream's weight, said politely and seldom.
  function anuncia(leitura) {
    const p = pesoDe(leitura);
    if (p === null || p === anunciado || Date.now() - anunciadoEm < ANUNCIO_MS) return;
    anunciado = p;
    anunciadoEm = Date.now();
    anuncio.textContent = p;
  }

  function preenche(lista, linhas, posicao) {
    // The same rows are kept, not rebuilt: a list being used keeps its options.
    const iguais = lista.options.length === linhas.length && linhas.every((t, i) => lista.options[i].text === t);
    if (!iguais) lista.replaceChildren(...linhas.map((texto, i) => new Option(texto, String(i))));
    // A position no row holds shows no selection, as in the tester.
    lista.selectedIndex = posicao >= 0 && posicao < linhas.length ? posicao : -1;
  }

  function aplica(novo) {
    estado = novo;
    if (recusa === false && situacao.textContent === FORA) situacao.textContent = "";
    preenche(listas.porta, novo.portas, novo.porta);
    preenche(listas.modelo, novo.modelos, novo.modelo);
    preenche(listas.modo, novo.modos, novo.modo);
    grupo.disabled = !novo.podeAlterar;
    aplicar.hidden = !novo.podeAlterar;
    if (fonte !== null && portaDaFonte !== portaConfigurada()) religaFonte();
    const aviso = $("aviso-leitura");
    aviso.textContent = novo.podeAlterar ? "" : avisos[novo.somenteLeitura] || avisos.usuario;
    aviso.hidden = novo.podeAlterar;
  }

  async function carrega() {
    try {
      const r = await fetch(url("/api/estado"), { cache: "no-store" });
      if (r.status === 401) {
        // Asking again would only count more failures against this address.
        recusa = true;
        situacao.textContent = "Configuração indisponível: " + await motivo(r) + ".";
        return;
      }
      if (!r.ok) throw new Error("HTTP " + r.status);
      aplica(await r.json());
    } catch (e) {
      if (!recusa) situacao.textContent = FORA;
      setTimeout(carrega, 2000);
    }
  }

  async function altera() {
    const p = listas.porta.selectedIndex, m = listas.modelo.selectedIndex, o = listas.modo.selectedIndex;
    if (p < 0 || m < 0 || o < 0) return;
    const palavra = p * 16 + m * 2 + o;
    novaAcao();
    try {
      const r = await fetch(url("/api/configuracao"), {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: String(palavra),
        cache: "no-store",
      });
      if (!r.ok) throw new Error(await motivo(r));
      aplica(await r.json());
      diz("Configuração alterada.");
    } catch (e) {
      // fetch's own failure is the browser's English: the page says it.
      const porque = e instanceof TypeError ? "serviço indisponível" : e.message;
      diz("A configuração não foi alterada: " + porque);
      recusa = true;
      // The lists show the word the service has, not the refused one.
      if (estado !== null) aplica(estado);
      carrega();
    }
  }

  async function lePeso() {
    // Busy, the button keeps the focus and ignores presses: a disabled one
    // would drop the focus to the page.
    if (lendo) return;
    lendo = true;
    novaAcao();
    ler.setAttribute("aria-disabled", "true");
    peso.classList.remove("longo");
    peso.textContent = "Lendo…";
    falha.textContent = "";
    try {
      const r = await fetch(url("/api/leitura"), { method: "POST", cache: "no-store" });
      if (!r.ok) throw new Error("HTTP " + r.status);
      mostra(await r.json());
    } catch (e) {
      peso.textContent = "";
      falha.textContent = "O serviço requisitado não está disponível";
    } finally {
      lendo = false;
      ler.removeAttribute("aria-disabled");
    }
  }

  function liga() {
    clearTimeout(religa);
    // Only the configured scale's readings: a service with several scales
    // streams them all on /events.
    portaDaFonte = portaConfigurada();
    fonte = new EventSource(url(portaDaFonte ? "/events?port=" + encodeURIComponent(portaDaFonte) : "/events"));
    fonte.onopen = () => {
      if (!recusa) situacao.textContent = "Leitura contínua ligada.";
      carrega();  // the service may have restarted with another word
    };
    fonte.onmessage = (e) => {
      const leitura = JSON.parse(e.data);
      if (typeof leitura.port === "string" && portaDaFonte !== null && leitura.port !== portaDaFonte) return;
      mostra(leitura);
      anuncia(leitura);
    };
    fonte.onerror = () => {
      if (!recusa) situacao.textContent = "Sem conexão com o serviço; reconectando...";
      // The browser retries by itself; after a refusal it gives up, so
      // start again here.
      if (fonte.readyState === EventSource.CLOSED) {
        fonte = null;
        religa = setTimeout(() => { if (continua.checked) liga(); }, 2000);
      }
    };
  }

  function religaFonte() {
    fonte.close();
    fonte = null;
    liga();
  }

  function desliga() {
    clearTimeout(religa);
    if (fonte !== null) fonte.close();
    fonte = null;
    diz("Leitura contínua desligada.");
  }

  continua.addEventListener("change", () => {
    // Announcing every reading would drown a screen reader.
    peso.setAttribute("aria-live", continua.checked ? "off" : "polite");
    novaAcao();
    if (continua.checked) liga(); else desliga();
  });
  ler.addEventListener("click", lePeso);
  // A change is applied on "Aplicar" only: arrow keys on a closed list step
  // through its rows, and each step must not rewrite the service's word.
  aplicar.addEventListener("click", altera);
  continua.checked = false;
  carrega();
})();
