// A weight text, and a fault's text, through the service's answer writer and
// the client's reader: text XML can carry comes back byte for byte (a fault's
// cut as the client echoes it); any other bytes still make an answer the
// client reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "service/ErrosSoap.h"
#include "service/MensagemSoap.h"
#include "tests/fuzz/Operacoes.h"
#include "server/Soap.h"

namespace {

// UTF-8 (shortest forms, no surrogates) of characters XML 1.0 allows.
bool textoXmlValido(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t c;
    std::size_t n;
    if (b < 0x80) { c = b; n = 1; }
    else if (b >= 0xC2 && b <= 0xDF) { c = b & 0x1F; n = 2; }
    else if (b >= 0xE0 && b <= 0xEF) { c = b & 0x0F; n = 3; }
    else if (b >= 0xF0 && b <= 0xF4) { c = b & 0x07; n = 4; }
    else return false;
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto m = static_cast<unsigned char>(s[i + k]);
      if ((m & 0xC0) != 0x80) return false;
      c = (c << 6) | (m & 0x3F);
    }
    const bool curta = (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
    const bool permitido = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (curta || !permitido) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, std::size_t tamanho) {
  const std::string_view peso(reinterpret_cast<const char*>(dados), tamanho);
  const std::string resposta = server::respostaTexto(server::OperacaoSoap::Gravex, peso);
  // Throws (and so stops the run) when the client cannot read the answer.
  const service::Valor lido = service::LeResposta(resposta, fuzz::kGravex);
  const bool valido = textoXmlValido(peso);
  if (valido && std::get<std::string>(lido) != peso) __builtin_trap();

  try {
    service::LeResposta(server::respostaFalha(server::falhaDoCliente(std::string(peso))), fuzz::kGravex);
    __builtin_trap();  // a fault must read as a fault
  } catch (const service::ERemotableException& e) {
    if (e.FaultCode() != "SOAP-ENV:Client") __builtin_trap();
    if (valido && e.what() != service::Eco(peso)) __builtin_trap();
  }
  return 0;
}
