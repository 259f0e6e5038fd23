// continuous: the scale sends unasked STX SWA SWB SWC WWWWWW TTTTTT CR and
// maybe a checksum byte that makes the 7-bit sum 0: three status bytes,
// the weight and the tare in six digits each.
// SWA bits 0-2: the decimal point (0 and 1 one or two dummy zeros after the
// digits, 2 none, 3 to 7 that many minus two decimals). SWB: bit 0 net,
// 1 negative, 2 out of range, 3 motion, 4 kg (else lb). SWC: bit 0 grams.
#include <algorithm>

#include "gravexlib/protocolos/Pecas.h"

namespace protocolos {

namespace {

constexpr std::size_t kTamanho = 17;  // without the checksum

bool somaCerta(std::string_view q) { return (somaDosBytes(q) & 0x7F) == 0; }

Casamento casa(std::string_view b, bool silencio, const Contexto&) {
  if (b[0] != kSTX) return {Casamento::Invalido, 1};
  for (std::size_t i = 4; i < b.size() && i < 16; ++i)
    if (b[i] != ' ' && (b[i] < '0' || b[i] > '9')) return {Casamento::Invalido, 1};
  if (b.size() < kTamanho) return {Casamento::Incompleto, 0};
  if (b[16] != kCR) return {Casamento::Invalido, 1};
  if (b.size() == kTamanho)
    return silencio ? Casamento{Casamento::Quadro, kTamanho} : Casamento{Casamento::Incompleto, 0};
  // The byte after CR: a checksum when it makes the sum right; the next
  // frame's STX when it does not; else a checksum that is wrong.
  if (somaCerta(b.substr(0, kTamanho + 1)) || b[17] != kSTX) return {Casamento::Quadro, kTamanho + 1};
  return {Casamento::Quadro, kTamanho};
}

Decodificado decodifica(std::string_view q, const Contexto& x) {
  if (q.size() > kTamanho && !somaCerta(q)) return {Decodificado::SomaErrada, {}};
  const auto a = static_cast<uint8_t>(q[1]), b = static_cast<uint8_t>(q[2]), c = static_cast<uint8_t>(q[3]);
  const auto peso = digitos(q.substr(4, 6));
  const auto tara = digitos(q.substr(10, 6));
  if (!peso || !tara) return {Decodificado::Ilegivel, {}};
  const int codigo = a & 0x07;
  int64_t fator = codigo == 0 ? 100 : codigo == 1 ? 10 : 1;
  const int casas = codigo >= 2 ? codigo - 2 : 0;
  Decodificado d{Decodificado::Leitura, {}};
  Leitura& l = d.leitura;
  const bool liquido = b & 0x01, negativo = b & 0x02, foraDaFaixa = b & 0x04, movimento = b & 0x08;
  l.peso = Decimal{(negativo ? -*peso : *peso) * fator, casas};
  l.tara = Decimal{*tara * fator, casas};
  l.liquido = liquido;
  l.estavel = !movimento;
  l.unidade = !x.configuracao->unidade.empty() ? x.configuracao->unidade
              : (c & 0x01)                      ? "g"
              : (b & 0x10)                      ? "kg"
                                                : "lb";
  l.estado = estadoDe(foraDaFaixa, false, movimento, negativo && *peso != 0);
  return d;
}

std::string escreve(const Configuracao&, const PesoEnviado& p) {
  const Decimal peso = pesoComSinal(p);
  const bool instavel = p.estado == Estado::Instavel;
  const bool foraDaFaixa = p.estado == Estado::Sobrecarga || p.estado == Estado::Subcarga;
  const int casas = std::clamp(peso.casas, 0, 5);
  const char a = static_cast<char>(0x20 | (casas + 2));
  const char b = static_cast<char>(0x20 | (p.unidade == "lb" ? 0 : 0x10) | (peso.numero < 0 ? 0x02 : 0) |
                                   (foraDaFaixa ? 0x04 : 0) | (instavel ? 0x08 : 0));
  const char c = static_cast<char>(0x20 | (p.unidade == "g" ? 0x01 : 0));
  return comSoma7(kSTX + std::string{a, b, c} + digitosDe(emCasas(peso, casas), 6) + "000000" + kCR);
}

}  // namespace

extern const Protocolo kContinuo{
    .nome = "continuous",
    .casa = casa,
    .decodifica = decodifica,
    .escreve = escreve,
    .estados = {Estado::Ok, Estado::Instavel, Estado::Negativo, Estado::Sobrecarga},
    .dizEstabilidade = true,
    .dizLiquido = true,
    .dizTara = true,
    .soma = Soma::Simples,
    .precedencia = 60,
    .opcoes = {"unit"},
};

}  // namespace protocolos
