// frame: a layout the mapping line gives: start=HEX ... end=HEX, the weight
// in field=FROM-TO of the text between, decimals=N when it has no point,
// unit=kg. Detection never tries it: it reads nothing without its layout.
#include <algorithm>

#include "gravexlib/protocolos/Pecas.h"
#include "platform/Traducao.h"

namespace protocolos {

namespace {

// The end must begin no later than this many bytes from the frame's first byte.
constexpr std::size_t kMaximo = 256;

Casamento casa(std::string_view b, bool, const Contexto& x) {
  const std::string& inicio = x.configuracao->inicio;
  const std::string& fim = x.configuracao->fim;
  const std::size_t comum = std::min(inicio.size(), b.size());
  // The start is matched byte by byte as the bytes come, so a frame whose start has only partly
  // arrived is kept and not dropped. An empty start= matches any byte.
  if (b.compare(0, comum, inicio, 0, comum) != 0) return {Casamento::Invalido, 1};
  if (b.size() < inicio.size()) return {Casamento::Incompleto, 0};
  // Taking start "AB" and end "\r\n", the bytes "AB 12.5\r\n" put the end at 7 and make a frame of
  // 9 bytes.
  const std::size_t achado = b.find(fim, inicio.size());
  if (achado != std::string_view::npos && achado <= kMaximo) return {Casamento::Quadro, achado + fim.size()};
  // Once more bytes wait than an end found in range could need, this start is given up one byte at
  // a time.
  return b.size() > kMaximo + fim.size() ? Casamento{Casamento::Invalido, 1} : Casamento{Casamento::Incompleto, 0};
}

Decodificado decodifica(std::string_view q, const Contexto& x) {
  const Configuracao& c = *x.configuracao;
  const std::string_view texto = q.substr(c.inicio.size(), q.size() - c.inicio.size() - c.fim.size());
  if (temControle(texto)) return {Decodificado::Ilegivel, {}};
  // With no field=, the whole text is the field. field=3-8 is 1-based and inclusive, so it takes
  // six bytes from offset 2.
  const auto [de, ate] = c.campo.value_or(std::pair{1, static_cast<int>(texto.size())});
  if (de < 1 || ate < de || static_cast<std::size_t>(ate) > texto.size()) return {Decodificado::Ilegivel, {}};
  const std::string_view campo = apara(texto.substr(static_cast<std::size_t>(de - 1), static_cast<std::size_t>(ate - de + 1)));
  std::size_t fim = 0;
  const auto numero = primeiroDecimal(campo, &fim);
  // The field must hold only the number, with at most signs and spaces before the first digit and
  // nothing after the number.
  if (!numero || fim != campo.size() ||
      apara(campo.substr(0, campo.find_first_of("0123456789"))).find_first_not_of("+-") != std::string_view::npos)
    return {Decodificado::Ilegivel, {}};
  Decodificado d{Decodificado::Leitura, {}};
  Decimal peso = *numero;
  if (peso.casas == 0 && c.casas) peso.casas = *c.casas;
  d.leitura.peso = peso;
  d.leitura.unidade = c.unidade;
  d.leitura.estado = estadoDe(false, false, false, peso.numero < 0);
  return d;
}

// The field where the mapping says, spaces around it.
std::string escreve(const Configuracao& c, const PesoEnviado& p) {
  const Decimal peso = pesoComSinal(p);
  const int de = c.campo ? c.campo->first : 1;
  // With no field=, the weight is written in the first eight columns.
  const int ate = c.campo ? c.campo->second : 8;
  const auto largura = static_cast<std::size_t>(ate - de + 1);
  // With decimals= the number is written with no point: 1.25 kg at decimals=2 is "125".
  std::string numero = c.casas ? std::to_string(emCasas(peso, *c.casas)) : textoDoDecimal(peso);
  std::string texto(static_cast<std::size_t>(de - 1), ' ');
  // A number wider than the field is written whole, never cut.
  texto += alinhado(numero, largura).substr(0, std::max(largura, numero.size()));
  return c.inicio + texto + c.fim;
}

std::optional<std::string> confere(const Configuracao& c) {
  // Only end= is required; start= may be empty.
  if (c.fim.empty()) return std::string(_("protocol frame needs end=HEX"));
  return std::nullopt;
}

}  // namespace

extern const Protocolo kQuadro{
    .nome = "frame",
    .casa = casa,
    .decodifica = decodifica,
    .escreve = escreve,
    .estados = {Estado::Ok, Estado::Negativo},
    .opcoes = {"start", "end", "field", "decimals", "unit"},
    .confere = confere,
};

}  // namespace protocolos
