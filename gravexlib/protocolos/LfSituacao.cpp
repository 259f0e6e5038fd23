// lf-status: asked with LF W CR, the scale answers
// LF s r n m f WWWWWWWWWW uuu CR, twenty bytes of fixed fields: s the scale
// status (Z centre of zero, O over capacity, U under capacity, E zero
// error, T tare error, e weight not shown, space none), r the range (a
// digit), n gross or net (G, N; g, n at high resolution; T a tare weight),
// m motion (M moving, space still), f reserved, the weight right-aligned in
// ten characters (dashes when there is none), the unit left-aligned in
// three ("kg ", "lb ", "g  "). LF T CR tares and LF Z CR zeroes; each is
// answered by a frame of the same kind.
#include <algorithm>
#include <cctype>

#include "gravexlib/protocolos/Pecas.h"

namespace protocolos {

namespace {

constexpr std::size_t kTamanho = 20;
constexpr std::size_t kPeso = 6, kLarguraDoPeso = 10, kUnidade = 16, kLarguraDaUnidade = 3;

// Whether byte `i` of a frame may be `c`.
bool cabe(std::size_t i, char c) {
  const auto em = [c](std::string_view letras) { return letras.find(c) != std::string_view::npos; };
  switch (i) {
    case 0: return c == kLF;
    case 1: return em("ZOUETe ");
    case 2: return c >= '1' && c <= '9';
    case 3: return em("GNTgn");
    case 4: return em("M ");
    case 5: return !controle(c);
    case kTamanho - 1: return c == kCR;
    default:
      if (i < kUnidade) return em("0123456789.-+ ");
      return c == ' ' || std::isalpha(static_cast<unsigned char>(c));
  }
}

Casamento casa(std::string_view b, bool, const Contexto&) {
  // Each byte is judged as it comes: a byte out of place is no frame at
  // once, whatever follows.
  for (std::size_t i = 0; i < b.size() && i < kTamanho; ++i)
    if (!cabe(i, b[i])) return {Casamento::Invalido, 1};
  if (b.size() < kTamanho) return {Casamento::Incompleto, 0};
  return {Casamento::Quadro, kTamanho};
}

Decodificado decodifica(std::string_view q, const Contexto&) {
  const char situacao = q[1], bruto = q[3], movimento = q[4];
  Decodificado d{Decodificado::Leitura, {}};
  Leitura& l = d.leitura;
  const std::string_view campo = apara(q.substr(kPeso, kLarguraDoPeso));
  // A zero or tare that failed: no weight, dashes in its place.
  if (situacao == 'E' || situacao == 'T') {
    if (campo.find_first_not_of('-') != std::string_view::npos) return {Decodificado::Ilegivel, {}};
    l.resposta = Resposta{situacao == 'T' ? 'T' : 'Z', false};
    return d;
  }
  std::size_t fim = 0;
  const auto numero = primeiroDecimal(campo, &fim);
  if (!numero || fim != campo.size() ||
      apara(campo.substr(0, campo.find_first_of("0123456789"))).find_first_not_of("+-") != std::string_view::npos)
    return {Decodificado::Ilegivel, {}};
  l.unidade.assign(apara(q.substr(kUnidade, kLarguraDaUnidade)));
  std::transform(l.unidade.begin(), l.unidade.end(), l.unidade.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  if (bruto == 'T') {
    l.tara = numero;  // the tare weight, asked for apart
  } else {
    l.peso = numero;
    l.liquido = bruto == 'N' || bruto == 'n';
  }
  l.estavel = movimento != 'M';
  l.zero = situacao == 'Z';
  l.estado = estadoDe(situacao == 'O', situacao == 'U', movimento == 'M', numero->numero < 0);
  return d;
}

std::string quadro(char situacao, char bruto, char movimento, const Decimal& peso, std::string unidade) {
  std::string numero = textoDoDecimal(peso);
  if (numero.size() > kLarguraDoPeso) numero.assign(kLarguraDoPeso, '9');
  unidade.resize(kLarguraDaUnidade, ' ');
  return std::string{kLF, situacao, '1', bruto, movimento, ' '} + alinhado(numero, kLarguraDoPeso) + unidade + kCR;
}

std::string escreve(const Configuracao&, const PesoEnviado& p) {
  const Decimal peso = pesoComSinal(p);
  const char situacao = p.estado == Estado::Sobrecarga ? 'O'
                        : p.estado == Estado::Subcarga ? 'U'
                        : peso.numero == 0             ? 'Z'
                                                       : ' ';
  return quadro(situacao, 'G', p.estado == Estado::Instavel ? 'M' : ' ', peso, p.unidade);
}

// Done: the scale shows zero, net after a tare, gross after a zero.
std::string responde(const Configuracao&, char comando) {
  return quadro('Z', comando == 'T' ? 'N' : 'G', ' ', Decimal{0, 3}, "kg");
}

}  // namespace

extern const Protocolo kLfSituacao{
    .nome = "lf-status",
    .casa = casa,
    .decodifica = decodifica,
    .escreve = escreve,
    .responde = responde,
    .pedidoPadrao = "\nW\r",
    .tara = "\nT\r",
    .zero = "\nZ\r",
    .estados = {Estado::Ok, Estado::Instavel, Estado::Negativo, Estado::Sobrecarga, Estado::Subcarga},
    .dizEstabilidade = true,
    .dizLiquido = true,
    .dizZero = true,
    .precedencia = 25,
};

}  // namespace protocolos
