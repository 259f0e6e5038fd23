#include "cli/Executa.h"


#include <chrono>
#include <cmath>
#include <optional>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/Erros.h"
#include "service/IBalanca.h"
#include "service/Leitura.h"
#include "service/THTTPRIO.h"
#include "cli/Credenciais.h"
#include "cli/Detecta.h"
#include "cli/Monitora.h"
#include "cli/Observa.h"
#include "cli/ObservaRemota.h"
#include "cli/Portas.h"
#include "service/TransporteHttp.h"
#include "cli/Visivel.h"
#include "platform/LeituraLocal.h"
#include "platform/Texto8Bits.h"
#include "platform/Texto.h"
#include "platform/Traducao.h"
#include "gravexlib/protocolos/Leitura.h"

namespace cli {

namespace {

void avisa(std::ostream& erros, const std::string& texto) {
  std::istringstream linhas(texto);
  for (std::string linha; std::getline(linhas, linha);)
    if (!linha.empty()) erros << platform::formata(_("gravex: warning: %s\n"), visivel(linha));
}

// The service's proxy and the one interface taken from it; the interface is
// released before the proxy goes.
struct Conexao {
  std::unique_ptr<service::THTTPRIO> proxy;
  service::ReferenciaContada<NS_IBalanca::IBalanca> balanca;

