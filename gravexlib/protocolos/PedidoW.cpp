// w-request: asked with W, the scale answers STX weight [unit] CR, or
// STX ? status CR when it has no valid weight. The status byte: bit 0
// motion, 1 over capacity, 2 under zero, 4 at the centre of zero. Z zeroes
// it; its answer is a status with no fault.
#include <cctype>

#include "gravexlib/protocolos/Pecas.h"

namespace protocolos {

namespace {

Casamento casa(std::string_view b, bool, const Contexto&) {
  if (b[0] != kSTX) return {Casamento::Invalido, 1};
  // The status byte after '?' may be any byte but CR.
  const bool situacao = b.size() > 1 && b[1] == '?';
  for (std::size_t i = 1; i < b.size(); ++i) {
    if (b[i] == kCR) return {Casamento::Quadro, i + 1};
    if (situacao && i == 2) continue;
    if (b[i] == kSTX || controle(b[i]) || i > 16) return {Casamento::Invalido, 1};
  }
  return {Casamento::Incompleto, 0};
}

Decodificado decodifica(std::string_view q, const Contexto& x) {
  const std::string_view texto = q.substr(1, q.size() - 2);
  Decodificado d{Decodificado::Leitura, {}};
  Leitura& l = d.leitura;
  if (!texto.empty() && texto[0] == '?') {
    if (texto.size() != 2) return {Decodificado::Ilegivel, {}};
    // The other bits are constant or not ours to judge.
    const auto s = static_cast<uint8_t>(texto[1]);
    const bool movimento = s & 0x01, acima = s & 0x02, abaixo = s & 0x04;
    // No fault: the scale's acknowledgement of a command (zero).
    if (!movimento && !acima && !abaixo) {
      l.resposta = Resposta{'Z', true};
      return d;
    }
    l.estavel = !movimento;
    l.zero = (s & 0x10) != 0;
    l.estado = estadoDe(acima, false, movimento, abaixo);
    return d;
  }
  if (temControle(texto)) return {Decodificado::Ilegivel, {}};
  std::size_t fim = 0;
  const auto numero = primeiroDecimal(texto, &fim);
  // Only the number, its sign and a unit of letters.
  if (!numero || apara(texto.substr(0, texto.find_first_of("0123456789"))).find_first_not_of("+-") !=
                     std::string_view::npos)
    return {Decodificado::Ilegivel, {}};
  const std::string_view unidade = apara(texto.substr(fim));
  for (char c : unidade)
    if (!std::isalpha(static_cast<unsigned char>(c))) return {Decodificado::Ilegivel, {}};
  l.peso = numero;
  l.unidade = unidade.empty() ? x.configuracao->unidade : std::string(unidade);
  for (char& c : l.unidade) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  l.estavel = true;
  l.estado = estadoDe(false, false, false, numero->numero < 0);
  return d;
}

std::string escreve(const Configuracao&, const PesoEnviado& p) {
  const Decimal peso = pesoComSinal(p);
  const bool instavel = p.estado == Estado::Instavel;
  const bool acima = p.estado == Estado::Sobrecarga, abaixo = p.estado == Estado::Subcarga;
  if (instavel || acima || abaixo || peso.numero < 0)
    return std::string{kSTX, '?',
                       static_cast<char>(0x60 | (instavel ? 1 : 0) | (acima ? 2 : 0) |
                                         (abaixo || peso.numero < 0 ? 4 : 0)),
                       kCR};
  return kSTX + textoDoDecimal(peso) + maiusculas(p.unidade) + kCR;
}

std::string responde(const Configuracao&, char comando) {
  return comando == 'Z' ? std::string{kSTX, '?', '\x70', kCR} : "";
}

}  // namespace

extern const Protocolo kPedidoW{
    .nome = "w-request",
    .casa = casa,
    .decodifica = decodifica,
    .escreve = escreve,
    .responde = responde,
    .pedidoPadrao = "W",
    .zero = "Z",
    .estados = {Estado::Ok, Estado::Instavel, Estado::Negativo, Estado::Sobrecarga},
    .dizEstabilidade = true,
    .dizZero = true,
    .precedencia = 30,
    .opcoes = {"unit"},
};

}  // namespace protocolos
