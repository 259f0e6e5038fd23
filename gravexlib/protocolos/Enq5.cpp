// enq5: asked with ENQ, the scale answers STX PPPPP ETX (or CR): five
// digits, three decimals unless a point is sent; IIIII, NNNNN and SSSSS say
// unstable, negative and over capacity (a letter before digits: that state
// with the weight).
#include "gravexlib/protocolos/Pecas.h"

namespace protocolos {

namespace {

Casamento casa(std::string_view b, bool, const Contexto&) {
  static constexpr char kFins[] = {kETX, kCR};
  return casaEntreStx(b, std::string_view(kFins, 2), 5, 6);
}

Decodificado decodifica(std::string_view q, const Contexto&) {
  const std::string_view texto = q.substr(1, q.size() - 2);
  Decodificado ilegivel{Decodificado::Ilegivel, {}};
  Decodificado d{Decodificado::Leitura, {}};
  Leitura& l = d.leitura;
  l.unidade = "kg";
  std::string_view numero = texto;
  const char primeira = texto[0];
  if (primeira == 'I' || primeira == 'N' || primeira == 'S') {
    l.estado = primeira == 'I' ? Estado::Instavel : primeira == 'N' ? Estado::Negativo : Estado::Sobrecarga;
    l.estavel = primeira != 'I';
    std::size_t letras = 0;
    while (letras < texto.size() && texto[letras] == primeira) ++letras;
    if (letras == texto.size()) return texto.size() == 5 ? d : ilegivel;
    numero = texto.substr(letras);
  } else {
    l.estavel = true;
  }
  // Digits with at most one point; without one, three decimals.
  const auto ponto = numero.find('.');
  std::string semPonto(numero);
  if (ponto != std::string_view::npos) semPonto.erase(ponto, 1);
  if (semPonto.empty() || semPonto.find('.') != std::string::npos || numero.back() == '.') return ilegivel;
  for (char c : semPonto)
    if (c < '0' || c > '9') return ilegivel;
  const auto n = digitos(semPonto);
  const int casas = ponto == std::string_view::npos ? 3 : static_cast<int>(numero.size() - ponto - 1);
  l.peso = Decimal{l.estado == Estado::Negativo ? -*n : *n, casas};
  return d;
}

std::string escreve(const Configuracao&, const PesoEnviado& p) {
  const Estado e = p.estado;
  const Decimal peso = pesoComSinal(p);
  const std::string corpo = e == Estado::Instavel                                ? "IIIII"
                            : peso.numero < 0                                    ? "NNNNN"
                            : e == Estado::Sobrecarga || e == Estado::Subcarga ? "SSSSS"
                                                                                 : digitosDe(emCasas(peso, 3), 5);
  return kSTX + corpo + kETX;
}

}  // namespace

extern const Protocolo kEnq5{
    .nome = "enq5",
    .casa = casa,
    .decodifica = decodifica,
    .escreve = escreve,
    .pedidoPadrao = "\x05",
    .estados = {Estado::Ok, Estado::Instavel, Estado::Negativo, Estado::Sobrecarga},
    .dizEstabilidade = true,
    .precedencia = 50,
};

}  // namespace protocolos
