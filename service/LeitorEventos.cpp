#include "service/LeitorEventos.h"

#include <algorithm>

namespace service {

std::vector<EventoSse> LeitorEventos::alimenta(std::string_view bytes) {
  std::vector<EventoSse> eventos;
  std::size_t i = 0;
  if (crNoFim_ && !bytes.empty()) {
    crNoFim_ = false;
    if (bytes.front() == '\n') i = 1;  // the second half of a CRLF
  }
  while (i < bytes.size()) {
    const std::size_t fim = bytes.find_first_of("\r\n", i);
    acrescenta(bytes.substr(i, fim == std::string_view::npos ? std::string_view::npos : fim - i));
    if (fim == std::string_view::npos) break;
    std::size_t proximo = fim + 1;
    if (bytes[fim] == '\r') {
      if (proximo == bytes.size())
        crNoFim_ = true;
      else if (bytes[proximo] == '\n')
        ++proximo;
    }
    terminaLinha(eventos);
    i = proximo;
  }
  return eventos;
}

void LeitorEventos::acrescenta(std::string_view pedaco) {
  if (pedaco.empty()) return;
  linhaComBytes_ = true;
  if (descartando_) return;
  if (retidos() + pedaco.size() > maximo_) {
    // Past the bound: nothing more of this event is kept.
    descartando_ = true;
    linha_ = std::string();
    dados_ = std::string();
    tipo_ = std::string();
    return;
  }
  linha_.append(pedaco);
}

void LeitorEventos::terminaLinha(std::vector<EventoSse>& eventos) {
  const bool vazia = !linhaComBytes_;
  linhaComBytes_ = false;
  if (descartando_) {
    if (vazia) {
      descartando_ = false;
      EventoSse fim;
      fim.grandeDemais = true;
      eventos.push_back(std::move(fim));
    }
    return;
  }
  std::string linha = std::move(linha_);
  linha_.clear();
  if (primeiraLinha_) {
    primeiraLinha_ = false;
    if (linha.starts_with("\xEF\xBB\xBF")) linha.erase(0, 3);
  }
  if (linha.empty()) {
    // An event without data lines is no event.
    if (!dados_.empty()) {
      dados_.pop_back();  // the "\n" after the last data line
      eventos.push_back({std::move(tipo_), std::move(dados_)});
    }
    dados_.clear();
    tipo_.clear();
    return;
  }
  if (linha.front() == ':') return;
  const std::size_t dois = linha.find(':');
  const std::string_view campo = std::string_view(linha).substr(0, dois);
  std::string_view valor;
  if (dois != std::string::npos) {
    valor = std::string_view(linha).substr(dois + 1);
    if (valor.starts_with(' ')) valor.remove_prefix(1);
  }
  if (campo == "data") {
    dados_.append(valor);
    dados_ += '\n';
  } else if (campo == "event") {
    tipo_ = valor;
  } else if (campo == "retry") {
    if (valor.empty() || valor.find_first_not_of("0123456789") != std::string_view::npos) return;
    // Saturates rather than overflows; the caller caps the wait anyway.
    constexpr long long kTeto = 1'000'000'000'000LL;
    long long ms = 0;
    for (char c : valor) ms = std::min(ms * 10 + (c - '0'), kTeto);
    retry_ = std::chrono::milliseconds(ms);
  }
  // "id" is of no use to a stream that does not resume; other fields are
  // ignored, as a browser does.
}

}  // namespace service
