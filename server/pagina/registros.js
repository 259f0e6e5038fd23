"use strict";
// For those who may change the scale: the audit trail's two counts, never
// reset (from /api/estado), and "Verificar registros", the whole chain of
// the service's records checked (/api/registros/verificacao), each record
// found changed, deleted, inserted or out of order named by its ID.
(function () {
  const secao = document.getElementById("auditoria");
  if (!secao) return;
  const $ = (id) => document.getElementById(id);
  const verificar = $("verificar"), saida = $("verificacao"), achados = $("achados");
  const { escreve } = window.gravexLeitura;
  let ocupado = false;

  document.addEventListener("gravex:estado", () => {
    const a = window.gravexEstado && window.gravexEstado.audit;
    secao.hidden = !a;
    if (!a) return;
    escreve($("alteracoes"), String(a.configurationChanges));
    escreve($("comandos-auditados"), String(a.commands));
  });

  const DANOS = {
    changed: "alterado", deleted: "apagado", inserted: "inserido", reordered: "fora de ordem",
  };

  function achado(a) {
    if (a.kind === "seal") return "O selo do armazenamento falta ou foi alterado";
    const ids = a.to ? "Registros " + a.id + " a " + a.to : "Registro " + a.id;
    return ids + ": " + (DANOS[a.kind] || a.kind);
  }

  verificar.addEventListener("click", async () => {
    if (ocupado) return;
    ocupado = true;
    verificar.setAttribute("aria-disabled", "true");
    achados.replaceChildren();
    escreve(saida, "Verificando…");
    try {
      const r = await fetch(new URL("/api/registros/verificacao", location.origin).href, { cache: "no-store" });
      if (r.status === 503) throw new Error("o serviço está sem armazenamento de registros");
      if (r.status === 403) throw new Error("sem permissão");
      if (!r.ok) throw new Error("HTTP " + r.status);
      const v = await r.json();
      if (v.valid) {
        escreve(saida, "Os " + v.records + " registros conferem: a cadeia está íntegra.");
      } else {
        escreve(saida, v.wrong_key ? "Nenhum registro confere: a chave não é a deste armazenamento."
                                   : "A cadeia NÃO está íntegra:");
        achados.replaceChildren(...(v.findings || []).map((a) => {
          const li = document.createElement("li");
          li.textContent = achado(a);
          return li;
        }));
      }
    } catch (e) {
      escreve(saida, "Verificação não feita: " + (e instanceof TypeError ? "serviço indisponível" : e.message));
    } finally {
      ocupado = false;
      verificar.removeAttribute("aria-disabled");
    }
  });
})();
