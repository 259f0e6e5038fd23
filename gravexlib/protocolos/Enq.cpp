// enq: asked with ENQ, the scale answers STX TEXT ETX, and the text is the
// weight as sent, whatever it holds. The protocol of a port that names none.
#include <array>

#include "gravexlib/protocolos/Pecas.h"

namespace protocolos {

namespace {

// The longest text of each model code; codes outside the table use model 0's.
constexpr std::array<std::size_t, 7> kTextoMaximo{32, 32, 32, 96, 96, 96, 96};

Casamento casa(std::string_view b, bool, const Contexto& x) {
  const std::size_t maximo =
      x.modelo >= 0 && x.modelo < static_cast<int>(kTextoMaximo.size()) ? kTextoMaximo[static_cast<std::size_t>(x.modelo)]
                                                                        : kTextoMaximo[0];
  return casaEntreStx(b, std::string_view(&kETX, 1), 1, maximo);
}

Decodificado decodifica(std::string_view q, const Contexto& x) {
  Decodificado d{Decodificado::Leitura, {}};
  const std::string_view texto = q.substr(1, q.size() - 2);
  d.leitura.textoComoVeio.emplace(texto);
  // The typed reading reads the text as a printed line would be; the text
  // itself stays the weight, whatever it holds.
  if (!interpretaLinha(texto, *x.configuracao, d.leitura)) d.leitura.estado = Estado::Ok;
  return d;
}

std::string quadro(const std::string& texto) { return kSTX + texto + kETX; }

std::string escreve(const Configuracao&, const PesoEnviado& p) { return quadro(p.texto); }

// Noise with a stray ETX, a frame with a control byte inside, a frame too
// long for any model: what each of enq's rules must drop.
std::string lixo(const PesoEnviado&) {
  const std::string ruido = std::string("\xFF\x00noise", 7) + kETX + '\x15';
  return ruido + kSTX + "1\x07" "2" + kETX + quadro(std::string(120, '9'));
}

std::string parcial(const PesoEnviado& p, std::string_view) {
  return kSTX + p.texto.substr(0, (p.texto.size() + 1) / 2);
}

}  // namespace

extern const Protocolo kEnq{
    .nome = "enq",
    .casa = casa,
    .decodifica = decodifica,
    .escreve = escreve,
    .lixo = lixo,
    .parcial = parcial,
    .pedidoPadrao = "\x05",
    .precedencia = 10,
    .regraSolta = true,
};

}  // namespace protocolos
