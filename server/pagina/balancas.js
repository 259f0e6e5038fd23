"use strict";
// One card per scale of a service started with --scales: its name (the
// reading's `name`, else its port), its weight (never cut), its state said
// once, when it was last read, what to do when it gives no weight, a chart
// of its last minute with its range, and its own "Ler", "Tara" and "Zero".
// Live from /events (every scale); a scale that is disconnected, or a
// service that is out of reach, leaves its last weight greyed with the time
// it was read. Nothing here when the service reads one scale only.
(function () {
  const secao = document.getElementById("balancas");
  if (!secao) return;
  const url = (caminho) => new URL(caminho, location.origin).href;
  const JANELA_MS = 60000;
  const cartoes = new Map();
  let fonte = null, religa = null, vigia = null;
  // Every scale is read on its own beat: a stream silent this long has lost
  // the service, even when the connection does not say so (a stopped one).
  const SILENCIO_MS = 5000;

  const { conselhoDe, escreve, Mostrador } = window.gravexLeitura;
  // The value for the chart: the typed one, else the first number of the text.
  function valorDe(l) {
    if (typeof l.value === "number") return l.value;
    const m = /-?\d+(?:[.,]\d+)?/.exec(l.weight || "");
    return m ? Number(m[0].replace(",", ".")) : null;
  }

  function elemento(tipo, classe, texto) {
    const e = document.createElement(tipo);
    if (classe) e.className = classe;
    if (texto) e.textContent = texto;
    return e;
  }

  function novoCartao(b) {
    const porta = b.port;
    const c = elemento("article", "cartao");
    c.setAttribute("aria-labelledby", "titulo-" + porta);
    const titulo = elemento("h2", "", porta);
    titulo.id = "titulo-" + porta;
    // The place and the port under a scale's name, once the reading names it.
    const onde = elemento("p", "onde");
    onde.hidden = true;
    const peso = elemento("output", "peso");
    const estavel = elemento("span", "estavel", "estável");
    estavel.hidden = true;
    // Said again only when it changes: a screen reader hears a new state,
    // not the same words twice a second.
    const estado = elemento("span", "estado");
    estado.setAttribute("role", "status");
    const marcas = elemento("p", "marcas");
    marcas.append(estado, " ", estavel);
    const quando = elemento("p", "quando");
    const conselho = elemento("p", "conselho");
    // The chart and its range: the highest and lowest weight it shows.
    const grafico = elemento("div", "grafico");
    const tela = elemento("canvas");
    tela.setAttribute("aria-hidden", "true");
    const maximo = elemento("span", "maximo"), minimo = elemento("span", "minimo");
    const janela = elemento("span", "janela", "último minuto");
    grafico.append(maximo, tela, minimo, janela);
    const acoes = elemento("div", "acoes-cartao");
    const ler = elemento("button", "ler", "Ler");
    const tara = elemento("button", "tara", "Tara"), zero = elemento("button", "zero", "Zero");
    for (const botao of [ler, tara, zero]) {
      botao.type = "button";
      botao.setAttribute("aria-describedby", titulo.id);
    }
    tara.hidden = zero.hidden = true;
    acoes.append(ler, tara, zero);
    // A weighing recorded from this card: its reference, then its ID.
    const registro = elemento("div", "registro");
    const referencia = elemento("input", "referencia");
    referencia.type = "text";
    referencia.maxLength = 256;
    referencia.id = "referencia-" + porta;
    referencia.setAttribute("autocomplete", "off");
    const rotuloRef = elemento("label", "", "Referência");
    rotuloRef.htmlFor = referencia.id;
    const registrar = elemento("button", "registrar", "Registrar");
    registrar.type = "button";
    registrar.setAttribute("aria-describedby", titulo.id);
    registro.append(rotuloRef, referencia, registrar);
    registro.hidden = true;
    const resultado = elemento("p", "resultado-cartao");
    resultado.setAttribute("role", "status");
    c.append(titulo, onde, peso, marcas, quando, conselho, grafico, acoes, registro, resultado);
    secao.append(c);
    const mostrador = new Mostrador({ caixa: c, peso, estavel, estado, quando });
    const cartao = {
      porta, c, titulo, onde, peso, conselho, mostrador, grafico, tela, maximo, minimo, resultado, tara, zero,
      registro, referencia,
      comandos: b.commands || {}, dispositivo: typeof b.device === "string" ? b.device : null,
      pontos: [], casas: null, unidade: "", virgula: false, desenho: 0, ocupado: false,
    };
    ler.addEventListener("click", () => pede(cartao, ler, "ler"));
    tara.addEventListener("click", () => pede(cartao, tara, "tare"));
    zero.addEventListener("click", () => pede(cartao, zero, "zero"));
    registrar.addEventListener("click", () => registra(cartao, registrar));
    cartoes.set(porta, cartao);
    permite(cartao);
    return cartao;
  }

  // Tare and zero only for those who may change the scale (the service's
  // answer in /api/estado, kept by the page's main script), and only where
  // this scale's protocol has them.
  function permite(k) {
    const pode = window.gravexEstado ? window.gravexEstado.canChange === true : false;
    k.tara.hidden = !(pode && k.comandos.tare === true);
    k.zero.hidden = !(pode && k.comandos.zero === true);
    k.registro.hidden = !(window.gravexEstado && window.gravexEstado.canWeigh === true);
  }
  document.addEventListener("gravex:estado", () => { for (const k of cartoes.values()) permite(k); });

  // Why the service refused, in its words when it gave them.
  async function motivo(r) {
    try {
      const corpo = await r.json();
      if (typeof corpo.error === "string") return corpo.error;
    } catch (e) { /* no JSON: the status */ }
    return r.status === 403 ? "sem permissão" : "HTTP " + r.status;
  }

  // A reading, tare or zero of this card's scale. Busy, the button keeps the
  // focus and ignores presses.
  async function pede(k, botao, qual) {
    if (k.ocupado) return;
    k.ocupado = true;
    botao.setAttribute("aria-disabled", "true");
    const caminho = qual === "ler" ? "/api/leitura" : qual === "tare" ? "/api/tara" : "/api/zero";
    escreve(k.resultado, qual === "ler" ? "Lendo…" : qual === "tare" ? "Fazendo a tara…" : "Zerando…");
    try {
      const r = await fetch(url(caminho), {
        method: "POST", headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ port: k.porta }), cache: "no-store",
      });
      if (!r.ok) throw new Error(await motivo(r));
      if (qual === "ler") {
        mostra(await r.json());
        escreve(k.resultado, "");
      } else {
        escreve(k.resultado, qual === "tare" ? "Tara feita." : "Zero feito.");
      }
    } catch (e) {
      const porque = e instanceof TypeError ? "serviço indisponível" : e.message;
      const o = qual === "ler" ? "A leitura" : qual === "tare" ? "A tara" : "O zero";
      escreve(k.resultado, o + " não foi feit" + (qual === "zero" ? "o" : "a") + ": " + porque);
    } finally {
      k.ocupado = false;
      botao.removeAttribute("aria-disabled");
    }
  }

  // Why no weighing was recorded, in the page's words for what the service
  // may answer.
  const RECUSAS = {
    400: "informe a referência (até 256 caracteres)",
    403: "sem permissão para registrar",
    404: "a balança não é lida pelo serviço",
    409: "a balança não deu um peso estável",
    503: "o serviço está sem armazenamento de registros (em uso por outro serviço ou sem acesso)",
    507: "o armazenamento de registros está cheio ou o disco não aceita gravação",
  };

  // A stable weighing of this card's scale, stored with its reference: its
  // ID and net weight once the service has it durably, else why not.
  async function registra(k, botao) {
    if (k.ocupado) return;
    const referencia = k.referencia.value.trim();
    if (!referencia) {
      escreve(k.resultado, "Nada registrado: " + RECUSAS[400]);
      k.referencia.focus();
      return;
    }
    k.ocupado = true;
    botao.setAttribute("aria-disabled", "true");
    escreve(k.resultado, "Registrando…");
    try {
      const r = await fetch(url("/api/pesagem"), {
        method: "POST", headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ reference: referencia, port: k.porta }), cache: "no-store",
      });
      if (!r.ok) throw new Error(RECUSAS[r.status] || await motivo(r));
      const p = await r.json();
      const peso = p.unit ? p.net + " " + p.unit : p.net;
      escreve(k.resultado, "Registrado: ID " + p.id + ", líquido " + peso);
      k.referencia.value = "";
    } catch (e) {
      const porque = e instanceof TypeError ? "serviço indisponível" : e.message;
      escreve(k.resultado, "Nada registrado: " + porque);
    } finally {
      k.ocupado = false;
      botao.removeAttribute("aria-disabled");
    }
  }

  function mostra(l) {
    if (typeof l.port !== "string") return;
    const k = cartoes.get(l.port) || novoCartao({ port: l.port });
    // The scale's name and place, when the service gives them.
    if (typeof l.name === "string" && l.name.trim() !== "") {
      escreve(k.titulo, l.name);
      const lugar = typeof l.place === "string" && l.place.trim() !== "" ? l.place + " · " : "";
      escreve(k.onde, lugar + k.porta);
      k.onde.hidden = false;
    }
    const instante = Date.parse(l.time) || Date.now();
    if (k.mostrador.mostra(l)) {
      const v = valorDe(l);
      if (v !== null) k.pontos.push([instante, v]);
      if (Number.isInteger(l.decimals)) k.casas = l.decimals;
      if (typeof l.unit === "string") k.unidade = l.unit;
      k.virgula = /\d,\d/.test(l.weight);
    }
    escreve(k.conselho, conselhoDe(l, k.dispositivo));
    while (k.pontos.length && k.pontos[0][0] < instante - JANELA_MS) k.pontos.shift();
    if (!k.desenho) k.desenho = requestAnimationFrame(() => desenha(k));
  }

  // A value of the chart's range in the weight's own form: its decimal
  // places, its separator, its unit.
  function rotulo(k, v) {
    const casas = k.casas !== null ? k.casas : (Number.isInteger(v) ? 0 : 2);
    let t = v.toFixed(Math.min(Math.max(casas, 0), 9));
    if (k.virgula) t = t.replace(".", ",");
    return k.unidade ? t + " " + k.unidade : t;
  }

  // The range the chart shows: the minute's lowest to highest weight; a
  // weight that stood still gets a band around it of ten steps of its last
  // decimal place (or 1% of it, when that is more), so its line sits in the
  // middle of a scale that still says something.
  function faixa(k) {
    let min = Infinity, max = -Infinity;
    for (const [, v] of k.pontos) { min = Math.min(min, v); max = Math.max(max, v); }
    if (max === min) {
      const passo = k.casas !== null ? 10 * Math.pow(10, -k.casas) : 1;
      const d = Math.max(passo, Math.abs(max) * 0.01);
      return [min - d, max + d];
    }
    return [min, max];
  }

  function desenha(k) {
    k.desenho = 0;
    const tela = k.tela, escala = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(tela.clientWidth * escala)), h = Math.max(1, Math.round(tela.clientHeight * escala));
    if (tela.width !== w || tela.height !== h) { tela.width = w; tela.height = h; }
    const g = tela.getContext("2d");
    g.clearRect(0, 0, w, h);
    k.grafico.classList.toggle("vazio", !k.pontos.length);
    if (!k.pontos.length) {
      escreve(k.maximo, "");
      escreve(k.minimo, "sem peso no último minuto");
      return;
    }
    const [min, max] = faixa(k);
    escreve(k.maximo, rotulo(k, max));
    escreve(k.minimo, rotulo(k, min));
    const cor = getComputedStyle(k.peso).color;
    // The range's edges, faint, so that the line is read against them.
    g.strokeStyle = getComputedStyle(k.minimo).color;
    g.globalAlpha = 0.4;
    g.lineWidth = escala;
    g.beginPath();
    g.moveTo(0, escala / 2); g.lineTo(w, escala / 2);
    g.moveTo(0, h - escala / 2); g.lineTo(w, h - escala / 2);
    g.stroke();
    g.globalAlpha = 1;
    g.strokeStyle = g.fillStyle = cor;
    g.lineWidth = 2 * escala;
    const fim = k.pontos[k.pontos.length - 1][0];
    const x = (t) => w - ((fim - t) / JANELA_MS) * w;
    const y = (v) => h - 3 * escala - ((v - min) / (max - min)) * (h - 6 * escala);
    g.beginPath();
    k.pontos.forEach(([t, v], i) => { if (i === 0) g.moveTo(x(t), y(v)); else g.lineTo(x(t), y(v)); });
    g.stroke();
    // The latest weight, a dot at the right: a single reading shows too.
    const [, ultimo] = k.pontos[k.pontos.length - 1];
    g.beginPath();
    g.arc(w - 3 * escala, y(ultimo), 3 * escala, 0, 2 * Math.PI);
    g.fill();
  }

  function perdida() {
    for (const k of cartoes.values()) k.mostrador.perdida();
  }

  function liga() {
    clearTimeout(religa);
    fonte = new EventSource(url("/events"));
    fonte.onmessage = (e) => {
      clearTimeout(vigia);
      vigia = setTimeout(perdida, SILENCIO_MS);
      mostra(JSON.parse(e.data));
    };
    fonte.onerror = () => {
      perdida();
      if (fonte.readyState === EventSource.CLOSED) {
        fonte = null;
        religa = setTimeout(liga, 2000);
      }
    };
  }

  // A chart drawn for another width is drawn again.
  window.addEventListener("resize", () => {
    for (const k of cartoes.values()) if (!k.desenho) k.desenho = requestAnimationFrame(() => desenha(k));
  });

  async function carrega() {
    try {
      const r = await fetch(url("/api/balancas"), { cache: "no-store" });
      if (!r.ok) return;
      const lista = (await r.json()).scales || [];
      if (!lista.length) return;
      secao.hidden = false;
      document.body.classList.add("varias");
      // The weight under the cards is the configured scale's, the one
      // IBalanca reads: said so once there are several.
      const rotulo = document.getElementById("rotulo-peso");
      if (rotulo) rotulo.textContent = "Balança configurada";
      for (const b of lista) {
        const k = novoCartao(b);
        if (b.reading) mostra(b.reading); else escreve(k.mostrador.e.estado, "aguardando a primeira leitura");
      }
      liga();
    } catch (e) {
      setTimeout(carrega, 2000);
    }
  }
  carrega();
})();
