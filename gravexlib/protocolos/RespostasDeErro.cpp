#include "gravexlib/protocolos/RespostasDeErro.h"

#include <utility>

namespace protocolos {

const std::vector<std::string_view>& respostasDeErro(const Protocolo& p) {
  // By the shape of the requests: a line of text ("ES" syntax, "EL"
  // logical, "ET" transmission error), a status line, a NAK byte.
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> kTabela{
      {"command", {"ES\r\n", "EL\r\n", "ET\r\n"}},
      {"w-request", {"\n?\r\x03"}},
      {"lf-status", {"\n?\r"}},
      {"enq", {"\x15"}},
      {"enq5", {"\x15"}},
      {"enq-priced", {"\x15"}},
  };
  static const std::vector<std::string_view> kNenhuma;
  for (const auto& [nome, respostas] : kTabela)
    if (nome == p.nome) return respostas;
  return kNenhuma;
}

}  // namespace protocolos
