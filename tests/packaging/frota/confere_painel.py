"""The Grafana dashboard as Grafana reads it: one JSON document whose panels
have their own ids and places on a 24-column grid, every query on the
dashboard's Prometheus variable, and every query valid PromQL (promtool
checks them as recording rules once Grafana's variables are put in).

    confere_painel.py PAINEL.json PROMTOOL
"""
import json
import os
import subprocess
import sys
import tempfile

painel_arquivo, promtool = sys.argv[1], sys.argv[2]
with open(painel_arquivo, encoding="utf-8") as f:
    painel = json.load(f)

falhas = []
for chave in ("uid", "title", "panels", "templating"):
    if chave not in painel:
        falhas.append(f"no {chave!r}")

variaveis = {v["name"] for v in painel["templating"]["list"]}
ids = set()
consultas = []
for p in painel["panels"]:
    if p["id"] in ids:
        falhas.append(f"panel id {p['id']} twice")
    ids.add(p["id"])
    g = p["gridPos"]
    if g["x"] < 0 or g["w"] <= 0 or g["x"] + g["w"] > 24:
        falhas.append(f"panel {p['title']!r} leaves the grid")
    if not p.get("targets"):
        falhas.append(f"panel {p['title']!r} has no query")
    for alvo in p.get("targets", []):
        if alvo["datasource"]["uid"] != "${datasource}":
            falhas.append(f"panel {p['title']!r} names a data source of its own")
        consultas.append(alvo["expr"])
for consulta in painel["templating"]["list"]:
    if consulta["type"] == "query":
        # label_values(SELECTOR, label): its selector is PromQL.
        q = consulta["query"]["query"]
        consultas.append(q[len("label_values("):q.rindex(",")])

# Every $variable a query uses is one the dashboard declares.
substituicoes = {"$__rate_interval": "1m", "$instance": ".*", "$port": ".*"}
for nome in ("instance", "port", "datasource"):
    if nome not in variaveis:
        falhas.append(f"variable {nome!r} missing")

with tempfile.TemporaryDirectory() as pasta:
    regras = os.path.join(pasta, "painel.yml")
    with open(regras, "w", encoding="utf-8") as f:
        f.write("groups:\n  - name: painel\n    rules:\n")
        for i, c in enumerate(consultas):
            for de, para in substituicoes.items():
                c = c.replace(de, para)
            if "$" in c:
                falhas.append(f"unknown variable in {c!r}")
            f.write(f"      - record: painel:consulta{i}\n        expr: {json.dumps(c)}\n")
    r = subprocess.run([promtool, "check", "rules", regras], capture_output=True, text=True)
    if r.returncode != 0:
        falhas.append("promtool: " + r.stdout + r.stderr)

if falhas:
    print("\n".join(falhas))
    sys.exit(1)
print(f"{len(painel['panels'])} panels, {len(consultas)} queries: valid")
