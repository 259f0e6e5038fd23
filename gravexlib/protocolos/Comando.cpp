// command: text commands ending in CR LF. S (or SI, at once) asks for a
// weight: "S S     1.250 kg" stable, "S D ..." moving, "S +" / "S -" over
// and under the range, "S I" busy. T tares ("T S <tare>" done, "T I"
// refused); Z zeroes ("Z A" done, "Z I" refused).
#include <algorithm>
#include <cctype>

#include "gravexlib/protocolos/Pecas.h"

namespace protocolos {

namespace {

Casamento casa(std::string_view b, bool silencio, const Contexto&) { return casaLinha(b, silencio, 64, true); }

Decodificado decodifica(std::string_view q, const Contexto&) {
  const std::string_view texto = apara(semFimDeLinha(q));
  Decodificado ilegivel{Decodificado::Ilegivel, {}};
  // Its lines end in CR LF (or CR, the LF late): an LF without its CR is a
  // CR the line changed (into a letter, say, that would join the unit).
  const bool lfSemCr = q.back() == kLF && (q.size() < 2 || q[q.size() - 2] != kCR);
  if (lfSemCr || temControle(texto)) return ilegivel;
  Decodificado d{Decodificado::Leitura, {}};
  Leitura& l = d.leitura;
  if (texto.size() < 3 || texto[1] != ' ') return ilegivel;
  const char comando = texto[0], sinal = texto[2];
  if (texto.size() > 3 && texto[3] != ' ') return ilegivel;
  if (comando == 'T' || comando == 'Z') {
    l.resposta = Resposta{comando, comando == 'T' ? sinal == 'S' : sinal == 'A'};
    return d;
  }
  if (comando != 'S') return ilegivel;
  const std::string_view resto = apara(texto.substr(3));
  switch (sinal) {
    case '+': l.estado = Estado::Sobrecarga; return d;
    case '-': l.estado = Estado::Subcarga; return d;
    case 'I': l.estado = Estado::Instavel; l.estavel = false; return d;  // busy: no value now
    case 'S': case 'D': break;
    default: return ilegivel;
  }
  std::size_t fim = 0;
  const auto numero = primeiroDecimal(resto, &fim);
  if (!numero || apara(resto.substr(0, resto.find_first_of("0123456789"))).find_first_not_of("+-") !=
                     std::string_view::npos)
    return ilegivel;
  const std::string_view unidade = apara(resto.substr(fim));
  if (unidade.empty() || !std::all_of(unidade.begin(), unidade.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) != 0;
      }))
    return ilegivel;
  l.peso = numero;
  l.unidade.assign(unidade);
  l.estavel = sinal == 'S';
  l.estado = estadoDe(false, false, sinal == 'D', numero->numero < 0);
  return d;
}

std::string escreve(const Configuracao&, const PesoEnviado& p) {
  if (p.estado == Estado::Sobrecarga) return "S +\r\n";
  if (p.estado == Estado::Subcarga) return "S -\r\n";
  return std::string("S ") + (p.estado == Estado::Instavel ? "D" : "S") + " " +
         alinhado(textoDoDecimal(pesoComSinal(p)), 10) + " " + p.unidade + "\r\n";
}

std::string responde(const Configuracao&, char comando) {
  return comando == 'T' ? "T S      0.000 kg\r\n" : "Z A\r\n";
}

}  // namespace

extern const Protocolo kComando{
    .nome = "command",
    .casa = casa,
    .decodifica = decodifica,
    .escreve = escreve,
    .responde = responde,
    .pedidoPadrao = "S\r\n",
    .outrosPedidos = {"SI\r\n"},
    .tara = "T\r\n",
    .zero = "Z\r\n",
    .estados = {Estado::Ok, Estado::Instavel, Estado::Negativo, Estado::Sobrecarga, Estado::Subcarga},
    .dizEstabilidade = true,
    .precedencia = 40,
};

}  // namespace protocolos
