"use strict";
// One card per scale of a service started with --scales: its weight, its
// state in Portuguese, a stable mark, when it was last read, and a chart of
// its last minute on a canvas. Live from /events (every scale); a scale that
// is disconnected, or a service that is out of reach, leaves its last weight
// greyed with the time it was read. Nothing here when the service reads one
// scale only.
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

  const { escreve, Mostrador } = window.gravexLeitura;
  // The value for the chart: the typed one, else the first number of the text.
  function valorDe(l) {
    if (typeof l.value === "number") return l.value;
    const m = /-?\d+(?:[.,]\d+)?/.exec(l.weight || "");
    return m ? Number(m[0].replace(",", ".")) : null;
  }

  function novoCartao(porta) {
    const c = document.createElement("article");
    c.className = "cartao";
    c.setAttribute("aria-labelledby", "titulo-" + porta);
    const titulo = document.createElement("h2");
    titulo.id = "titulo-" + porta;
    titulo.textContent = porta;
    const peso = document.createElement("output");
    peso.className = "peso";
    const estavel = document.createElement("span");
    estavel.className = "estavel";
    estavel.textContent = "estável";
    estavel.hidden = true;
    // Said again only when it changes: a screen reader hears a new state,
    // not the same words twice a second.
    const estado = document.createElement("span");
    estado.className = "estado";
    estado.setAttribute("role", "status");
    // The state and the stable mark beside the weight, as on the main one.
    const marcas = document.createElement("p");
    marcas.className = "marcas";
    marcas.append(estado, " ", estavel);
    const quando = document.createElement("p");
    quando.className = "quando";
    const grafico = document.createElement("canvas");
    grafico.width = 320;
    grafico.height = 64;
    grafico.setAttribute("aria-hidden", "true");
    c.append(titulo, peso, marcas, quando, grafico);
    secao.append(c);
    const mostrador = new Mostrador({ caixa: c, peso, estavel, estado, quando });
    const cartao = { c, peso, mostrador, grafico, pontos: [], desenho: 0 };
    cartoes.set(porta, cartao);
    return cartao;
  }

  function mostra(l) {
    if (typeof l.port !== "string") return;
    const k = cartoes.get(l.port) || novoCartao(l.port);
    const instante = Date.parse(l.time) || Date.now();
    if (k.mostrador.mostra(l)) {
      const v = valorDe(l);
      if (v !== null) k.pontos.push([instante, v]);
    }
    while (k.pontos.length && k.pontos[0][0] < instante - JANELA_MS) k.pontos.shift();
    if (!k.desenho) k.desenho = requestAnimationFrame(() => desenha(k));
  }

  function desenha(k) {
    k.desenho = 0;
    const g = k.grafico.getContext("2d"), w = k.grafico.width, h = k.grafico.height;
    g.clearRect(0, 0, w, h);
    if (k.pontos.length < 2) return;
    const fim = k.pontos[k.pontos.length - 1][0];
    let min = Infinity, max = -Infinity;
    for (const [, v] of k.pontos) { min = Math.min(min, v); max = Math.max(max, v); }
    if (max === min) { max += 1; min -= 1; }
    g.strokeStyle = getComputedStyle(k.peso).color;
    g.lineWidth = 2;
    g.beginPath();
    k.pontos.forEach(([t, v], i) => {
      const x = w - ((fim - t) / JANELA_MS) * w, y = h - 3 - ((v - min) / (max - min)) * (h - 6);
      if (i === 0) g.moveTo(x, y); else g.lineTo(x, y);
    });
    g.stroke();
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

  async function carrega() {
    try {
      const r = await fetch(url("/api/balancas"), { cache: "no-store" });
      if (!r.ok) return;
      const lista = (await r.json()).scales || [];
      if (!lista.length) return;
      secao.hidden = false;
      document.body.classList.add("varias");
      for (const b of lista) {
        const k = novoCartao(b.port);
        if (b.reading) mostra(b.reading); else escreve(k.mostrador.e.estado, "aguardando a primeira leitura");
      }
      liga();
    } catch (e) {
      setTimeout(carrega, 2000);
    }
  }
  carrega();
})();
