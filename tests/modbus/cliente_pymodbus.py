"""A plant's Modbus client (pymodbus) doing what the test asks, one JSON line
per step on standard output:

    cliente_pymodbus.py PORT STEP...

STEP: `ler:UNIT:ADDR:COUNT` (function 04), `holding:UNIT:ADDR:COUNT`
(function 03) or `escreve:UNIT:ADDR:VALUE` (function 06). Each line is
{"registers": [...]} or {"exception": code}.
"""
import json
import sys

from pymodbus.client import ModbusTcpClient
from pymodbus.pdu import ExceptionResponse

cliente = ModbusTcpClient("127.0.0.1", port=int(sys.argv[1]), timeout=5, retries=0)
if not cliente.connect():
    sys.exit("no connection")
for passo in sys.argv[2:]:
    tipo, unidade, endereco, n = passo.split(":")
    unidade, endereco, n = int(unidade), int(endereco), int(n)
    if tipo == "ler":
        r = cliente.read_input_registers(endereco, n, slave=unidade)
    elif tipo == "holding":
        r = cliente.read_holding_registers(endereco, n, slave=unidade)
    else:
        r = cliente.write_register(endereco, n, slave=unidade)
    if isinstance(r, ExceptionResponse):
        print(json.dumps({"exception": r.exception_code}))
    elif r.isError():
        print(json.dumps({"error": str(r)}))
    elif hasattr(r, "registers"):
        print(json.dumps({"registers": r.registers}))
    else:
        print(json.dumps({"written": [r.address, r.value]}))
    sys.stdout.flush()
cliente.close()
