"use strict";
// What the main weight and every card of several scales share: a reading's
// state in the page's own Portuguese words, whatever language the service
// runs in; the stable mark; when the weight was read; and the last weight
// kept, greyed, with its time, once the scale or the service is out of
// reach.
window.gravexLeitura = (function () {
  const ESTADOS = {
    ok: "ok",
    unstable: "instável",
    negative: "peso negativo",
    overload: "sobrecarga",
    underload: "abaixo de zero",
    "no-answer": "sem resposta",
    garbled: "bytes sem quadro",
    disconnected: "desconectada",
  };
  const SEM_SERVICO = "sem conexão com o serviço";

  // What to do about a reading without a weight, in the page's words (the
  // reading's `error` is the service's, in its own language). `dispositivo`:
  // what stands behind the port, when the service names it.
  function conselhoDe(l, dispositivo) {
    if (pesoDe(l) !== null) return "";
    const onde = dispositivo || l.port || "a porta";
    if (l.outcome === "port_not_opened" || l.state === "disconnected") return onde + " sumiu: confira o cabo";
    if (l.state === "garbled") return "Resposta ilegível: confira a velocidade e o protocolo, ou use gravex detect";
    if (l.state === "no-answer" || l.outcome === "empty")
      return "A balança não respondeu: confira se está ligada e o cabo de " + onde;
    if (l.state === "overload") return "Sobrecarga: tire peso da balança";
    if (l.state === "underload") return "Abaixo de zero: confira o prato e faça o zero";
    return "Falha na leitura" + (typeof l.error === "string" && l.error ? ": " + l.error : "");
  }

  // The state of a reading: the protocol's when it tells one, else what the
  // reading's outcome says.
  function estadoDe(l) {
    if (l.outcome === "port_not_opened") return ESTADOS.disconnected;
    if (typeof l.state === "string" && ESTADOS[l.state]) return ESTADOS[l.state];
    if (l.outcome === "failed") return "falha na leitura";
    return l.outcome === "weight" ? ESTADOS.ok : ESTADOS["no-answer"];
  }

  // The reading's weight text, or null when it has none.
  function pesoDe(l) {
    return typeof l.weight === "string" && l.weight.trim() !== "" && (l.outcome === undefined || l.outcome === "weight")
      ? l.weight : null;
  }

  const hora = (instante) => new Date(instante).toLocaleTimeString("pt-BR", { hour12: false });

  function escreve(elemento, texto) {
    if (elemento.textContent !== texto) elemento.textContent = texto;
  }

  // A weight is never cut. Its number and unit stay on one line ("numero");
  // words after them wrap under it. Where even that line is wider than its
  // box in the page's type, the type shrinks just enough, never growing past
  // what the style gives; a narrower or wider box fits it anew.
  const NUMERO = /^(\s*[-+]?\d[\d.,]*(?:\s*[^\s\d]{1,3}(?=\s|$))?)([\s\S]*)$/;
  const larguras = new WeakMap();
  const vigia = typeof ResizeObserver === "function"
    ? new ResizeObserver((entradas) => {
      // Fitted on the next frame: a size changed inside this callback would
      // be a resize loop.
      for (const e of entradas) {
        if (larguras.get(e.target) !== e.target.clientWidth) requestAnimationFrame(() => cabe(e.target));
      }
    })
    : null;

  function cabe(elemento) {
    elemento.style.fontSize = "";
    const largura = elemento.clientWidth;
    larguras.set(elemento, largura);
    // Type width grows with its size: one step nearly always does; a few
    // more, a pixel smaller each, settle rounding. Never below 6 px.
    for (let i = 0; i < 6 && largura > 0 && elemento.scrollWidth > largura; i++) {
      const tamanho = parseFloat(getComputedStyle(elemento).fontSize);
      const menor = Math.floor((tamanho * largura) / elemento.scrollWidth) - (i > 0 ? 1 : 0);
      elemento.style.fontSize = Math.max(6, Math.min(menor, tamanho - 0.5)) + "px";
    }
  }

  // A weight's number and unit without the words after them.
  function soNumero(texto) {
    const m = NUMERO.exec(texto);
    return m ? m[1].trim() : texto;
  }

  function escrevePeso(elemento, texto) {
    if (elemento.textContent !== texto) {
      const m = NUMERO.exec(texto);
      if (m) {
        const numero = document.createElement("span");
        numero.className = "numero";
        numero.textContent = m[1];
        elemento.replaceChildren(numero, m[2]);
      } else {
        elemento.textContent = texto;
      }
    }
    if (vigia && !larguras.has(elemento)) vigia.observe(elemento);
    cabe(elemento);
  }

  // One weight on the page. `e`: its elements, `caixa` (greyed by the class
  // "antigo"), `peso`, `estavel`, `estado` and `quando`.
  class Mostrador {
    constructor(e) {
      this.e = e;
      this.ultimo = null;  // the last weight: its text and when it was read
    }

    // Shows a reading; true when it had a weight.
    mostra(l) {
      const p = pesoDe(l);
      const instante = Date.parse(l.time) || Date.now();
      // The words after the number are the protocol's state, said once,
      // beside the weight.
      if (p !== null) this.ultimo = { texto: ESTADOS[l.state] ? soNumero(p) : p, instante };
      this.e.caixa.classList.toggle("antigo", p === null);
      escrevePeso(this.e.peso, this.ultimo ? this.ultimo.texto : "");
      escreve(this.e.quando, p !== null ? "Lido às " + hora(instante) : this.legenda());
      this.e.estavel.hidden = p === null || l.stable !== true;
      escreve(this.e.estado, estadoDe(l));
      return p !== null;
    }

    // The service is out of reach: the last weight stays, greyed, never
    // looking live.
    perdida() {
      this.e.caixa.classList.add("antigo");
      escrevePeso(this.e.peso, this.ultimo ? this.ultimo.texto : "");
      escreve(this.e.quando, this.legenda());
      this.e.estavel.hidden = true;
      escreve(this.e.estado, SEM_SERVICO);
    }

    // Another scale from now on: its weight is not this one's.
    esquece() {
      this.ultimo = null;
      this.e.caixa.classList.remove("antigo");
      escrevePeso(this.e.peso, "");
      escreve(this.e.quando, "");
      escreve(this.e.estado, "");
      this.e.estavel.hidden = true;
    }

    legenda() {
      return this.ultimo ? "Último peso às " + hora(this.ultimo.instante) : "Nenhum peso lido ainda";
    }
  }

  return { estadoDe, pesoDe, conselhoDe, escreve, escrevePeso, Mostrador };
})();
