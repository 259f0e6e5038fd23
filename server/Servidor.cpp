#include "Servidor.h"

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "Erros.h"
#include "Wsdl.h"

namespace servidor {

namespace {

constexpr const char* kTipoXml = "text/xml; charset=utf-8";

// What the access log needs to know about the request a worker is serving.
struct Atendimento {
  std::chrono::steady_clock::time_point inicio{};
  std::string_view operacao;
};
thread_local Atendimento atendimento;

std::string padraoExato(std::string_view caminho) {
  std::string padrao;
  for (char c : caminho) {
    if (c == '.') padrao += '\\';
    padrao += c;
  }
  return padrao;
}

void escapaPara(std::string& linha, std::string_view texto) {
  for (unsigned char c : texto) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      char codigo[5];
      std::snprintf(codigo, sizeof codigo, "\\x%02X", c);
      linha += codigo;
    } else {
      linha += static_cast<char>(c);
    }
  }
}

const char* textoDoStatus(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

void naoPermitido(httplib::Response& res, const char* permitidos) {
  res.status = 405;
  res.set_header("Allow", permitidos);
}

}  // namespace

std::string linhaDeAcesso(std::string_view cliente, std::string_view metodo, std::string_view caminho,
                          std::string_view versao, int status, size_t bytes, std::string_view operacao,
                          std::chrono::system_clock::time_point quando,
                          std::optional<std::chrono::microseconds> duracao) {
  const std::time_t segundos = std::chrono::system_clock::to_time_t(quando);
  std::tm utc{};
  gmtime_r(&segundos, &utc);
  char instante[32];
  std::strftime(instante, sizeof instante, "%Y-%m-%dT%H:%M:%SZ", &utc);

  std::string linha = instante;
  linha += ' ';
  escapaPara(linha, cliente);
  linha += " \"";
  escapaPara(linha, metodo);
  linha += ' ';
  escapaPara(linha, caminho);
  linha += ' ';
  escapaPara(linha, versao);
  linha += "\" " + std::to_string(status) + ' ' + std::to_string(bytes) + ' ';
  linha += operacao.empty() ? std::string_view("-") : operacao;
  if (duracao) {
    char ms[32];
    std::snprintf(ms, sizeof ms, " %.3fms", static_cast<double>(duracao->count()) / 1000.0);
    linha += ms;
  }
  linha += '\n';
  return linha;
}

ServidorBalanca::ServidorBalanca(ServicoBalanca& servico, LimitesHttp limites)
    : servico_(servico), limites_(limites), http_(std::make_unique<httplib::Server>()) {
  configura();
}

ServidorBalanca::~ServidorBalanca() = default;

void ServidorBalanca::configura() {
  auto& http = *http_;
  const auto trabalhadores = limites_.trabalhadores;
  http.new_task_queue = [trabalhadores] { return new httplib::ThreadPool(trabalhadores); };
  http.set_payload_max_length(limites_.maiorPedido);
  http.set_read_timeout(limites_.prazo.count());
  http.set_write_timeout(limites_.prazo.count());
  http.set_keep_alive_timeout(std::min<time_t>(limites_.prazo.count(), 5));
  http.set_keep_alive_max_count(100);
  http.set_tcp_nodelay(true);
  // cpp-httplib would set SO_REUSEPORT, which lets a second service bind the
  // same port and silently take half the requests. SO_REUSEADDR alone still
  // allows a quick restart while refusing a port that someone listens on.
  http.set_socket_options([](socket_t sock) {
    int sim = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
  });

  const std::string soap = padraoExato(kCaminhoSoap);
  const std::string wsdl = padraoExato(kCaminhoWsdl);

  http.Post(soap, [this](const httplib::Request& req, httplib::Response& res) {
    const bool temAcao = req.has_header("SOAPAction");
    const std::string acao = temAcao ? req.get_header_value("SOAPAction") : std::string();
    Resposta resposta =
        servico_.atende(req.body, temAcao ? std::optional<std::string_view>(acao) : std::nullopt);
    atendimento.operacao = resposta.operacao;
    res.status = resposta.status;
    res.set_content(std::move(resposta.corpo), kTipoXml);
  });
  http.Get(wsdl, [this](const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    res.set_content(documentoWsdl(hospedeiroValido(host) ? host : hospedeiroPadrao_), kTipoXml);
  });

  // The right path with the wrong method says which method it takes.
  const auto soSoap = [](const httplib::Request&, httplib::Response& res) { naoPermitido(res, "POST"); };
  const auto soWsdl = [](const httplib::Request&, httplib::Response& res) { naoPermitido(res, "GET, HEAD"); };
  http.Get(soap, soSoap).Put(soap, soSoap).Delete(soap, soSoap).Patch(soap, soSoap).Options(soap, soSoap);
  http.Post(wsdl, soWsdl).Put(wsdl, soWsdl).Delete(wsdl, soWsdl).Patch(wsdl, soWsdl).Options(wsdl, soWsdl);

  // HTTP errors without a body of their own get a short text; SOAP faults
  // keep theirs.
  http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    res.set_content(std::to_string(res.status) + " " + textoDoStatus(res.status) + "\n",
                    "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  }));
  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("500 Internal Server Error\n", "text/plain; charset=utf-8");
  });

  http.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    atendimento = {std::chrono::steady_clock::now(), {}};
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::optional<std::chrono::microseconds> duracao;
    if (atendimento.inicio != std::chrono::steady_clock::time_point{})
      duracao = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                     atendimento.inicio);
    const std::string linha =
        linhaDeAcesso(req.remote_addr + ":" + std::to_string(req.remote_port), req.method, req.path,
                      req.version, res.status, res.body.size(), atendimento.operacao,
                      std::chrono::system_clock::now(), duracao);
    atendimento = {};
    // One write per line, so lines from several workers never interleave.
    [[maybe_unused]] const auto escrito = ::write(STDERR_FILENO, linha.data(), linha.size());
  });
}

int ServidorBalanca::liga(const std::string& host, int porta) {
  const int ligada = porta == 0 ? http_->bind_to_any_port(host) : (http_->bind_to_port(host, porta) ? porta : -1);
  if (ligada <= 0)
    throw plataforma::Falha("Não foi possível escutar em " + host + ":" + std::to_string(porta) +
                            " (endereço em uso ou inválido)");
  const bool ipv6 = host.find(':') != std::string::npos;
  hospedeiroPadrao_ = (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(ligada);
  return ligada;
}

bool ServidorBalanca::escuta() { return http_->listen_after_bind(); }

void ServidorBalanca::para() { http_->stop(); }

bool ServidorBalanca::rodando() const { return http_->is_running(); }

}  // namespace servidor