  explicit Conexao(const std::string& url) : proxy(std::make_unique<service::THTTPRIO>()) {
    NS_IBalanca::registraIBalanca();
    proxy->defineUrl(url);
    if (proxy->QueryInterface(balanca) != service::S_OK)
      throw platform::Falha(_("The interface IBalanca is not registered"));
  }
  ~Conexao() { balanca.reset(); }
};

std::string linhaDaPalavra(int32_t palavra, bool json) {
  const auto campos = NS_IBalanca::desempacotaConfiguracao(palavra);
  const std::string porta = platform::nomeDaPorta(campos.porta);
  if (json)
    return nlohmann::ordered_json{{"word", palavra}, {"port", porta}, {"model", campos.modelo}, {"mode", campos.modo}}
               .dump() +
           "\n";
  return std::to_string(palavra) + "\nport=" + porta + " model=" + std::to_string(campos.modelo) +
         " mode=" + std::to_string(campos.modo) + "\n";
}

// Why our own libGravex.so gave an empty weight: asked of the library while
// the reading still holds it bound (a second handle to the loaded object).
// "" for a library that cannot tell.
// One reading: the weight, or why there is none.
struct Leitura {
  std::string peso;
  std::string falha;  // empty when a weight came
  std::optional<GravexLeituraTipada> tipada;  // what the protocol told, Local only
};

// The weight in the unit it came in, from the typed reading or else the
// first number of the text; none when there is neither.
std::optional<double> valorDe(const std::optional<GravexLeituraTipada>& tipada, const std::string& texto) {
  if (tipada) {
    if (!tipada->temValor) return std::nullopt;
    return static_cast<double>(tipada->valor) / std::pow(10.0, tipada->casas);
  }
  const auto d = protocolos::primeiroDecimal(texto);
  if (!d) return std::nullopt;
  return static_cast<double>(d->numero) / std::pow(10.0, d->casas);
}

// read --stable: the port opened once and read until the scale says stable,
// or, where it cannot tell, until readings stay within --within for --for;
// each reading asked after the last, so none is older than the command.
Leitura leEstavel(const Comando& c, platform::BalancaLocal& balanca, const std::string& porta, int32_t modelo,
                  int32_t modo) {
  using Relogio = std::chrono::steady_clock;
  const auto prazo = Relogio::now() + std::chrono::milliseconds(c.timeoutMs);
  balanca.abrePorta(porta, modelo, modo);
  std::optional<double> referencia;
  Relogio::time_point desde{};
  std::string ultima, falha;
  while (Relogio::now() < prazo) {
    const std::string peso = balanca.lePorta();
    const auto tipada = balanca.leituraTipada();
    if (peso.empty()) {
      falha = balanca.motivo();
      referencia.reset();
      continue;
    }
    ultima = peso;
    const bool valida = !tipada || tipada->estado == GRAVEX_ESTADO_OK || tipada->estado == GRAVEX_ESTADO_NEGATIVO;
    if (tipada && tipada->estavel == 1 && valida) {
      balanca.fechaPorta();
      return {peso, "", tipada};
    }
    // The scale says it moves, or is out of range: wait on.
    if ((tipada && tipada->estavel == 0) || !valida) {
      referencia.reset();
      continue;
    }
    const auto valor = valorDe(tipada, peso);
    const auto agora = Relogio::now();
    if (!valor || !referencia || std::fabs(*valor - *referencia) > c.dentro + 1e-12) {
      referencia = valor;
      desde = agora;
    } else if (agora - desde >= std::chrono::milliseconds(c.porMs)) {
      balanca.fechaPorta();
      return {peso, "", tipada};
    }
  }
  balanca.fechaPorta();
  std::string porque = _("no stable weight from ") + porta + _(" within ") + std::to_string(c.timeoutMs) + _(" ms");
  if (!ultima.empty()) porque += _(" (last: ") + ultima + ")";
  else if (!falha.empty()) porque += ": " + falha;
  return {"", porque, {}};
}

int comandaBalanca(const Comando& c, const std::filesystem::path& diretorio, std::ostream& erros) {
  const auto comando = c.acao == Acao::Tara ? scale::ComandoDeBalanca::Tara : scale::ComandoDeBalanca::Zero;
  auto balanca = platform::BalancaLocal::vincula(c.biblioteca, diretorio);
  avisa(erros, balanca.avisos());
  balanca.abrePorta(*c.porta, 0, 0);
  std::string porque;
  try {
    porque = balanca.comanda(comando);
  } catch (...) {
    balanca.fechaPorta();
    throw;
  }
  balanca.fechaPorta();
  if (porque.empty()) return 0;
  erros << "gravex: " << visivel(porque) << '\n';
  return 1;
}

int leituras(const Comando& c, const std::filesystem::path& diretorio, std::ostream& saida,
             std::ostream& erros, bool terminal) {
  const std::string porta = c.porta.value_or("COM1");
  const int32_t modelo = c.modelo.value_or(0);
  const int32_t modo = c.modo.value_or(0);
  const bool remota = !c.url.empty();

  std::unique_ptr<Conexao> conexao;
  bool avisou = false;

  // A Local reading binds the library and releases it again, as the tester
  // does: nothing of the library is kept between readings.
  const auto leUma = [&]() -> Leitura {
    if (remota) {
      if (!conexao) conexao = std::make_unique<Conexao>(c.url);
      Leitura l{conexao->balanca->Gravex(), "", {}};
      if (l.peso.empty()) l.falha = platform::formata(_("the service at %s gave no weight"), service::urlSemSenha(c.url));
      return l;
    }
    auto balanca = platform::BalancaLocal::vincula(c.biblioteca, diretorio);
    if (!avisou) {
      avisa(erros, balanca.avisos());
      avisou = true;
    }
    if (c.estavel) return leEstavel(c, balanca, porta, modelo, modo);
    Leitura l{balanca.le(porta, modelo, modo, platform::OrdemDaLeitura::Conferida), "", {}};
    l.tipada = balanca.leituraTipada();
    if (l.peso.empty()) {
      l.falha = balanca.motivo();
      if (l.falha.empty()) l.falha = platform::formata(_("no answer from %s"), porta);
    }
    return l;
  };

  // The reading in the shape every program shares (service/Leitura.h),
  // Local and Remote alike; null where a field does not apply.
  const auto objeto = [&](const Leitura& l, bool abortada = false) {
    service::Leitura o;
    if (l.falha.empty()) o.peso = platform::paraUtf8(l.peso);
    else o.erro = platform::paraUtf8(l.falha);
    if (remota) {
      o.url = platform::paraUtf8(service::urlSemSenha(c.url));
    } else {
      o.porta = platform::paraUtf8(porta);
      o.modelo = modelo;
      o.modo = modo;
    }
    o.instante = platform::instanteUtc(std::chrono::system_clock::now(), true);
    o.desfecho = abortada ? "failed" : l.falha.empty() ? "weight" : "empty";
    if (l.tipada) service::preencheTipada(o, *l.tipada);
    return service::textoDaLeitura(o) + "\n";
  };

  int codigo = 0;
  for (int64_t i = 0; c.repeticoes == 0 || i < c.repeticoes; ++i) {
    if (i > 0 && c.intervaloMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.intervaloMs));
    Leitura l;
    try {
      l = leUma();
    } catch (const std::exception& e) {
      // The reading cannot go on; with --json its reason is one more object.
      if (c.json) saida << objeto({"", *e.what() ? e.what() : _("operation aborted")}, true);
      throw;
    }
    if (c.json) {
      saida << objeto(l);
    } else if (l.falha.empty()) {
      // A pipe gets the weight byte for byte; a terminal is not to obey it,
      // and shows its characters by the 8-bit text rule.
      saida << (terminal ? visivel(platform::paraUtf8(l.peso)) : l.peso) << '\n';
    }
    saida.flush();
    // No weight within the wait: a failure, but a repeated reading goes on.
    if (!l.falha.empty()) {
      erros << "gravex: " << visivel(l.falha) << '\n';
      codigo = 1;
    }
  }
  return codigo;
}

}  // namespace

