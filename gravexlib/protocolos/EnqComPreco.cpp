// enq-priced: asked with ENQ, a price-computing scale answers
// STX S1 PPPPPP S2 TTTTTT UUUUUU CR CS: status 1, the weight, status 2,
// the total and unit prices, and the byte that makes the 8-bit sum 0.
// S1: bit 0 motion, bit 3 out of range. S2: bit 3 two decimals (else
// three), bit 6 net.
#include "gravexlib/protocolos/Pecas.h"

namespace protocolos {

namespace {

constexpr std::size_t kTamanho = 23;

Casamento casa(std::string_view b, bool, const Contexto&) {
  if (b[0] != kSTX) return {Casamento::Invalido, 1};
  // Status bytes may hold any bits: the frame is found by its length and CR.
  // The weight and prices are digits or spaces: anything else there is no
  // frame, seen as soon as it comes (and the same whatever came after).
  for (std::size_t i = 2; i < b.size() && i < 21; ++i)
    if (i != 8 && b[i] != ' ' && (b[i] < '0' || b[i] > '9')) return {Casamento::Invalido, 1};
  if (b.size() < kTamanho) return {Casamento::Incompleto, 0};
  if (b[21] != kCR) return {Casamento::Invalido, 1};
  return {Casamento::Quadro, kTamanho};
}

Decodificado decodifica(std::string_view q, const Contexto&) {
  if (static_cast<uint8_t>(somaDosBytes(q)) != 0) return {Decodificado::SomaErrada, {}};
  const auto s1 = static_cast<uint8_t>(q[1]);
  const auto s2 = static_cast<uint8_t>(q[8]);
  const auto peso = digitos(q.substr(2, 6));
  if (!peso || !digitos(q.substr(9, 6)) || !digitos(q.substr(15, 6))) return {Decodificado::Ilegivel, {}};
  Decodificado d{Decodificado::Leitura, {}};
  Leitura& l = d.leitura;
  const bool movimento = s1 & 0x01, foraDaFaixa = s1 & 0x08;
  l.peso = Decimal{*peso, (s2 & 0x08) ? 2 : 3};
  l.unidade = "kg";
  l.estavel = !movimento;
  l.liquido = (s2 & 0x40) != 0;
  l.estado = estadoDe(foraDaFaixa, false, movimento, false);
  return d;
}

std::string escreve(const Configuracao&, const PesoEnviado& p) {
  const bool instavel = p.estado == Estado::Instavel;
  const bool foraDaFaixa = p.estado == Estado::Sobrecarga || p.estado == Estado::Subcarga;
  const char s1 = static_cast<char>('0' | (instavel ? 0x01 : 0) | (foraDaFaixa ? 0x08 : 0));
  return comSoma8(kSTX + std::string(1, s1) + digitosDe(emCasas(pesoComSinal(p), 3), 6) + "0" + "000000" + "000000" +
                  kCR);
}

}  // namespace

extern const Protocolo kEnqComPreco{
    .nome = "enq-priced",
    .casa = casa,
    .decodifica = decodifica,
    .escreve = escreve,
    .pedidoPadrao = "\x05",
    .estados = {Estado::Ok, Estado::Instavel, Estado::Sobrecarga},
    .dizEstabilidade = true,
    .dizLiquido = true,
    .soma = Soma::Simples,
    .precedencia = 70,
};

}  // namespace protocolos
