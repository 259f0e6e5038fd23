"use strict";
// The live page of gravex-service: one reading on "Ler Peso", a stream of
// readings while "Leitura contínua" is on, tare and zero for those who may
// change the scale, and the service's configuration word in three lists.
// Every request goes to this page's own origin.
(function () {
  const $ = (id) => document.getElementById(id);
  const { pesoDe, escreve, escrevePeso, Mostrador } = window.gravexLeitura;
  const peso = $("peso"), falha = $("falha"), situacao = $("situacao");
  const ler = $("ler"), continua = $("continua"), grupo = $("configuracao"), aplicar = $("aplicar");
  const anuncio = $("anuncio"), comandos = $("comandos"), resultado = $("resultado");
  const botoes = { tare: $("tara"), zero: $("zero") };
  const mostrador = new Mostrador({ caixa: $("mostrador"), peso, estavel: $("estavel"), estado: $("estado"), quando: $("quando") });
  const listas = { porta: $("porta"), modelo: $("modelo"), modo: $("modo") };
  // Why the lists are disabled, as /api/estado names it.
  const avisos = {
    user: "Seu usuário só pode ler: a configuração não pode ser alterada.",
    service: "Este serviço só permite leitura: a configuração não pode ser alterada.",
  };
  let estado = null;
  let fonte = null, portaDaFonte = null;
  let religa = null;
  let lendo = false;
  let comandando = false;
  let portaMostrada = null;  // the scale whose weight the page shows
  // A refusal stays in the status line until the next action, whatever the
  // retries after it find.
  let recusa = false;
  const FORA = "Serviço indisponível; tentando de novo.";
  // The page's own words for how a reading ended, whatever language the
  // service runs in.
  const FALHAS = {
    "no-answer": "A balança não respondeu",
    garbled: "Resposta ilegível: confira a velocidade e o protocolo, ou use gravex detect",
    port_not_opened: "Desconectada: a porta não abriu",
    failed: "Falha na leitura",
  };
  // Continuous readings are said at most this often, and only when the weight changed.
  const ANUNCIO_MS = 5000;
  let anunciado = "", anunciadoEm = 0;

  function diz(texto) {
    recusa = false;
    escreve(situacao, texto);
  }
  function novaAcao() {
    recusa = false;
    escreve(resultado, "");
  }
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
        if (typeof corpo.error === "string") return corpo.error;
      } catch (e) { /* no JSON after all: the status below */ }
    }
    if (r.status === 401) return "usuário ou senha recusados; recarregue a página e entre de novo";
    if (r.status === 403) return "sem permissão para alterar a configuração";
    return "HTTP " + r.status;
  }

  function textoLongo() {
    const m = listas.modelo.selectedIndex;
    return estado !== null && m >= 0 && estado.longText[m] === true;
  }

  const portaConfigurada = () => (estado !== null ? estado.ports[estado.port] || null : null);

  // The page's words for why a reading has no weight.
  function falhaDe(l) {
    if (l.outcome === "port_not_opened") return FALHAS.port_not_opened;
    if (FALHAS[l.state]) return FALHAS[l.state];
    if (l.outcome === "failed" || typeof l.falha === "string") return FALHAS.failed;
    return FALHAS["no-answer"];
  }

  function mostra(leitura) {
    peso.classList.toggle("longo", textoLongo());
    escreve(falha, mostrador.mostra(leitura) ? "" : falhaDe(leitura));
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
    // What the one asking may do, for the cards' own tare and zero.
    window.gravexEstado = novo;
    document.dispatchEvent(new Event("gravex:estado"));
    if (recusa === false && situacao.textContent === FORA) situacao.textContent = "";
    preenche(listas.porta, novo.ports, novo.port);
    preenche(listas.modelo, novo.models, novo.model);
    preenche(listas.modo, novo.modes, novo.mode);
    grupo.disabled = !novo.canChange;
    aplicar.hidden = !novo.canChange;
    // Tare and zero only for those who may change the scale, and only
    // where its protocol has them.
    const tem = novo.commands || {};
    for (const [nome, botao] of Object.entries(botoes)) {
      const oculto = !(novo.canChange && tem[nome] === true);
      // A button that goes away with the focus hands it to "Ler Peso", not
      // to the page.
      if (oculto && document.activeElement === botao) ler.focus();
      botao.hidden = oculto;
    }
    comandos.hidden = botoes.tare.hidden && botoes.zero.hidden;
    if (portaMostrada !== portaConfigurada()) {
      if (portaMostrada !== null) mostrador.esquece();
      portaMostrada = portaConfigurada();
    }
    if (fonte !== null && portaDaFonte !== portaConfigurada()) religaFonte();
    const aviso = $("aviso-leitura");
    aviso.textContent = novo.canChange ? "" : avisos[novo.readOnly] || avisos.user;
    aviso.hidden = novo.canChange;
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
    escrevePeso(peso, "Lendo…");
    falha.textContent = "";
    try {
      const r = await fetch(url("/api/leitura"), { method: "POST", cache: "no-store" });
      if (!r.ok) throw new Error("HTTP " + r.status);
      mostra(await r.json());
    } catch (e) {
      mostrador.perdida();
      falha.textContent = "O serviço requisitado não está disponível";
    } finally {
      lendo = false;
      ler.removeAttribute("aria-disabled");
    }
  }

  // Tare or zero of the scale shown, its outcome on a line of its own that
  // the stream's status does not overwrite. Busy, the button keeps the
  // focus and ignores presses, as "Ler Peso" does.
  async function comanda(nome, botao) {
    const porta = portaConfigurada();
    if (comandando || porta === null) return;
    comandando = true;
    const palavra = nome === "tare" ? "tara" : "zero";
    botao.setAttribute("aria-disabled", "true");
    escreve(resultado, (nome === "tare" ? "Fazendo a tara de " : "Zerando ") + porta + "…");
    try {
      const r = await fetch(url(nome === "tare" ? "/api/tara" : "/api/zero"), {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ port: porta }),
        cache: "no-store",
      });
      if (!r.ok) throw new Error(await motivo(r));
      escreve(resultado, nome === "tare" ? "Tara feita em " + porta + "." : "Zero feito em " + porta + ".");
    } catch (e) {
      const porque = e instanceof TypeError ? "serviço indisponível" : e.message;
      escreve(resultado, "A " + palavra + " não foi feita: " + porque);
    } finally {
      comandando = false;
      botao.removeAttribute("aria-disabled");
    }
  }

  // Three intervals without a reading or a heartbeat: the connection is
  // lost, even when the browser has not noticed (a service that stopped
  // without closing); the page says so and connects again.
  function vigia() {
    clearTimeout(silencio);
    if (!recusa) escreve(situacao, "Leitura contínua ligada.");
    silencio = setTimeout(() => {
      if (fonte === null) return;
      fonte.close();
      fonte = null;
      mostrador.perdida();
      situacao.textContent = "Conexão perdida com o serviço; reconectando...";
      religa = setTimeout(() => { if (continua.checked) liga(); }, 2000);
    }, Math.max(3 * intervalo, 1000));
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
      vigia();
      const leitura = JSON.parse(e.data);
      if (typeof leitura.port === "string" && portaDaFonte !== null && leitura.port !== portaDaFonte) return;
      mostra(leitura);
      anuncia(leitura);
    };
    // The service's heartbeat, when no reading came for an interval.
    fonte.addEventListener("heartbeat", (e) => {
      const dados = JSON.parse(e.data);
      if (Number.isInteger(dados.interval) && dados.interval > 0) intervalo = dados.interval;
      vigia();
    });
    fonte.onerror = () => {
      mostrador.perdida();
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
    clearTimeout(silencio);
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
  for (const [nome, botao] of Object.entries(botoes)) botao.addEventListener("click", () => comanda(nome, botao));
  // A change is applied on "Aplicar" only: arrow keys on a closed list step
  // through its rows, and each step must not rewrite the service's word.
  aplicar.addEventListener("click", altera);
  continua.checked = false;
  carrega();
})();
