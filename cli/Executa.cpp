#include "Executa.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <thread>

#include "Erros.h"
#include "IBalanca.h"
#include "THTTPRIO.h"
#include "platform/LeituraLocal.h"
#include "platform/Utf8.h"

namespace cli {

namespace {

std::string agoraUtc() {
  const auto agora = std::chrono::system_clock::now();
  const std::time_t segundos = std::chrono::system_clock::to_time_t(agora);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(agora.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&segundos, &utc);
  char texto[40];
  const size_t n = std::strftime(texto, sizeof texto, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(texto + n, sizeof texto - n, ".%03dZ", static_cast<int>(ms));
  return texto;
}

void avisa(std::ostream& erros, const std::string& texto) {
  std::istringstream linhas(texto);
  for (std::string linha; std::getline(linhas, linha);)
    if (!linha.empty()) erros << "gravex: aviso: " << linha << '\n';
}

// The service's proxy and the one interface taken from it; the interface is
// released before the proxy goes.
struct Conexao {
  std::unique_ptr<soap::THTTPRIO> proxy;
  soap::ReferenciaContada<NS_IBalanca::IBalanca> balanca;

  explicit Conexao(const std::string& url) : proxy(std::make_unique<soap::THTTPRIO>()) {
    NS_IBalanca::RegistraIBalanca();
    proxy->SetURL(url);
    if (proxy->QueryInterface(balanca) != soap::S_OK)
      throw plataforma::Falha("A interface IBalanca não está registrada");
  }
  ~Conexao() { balanca.reset(); }
};

std::string linhaDaPalavra(int32_t palavra, bool json) {
  const auto campos = NS_IBalanca::DesempacotaConfiguracao(palavra);
  const std::string porta = plataforma::nomeDaPorta(campos.porta);
  if (json)
    return "{\"word\":" + std::to_string(palavra) + ",\"port\":" + textoJson(porta) +
           ",\"model\":" + std::to_string(campos.modelo) + ",\"mode\":" + std::to_string(campos.modo) + "}\n";
  return std::to_string(palavra) + "\nport=" + porta + " model=" + std::to_string(campos.modelo) +
         " mode=" + std::to_string(campos.modo) + "\n";
}

int leituras(const Comando& c, const std::filesystem::path& diretorio, std::ostream& saida,
             std::ostream& erros) {
  const std::string porta = c.porta.value_or("COM1");
  const int32_t modelo = c.modelo.value_or(0);
  const int32_t modo = c.modo.value_or(0);

  std::unique_ptr<Conexao> conexao;
  if (!c.url.empty()) conexao = std::make_unique<Conexao>(c.url);
  bool avisou = false;

  // A Local reading binds the library and releases it again, as the tester
  // does: nothing of the library is kept between readings.
  const auto leUma = [&]() -> std::string {
    if (conexao) return conexao->balanca->Gravex();
    auto balanca = plataforma::BalancaLocal::vincula(c.biblioteca, diretorio);
    if (!avisou) {
      avisa(erros, balanca.avisos());
      avisou = true;
    }
    return balanca.le(porta, modelo, modo, plataforma::OrdemDaLeitura::Conferida);
  };

  for (int64_t i = 0; c.repeticoes == 0 || i < c.repeticoes; ++i) {
    if (i > 0 && c.intervaloMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.intervaloMs));
    const std::string peso = leUma();
    if (!c.json) {
      saida << peso << '\n';
    } else if (conexao) {
      saida << "{\"weight\":" << textoJson(peso) << ",\"url\":" << textoJson(c.url)
            << ",\"time\":\"" << agoraUtc() << "\"}\n";
    } else {
      saida << "{\"weight\":" << textoJson(peso) << ",\"port\":" << textoJson(porta) << ",\"model\":" << modelo
            << ",\"mode\":" << modo << ",\"time\":\"" << agoraUtc() << "\"}\n";
    }
    saida.flush();
  }
  return 0;
}

}  // namespace

std::string textoJson(std::string_view bytes) {
  std::string json = "\"";
  texto::percorreUtf8(bytes, [&](char32_t c) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char codigo[8];
      std::snprintf(codigo, sizeof codigo, "\\u%04X", static_cast<unsigned>(c));
      json += codigo;
    } else {
      texto::acrescentaUtf8(json, c);
    }
  });
  return json + "\"";
}

int executa(const Comando& c, const std::filesystem::path& diretorio, std::ostream& saida, std::ostream& erros) {
  try {
    switch (c.acao) {
      case Acao::Ajuda:
        saida << uso(c.nome);
        return 0;
      case Acao::Leitura:
        return leituras(c, diretorio, saida, erros);
      case Acao::LeConfiguracao: {
        Conexao conexao(c.url);
        saida << linhaDaPalavra(conexao.balanca->LeConfiguracao(), c.json);
        return 0;
      }
      case Acao::AlteraConfiguracao: {
        Conexao conexao(c.url);
        int32_t palavra;
        if (c.palavra) {
          palavra = *c.palavra;
        } else {
          // Fields left out keep what the service has now.
          auto campos = NS_IBalanca::DesempacotaConfiguracao(
              c.porta && c.modelo && c.modo ? 0 : conexao.balanca->LeConfiguracao());
          if (c.porta) campos.porta = std::stoi(c.porta->substr(3)) - 1;
          if (c.modelo) campos.modelo = *c.modelo;
          if (c.modo) campos.modo = *c.modo;
          palavra = NS_IBalanca::EmpacotaConfiguracao(campos.porta, campos.modelo, campos.modo);
        }
        conexao.balanca->AlteraConfiguracao(palavra);
        saida << linhaDaPalavra(palavra, false);
        return 0;
      }
    }
  } catch (const std::exception& e) {
    saida.flush();
    const std::string mensagem = e.what();
    erros << "gravex: " << (mensagem.empty() ? std::string("operação interrompida") : mensagem) << '\n';
    return 1;
  }
  return 1;
}

}  // namespace cli
