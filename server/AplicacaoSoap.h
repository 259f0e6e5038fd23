// IBalanca's three operations as the SOAP route answers them, apart from
// HTTP: a request understood, LeConfiguracao and AlteraConfiguracao on the
// kept word, and Gravex's answer from a reading.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "server/Leituras.h"
#include "server/PalavraDeConfiguracao.h"
#include "server/Soap.h"

namespace server {

struct RespostaSoap {
  int status;         // 200, or 500 for a fault
  std::string corpo;  // the SOAP envelope
  std::string_view operacao;  // for the access log; empty when not understood
  std::optional<TipoDeFalha> falha;  // the fault's kind, for the counts
};

class AplicacaoSoap {
 public:
  explicit AplicacaoSoap(PalavraDeConfiguracao& palavra) : palavra_(palavra) {}

  // A request body in two steps, so the route can tell a reading of the
  // scale (which waits for it) from the rest before it answers: the request
  // understood, or the fault that answers it. Never throws for anything the
  // request holds.
  std::variant<Pedido, RespostaSoap> entende(std::string_view corpo, std::optional<std::string_view> acaoSoap) const;
  // Answers LeConfiguracao and AlteraConfiguracao; Gravex is answered
  // from a reading (respostaGravex).
  RespostaSoap atende(const Pedido& pedido);
  // Gravex's SOAP answer from a reading: the weight, or the Server fault
  // that says why there is none.
  static RespostaSoap respostaGravex(const LeituraTomada& leitura);

 private:
  PalavraDeConfiguracao& palavra_;
};

}  // namespace server