int executa(const Comando& pedido, const std::filesystem::path& diretorio, std::ostream& saida, std::ostream& erros,
            bool terminal) {
  try {
    Comando c = pedido;
    if (c.usuario) c.url = urlComCredenciais(c.url, *c.usuario, senhaDe(*c.usuario, c.arquivoDeSenha));
    switch (c.acao) {
      case Acao::Ajuda:
        saida << uso(c.nome);
        return 0;
      case Acao::Versao:
        saida << "gravex " GRAVEX_VERSAO "\n";
        return 0;
      case Acao::Leitura:
        return leituras(c, diretorio, saida, erros, terminal);
      case Acao::Portas:
        return listaPortas(c, saida, terminal);
      case Acao::MostraMapa:
      case Acao::Mapeia:
      case Acao::RemoveDoMapa:
        return mapa(c, saida, erros);
      case Acao::Observa:
        if (!c.url.empty()) return observaRemota(c, saida, terminal);
        return observa(c, diretorio, saida, erros, terminal);
      case Acao::Tara:
      case Acao::Zero:
        return comandaBalanca(c, diretorio, erros);
      case Acao::Monitora:
        return monitora(c, saida, erros, terminal);
      case Acao::Detecta:
        return detecta(c, saida, erros, terminal);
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
          auto campos = NS_IBalanca::desempacotaConfiguracao(
              c.porta && c.modelo && c.modo ? 0 : conexao.balanca->LeConfiguracao());
          if (c.porta) campos.porta = static_cast<int32_t>(*platform::inteiro(c.porta->substr(3), 1, 8)) - 1;
          if (c.modelo) campos.modelo = *c.modelo;
          if (c.modo) campos.modo = *c.modo;
          palavra = NS_IBalanca::empacotaConfiguracao(campos.porta, campos.modelo, campos.modo);
        }
        conexao.balanca->AlteraConfiguracao(palavra);
        saida << linhaDaPalavra(palavra, false);
        return 0;
      }
    }
  } catch (const UsoErrado& e) {
    // Found only once the command ran (a mapping line the parser refuses).
    erros << queixa(e);
    return 2;
  } catch (const std::exception& e) {
    saida.flush();
    const std::string mensagem = e.what();
    erros << "gravex: " << visivel(mensagem.empty() ? std::string(_("operation aborted")) : mensagem) << '\n';
    return 1;
  }
  return 1;
}

}  // namespace cli
