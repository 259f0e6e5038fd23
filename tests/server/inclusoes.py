#!/usr/bin/env python3
"""No include loop inside server/: each file's header and source are one unit
(server/Leituras.h and server/Leituras.cpp are "server/Leituras"), linked to
the units their `#include "server/..."` lines name; the test fails naming
every loop it finds."""
import os
import re
import sys

INCLUSAO = re.compile(r'^\s*#\s*include\s+"(server/[^"]+)"', re.M)


def unidades(raiz):
    """{"server/Leituras": {"server/Metricas", ...}} over the tree's server/."""
    grafo = {}
    for pasta, _, arquivos in os.walk(os.path.join(raiz, "server")):
        for nome in arquivos:
            if not nome.endswith((".h", ".cpp")):
                continue
            caminho = os.path.join(pasta, nome)
            unidade = os.path.splitext(os.path.relpath(caminho, raiz))[0]
            with open(caminho, encoding="utf-8") as f:
                incluidas = {os.path.splitext(i)[0] for i in INCLUSAO.findall(f.read())}
            grafo.setdefault(unidade, set()).update(incluidas - {unidade})
    return grafo


def ciclos(grafo):
    """The loops, each once, as lists of units (a depth-first search that
    reports every back edge)."""
    achados, cor, pilha = set(), {}, []

    def visita(u):
        cor[u] = 1
        pilha.append(u)
        for v in sorted(grafo.get(u, ())):
            if cor.get(v) == 1:
                ciclo = pilha[pilha.index(v):]
                i = ciclo.index(min(ciclo))
                achados.add(tuple(ciclo[i:] + ciclo[:i]))
            elif v not in cor:
                visita(v)
        pilha.pop()
        cor[u] = 2

    sys.setrecursionlimit(10000)
    for u in sorted(grafo):
        if u not in cor:
            visita(u)
    return sorted(achados)


def main():
    raiz = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    grafo = unidades(raiz)
    if not grafo:
        print("no server/ under " + raiz)
        return 1
    lacos = ciclos(grafo)
    for ciclo in lacos:
        print("include loop: " + " -> ".join(ciclo + (ciclo[0],)))
    return 1 if lacos else 0


if __name__ == "__main__":
    sys.exit(main())
