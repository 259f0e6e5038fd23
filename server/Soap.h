// The service's side of IBalanca on the wire: reading a SOAP 1.1 request
// (RPC style, section-5 encoding) and writing its answer or its fault.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "service/VocabularioSoap.h"

namespace server {

using service::kAcaoBase;
using service::kNsBalanca;
using service::kNsCodificacao;
using service::kNsEnvelope;

enum class OperacaoSoap { LeConfiguracao, AlteraConfiguracao, Gravex };

std::string_view nomeDa(OperacaoSoap operacao);

// One request as the service understood it.
struct Pedido {
  OperacaoSoap operacao;
  int32_t configuracao = 0;  // AlteraConfiguracao only
};

// The kinds of SOAP 1.1 fault, by the local part of the faultcode in the
// envelope's namespace.
enum class TipoDeFalha { Client, Server, VersionMismatch, MustUnderstand };
inline constexpr TipoDeFalha kTiposDeFalha[] = {TipoDeFalha::Client, TipoDeFalha::Server, TipoDeFalha::VersionMismatch,
                                                TipoDeFalha::MustUnderstand};
// "Client", "Server", "VersionMismatch", "MustUnderstand".
std::string_view nomeDo(TipoDeFalha tipo);

// A request or a reading the service answers with a SOAP fault.
class FalhaSoap : public std::runtime_error {
 public:
  FalhaSoap(TipoDeFalha tipo, const std::string& texto) : std::runtime_error(texto), tipo_(tipo) {}
  TipoDeFalha tipo() const { return tipo_; }
  std::string_view codigo() const { return nomeDo(tipo_); }

 private:
  TipoDeFalha tipo_;
};

inline FalhaSoap falhaDoCliente(const std::string& texto) { return FalhaSoap(TipoDeFalha::Client, texto); }
inline FalhaSoap falhaDoServidor(const std::string& texto) { return FalhaSoap(TipoDeFalha::Server, texto); }

// Reads a request body. `acaoSoap` is the SOAPAction header as sent (with
// its quotes), or nothing when the request carried none; when present and
// not empty it must name the operation in the body. Throws FalhaSoap.
Pedido lePedido(std::string_view corpo, std::optional<std::string_view> acaoSoap);

// Answers, each a whole XML document in UTF-8.
std::string respostaInteiro(OperacaoSoap operacao, int32_t valor);
std::string respostaTexto(OperacaoSoap operacao, std::string_view texto);
std::string respostaVazia(OperacaoSoap operacao);
std::string respostaFalha(const FalhaSoap& falha);

// Text made safe as XML character data or attribute value: markup escaped,
// bytes that are not UTF-8 read as Latin-1, characters XML 1.0 cannot carry
// replaced by U+FFFD, carriage returns kept through a character reference.
std::string escapaXml(std::string_view texto);

}  // namespace server
