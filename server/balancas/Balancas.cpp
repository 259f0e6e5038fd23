#include "server/balancas/Balancas.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include <unistd.h>

#include "gravexlib/protocolos/Protocolo.h"
#include "platform/LeituraLocal.h"

namespace server::balancas {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

namespace {

// A number of a port name, "COM3" -> 3; nothing for anything else.
std::optional<int> numeroDaPorta(std::string_view nome) {
  if (nome.size() < 4 || nome.substr(0, 3) != "COM") return std::nullopt;
  int n = 0;
  const auto fim = nome.data() + nome.size();
  const auto [p, erro] = std::from_chars(nome.data() + 3, fim, n);
  if (erro != std::errc() || p != fim || n < 1 || n > 255) return std::nullopt;
  return n;
}

// The library for one more scale: its own copy, loaded from a private
// folder and removed at once (the loaded copy stays), so that each scale has
// the library's state (its open port, its model and mode) to itself, as two
// programs would.
platform::BalancaLocal instanciaPropria(const fs::path& arquivo) {
  std::string modelo = (fs::temp_directory_path() / "gravex-balanca-XXXXXX").string();
  if (!mkdtemp(modelo.data())) throw platform::Falha("cannot make a folder for the scale library's copy");
  const fs::path pasta = modelo, copia = pasta / arquivo.filename();
  std::error_code erro;
  fs::copy_file(arquivo, copia, erro);
  if (erro) {
    fs::remove_all(pasta, erro);
    throw platform::Falha("cannot copy the scale library " + arquivo.string() + " for another scale");
  }
  auto instancia = platform::BalancaLocal::vincula(copia, {});
  fs::remove_all(pasta, erro);
  return instancia;
}

std::string rotulo(int porta) { return "{port=\"COM" + std::to_string(porta) + "\"}"; }

}  // namespace

std::vector<int> portasPedidas(std::string_view lista, const gravexlib::Mapeamento& mapa, int configurada) {
  std::set<int> portas;
  if (lista == "all") {
    // The lines of the file, not the defaults the mapping fills in.
    for (const auto& [nome, destino] : mapa.portas)
      if (!destino.simulada && destino.linhaDoArquivo > 0)
        if (const auto n = numeroDaPorta(nome)) portas.insert(*n);
    portas.insert(configurada);
  } else {
    for (size_t i = 0; i <= lista.size();) {
      const auto fim = std::min(lista.find(',', i), lista.size());
      const auto nome = lista.substr(i, fim - i);
      const auto n = numeroDaPorta(nome);
      if (!n) throw std::invalid_argument("not a port: '" + std::string(nome) + "' (COM1 to COM255, or all)");
      portas.insert(*n);
      i = fim + 1;
    }
  }
  return {portas.begin(), portas.end()};
}

std::optional<Numero> numeroDoPeso(std::string_view texto) {
  const auto inicio = std::find_if(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (inicio == texto.end()) return std::nullopt;
  const bool negativo = inicio != texto.begin() && inicio[-1] == '-';
  int64_t valor = 0;
  uint16_t decimais = 0;
  bool depoisDoPonto = false;
  for (auto p = inicio; p != texto.end(); ++p) {
    if (*p >= '0' && *p <= '9') {
      valor = valor * 10 + (*p - '0');
      if (depoisDoPonto) ++decimais;
      if (valor > int64_t{INT32_MAX} + 1) return std::nullopt;
    } else if ((*p == ',' || *p == '.') && !depoisDoPonto && p + 1 != texto.end() && p[1] >= '0' && p[1] <= '9') {
      depoisDoPonto = true;
    } else {
      break;
    }
  }
  if (negativo) valor = -valor;
  if (valor > INT32_MAX || valor < INT32_MIN) return std::nullopt;
  return Numero{static_cast<int32_t>(valor), decimais};
}

Situacao situacaoDe(const LeituraDeBalanca& l) {
  using namespace modbus;
  if (!l.conectada) return {std::nullopt, kDesconectada, "disconnected"};
  if (!l.tipada) {
    if (auto n = numeroDoPeso(l.peso)) return {n, 0, "ok"};
    return {std::nullopt, kSemResposta, l.peso.empty() ? "no-answer" : "garbled"};
  }
  const GravexLeituraTipada& t = *l.tipada;
  std::optional<Numero> peso;
  if (t.temValor && t.casas >= 0 && t.casas <= 9 && t.valor >= INT32_MIN && t.valor <= INT32_MAX)
    peso = Numero{static_cast<int32_t>(t.valor), static_cast<uint16_t>(t.casas)};
  const uint16_t estavel = t.estavel == 1 ? kEstavel : 0;
  switch (t.estado) {
    case GRAVEX_ESTADO_OK:
      // A weight too large for two registers is not shown as another one.
      if (t.temValor && !peso) return {std::nullopt, kSobrecarga, "overload"};
      // A protocol that types no number (enq: the text as sent) keeps the text's.
      return {peso ? peso : numeroDoPeso(l.peso), estavel, "ok"};
    case GRAVEX_ESTADO_INSTAVEL: return {peso, 0, "unstable"};
    case GRAVEX_ESTADO_NEGATIVO: return {peso, static_cast<uint16_t>(kNegativo | estavel), "negative"};
    // Out of range: whatever number came is not the weight.
    case GRAVEX_ESTADO_SOBRECARGA: return {std::nullopt, kSobrecarga, "overload"};
    case GRAVEX_ESTADO_SUBCARGA: return {std::nullopt, kSubcarga, "underload"};
    case GRAVEX_ESTADO_SEM_RESPOSTA: return {std::nullopt, kSemResposta, "no-answer"};
    case GRAVEX_ESTADO_DESCONECTADA: return {std::nullopt, kDesconectada, "disconnected"};
    default: return {std::nullopt, kSemResposta, "garbled"};  // garbled, or a state this service does not know
  }
}

struct Balancas::Balanca {
  Balanca(int p, platform::BalancaLocal b) : porta(p), biblioteca(std::move(b)) {}
  int porta;
  platform::BalancaLocal biblioteca;
  uint64_t seq = 0;
  std::optional<LeituraDeBalanca> ultima;         // under guarda_
  std::optional<Relogio::time_point> ultimoPeso;  // under guarda_
  std::vector<Ouvinte> esperando;                 // under guarda_: pedeProxima's
  // Under guarda_: tare and zero asked for, run on this scale's thread.
  std::vector<std::pair<modbus::Comando, std::function<void(bool)>>> comandos;
  std::thread leitor;
};

Balancas::Balancas(Ajustes ajustes) : ajustes_(std::move(ajustes)) {
  fs::path primeira;
  for (int porta : ajustes_.portas) {
    auto biblioteca = primeira.empty() ? platform::BalancaLocal::vincula(ajustes_.biblioteca, ajustes_.diretorioPrograma)
                                       : instanciaPropria(primeira);
    if (primeira.empty()) primeira = biblioteca.arquivo();
    balancas_.emplace(porta, std::make_unique<Balanca>(porta, std::move(biblioteca)));
  }
  for (auto& [porta, b] : balancas_) b->leitor = std::thread([this, b = b.get()] { le(*b); });
}

Balancas::~Balancas() {
  {
    std::lock_guard trava(guarda_);
    parar_ = true;
  }
  acorda_.notify_all();
  for (auto& [porta, b] : balancas_) {
    b->leitor.join();
    for (auto& [comando, feito] : b->comandos) feito(false);  // asked for as the service stopped
  }
}

void Balancas::comandaPendentes(Balanca& b, const std::string& nome, int32_t modelo, int32_t modo) {
  decltype(b.comandos) comandos;
  {
    std::lock_guard trava(guarda_);
    comandos.swap(b.comandos);
  }
  for (auto& [comando, feito] : comandos) {
    bool tomou = false;
    try {
      b.biblioteca.abrePorta(nome, modelo, modo);
      try {
        tomou = b.biblioteca.comanda(comando == modbus::Comando::Tara).empty();
      } catch (const std::exception&) {
        // The library raised: not taken, and the port is given back below.
      }
      b.biblioteca.fechaPorta();
    } catch (const std::exception&) {
      // The port did not open, or would not close: not taken.
    }
    feito(tomou);
  }
}

void Balancas::le(Balanca& b) {
  const std::string nome = platform::nomeDaPorta(b.porta - 1);
  for (;;) {
    const auto comeco = Relogio::now();
    const auto [modelo, modo] = ajustes_.modeloEModo ? ajustes_.modeloEModo() : std::pair<int32_t, int32_t>{0, 0};
    // A tare or zero goes first, so that the reading after it shows it.
    comandaPendentes(b, nome, modelo, modo);
    std::vector<Ouvinte> destaLeitura;
    {
      std::lock_guard trava(guarda_);
      destaLeitura.swap(b.esperando);
    }
    LeituraDeBalanca l;
    l.porta = b.porta;
    l.seq = ++b.seq;
    l.modelo = modelo;
    l.modo = modo;
    try {
      l.peso = b.biblioteca.le(nome, modelo, modo, platform::OrdemDaLeitura::Conferida);
      l.conectada = true;
      l.tipada = b.biblioteca.leituraTipada();
      if (l.peso.empty()) l.motivo = b.biblioteca.motivo();
    } catch (const platform::PortaNaoAbriu& f) {
      l.erro = f.what();
      l.motivo = b.biblioteca.motivo();
    } catch (const std::exception& f) {
      l.conectada = true;
      l.erro = f.what();
    }
    l.quando = std::chrono::system_clock::now();
    l.instante = Relogio::now();
    l.duracao = l.instante - comeco;
    {
      std::lock_guard trava(guarda_);
      b.ultima = l;
      if (!l.peso.empty()) b.ultimoPeso = l.instante;
    }
    for (const auto& entrega : destaLeitura) entrega(l);
    anuncia(l);
    std::unique_lock trava(guarda_);
    // The beat counts from the start of a reading: a slow one is followed at
    // once, and so is a reading asked for.
    acorda_.wait_until(trava, comeco + ajustes_.intervalo, [&] { return parar_ || !b.esperando.empty() || !b.comandos.empty(); });
    if (parar_) return;
  }
}

bool Balancas::pedeProxima(int porta, Ouvinte entrega) {
  const auto b = balancas_.find(porta);
  if (b == balancas_.end()) return false;
  {
    std::lock_guard trava(guarda_);
    b->second->esperando.push_back(std::move(entrega));
  }
  acorda_.notify_all();
  return true;
}

void Balancas::anuncia(const LeituraDeBalanca& leitura) {
  std::lock_guard trava(guardaOuvintes_);
  for (const auto& [chave, ouvinte] : ouvintes_) ouvinte(leitura);
}

uint64_t Balancas::inscreve(Ouvinte ouvinte) {
  std::lock_guard trava(guardaOuvintes_);
  ouvintes_.emplace(proximaChave_, std::move(ouvinte));
  return proximaChave_++;
}

void Balancas::cancela(uint64_t chave) {
  std::lock_guard trava(guardaOuvintes_);
  ouvintes_.erase(chave);
}

std::optional<LeituraDeBalanca> Balancas::ultimaDe(int porta) const {
  const auto b = balancas_.find(porta);
  if (b == balancas_.end()) return std::nullopt;
  std::lock_guard trava(guarda_);
  return b->second->ultima;
}

std::optional<modbus::LeituraModbus> Balancas::ultima(int porta) const {
  const auto b = balancas_.find(porta);
  if (b == balancas_.end()) return std::nullopt;
  std::lock_guard trava(guarda_);
  const auto& l = b->second->ultima;
  // Not read yet: no answer so far, as old as the service.
  if (!l) return modbus::LeituraModbus{0, 0, modbus::kSemResposta, 0, inicio_};
  const auto s = situacaoDe(*l);
  const auto peso = s.peso.value_or(Numero{});
  return modbus::LeituraModbus{peso.valor, peso.decimais, s.bits, static_cast<uint16_t>(l->seq), l->instante};
}

// Where the library has the export and the port's protocol the command: the
// mapping says which protocol a port speaks, and only our library reads it.
bool Balancas::temComando(int porta, modbus::Comando comando) const {
  const auto b = balancas_.find(porta);
  const bool tara = comando == modbus::Comando::Tara;
  if (b == balancas_.end() ||
      !b->second->biblioteca.temComando(tara))
    return false;
  const auto destino = gravexlib::resolve(*gravexlib::mapeamentoAtual(), platform::nomeDaPorta(porta - 1));
  if (!destino || destino->simulada) return false;
  const auto* protocolo = protocolos::protocoloPorNome(destino->protocolo.nome);
  return protocolo && !(tara ? protocolo->tara : protocolo->zero).empty();
}

void Balancas::executa(int porta, modbus::Comando comando, std::function<void(bool)> feito) {
  const auto b = balancas_.find(porta);
  if (b == balancas_.end()) return feito(false);
  {
    std::lock_guard trava(guarda_);
    if (!parar_) {
      b->second->comandos.emplace_back(comando, std::move(feito));
      feito = nullptr;
    }
  }
  if (feito) return feito(false);
  acorda_.notify_all();
}

std::string Balancas::metricas() const {
  std::string conectada, idade, peso, estado;
  const auto agora = Relogio::now();
  {
    std::lock_guard trava(guarda_);
    for (const auto& [porta, b] : balancas_) {
      const auto r = rotulo(porta);
      const bool aberta = b->ultima && b->ultima->conectada;
      conectada += "gravex_scale_connected" + r + (aberta ? " 1\n" : " 0\n");
      const auto desde = b->ultimoPeso.value_or(inicio_);
      idade += "gravex_scale_last_reading_age_seconds" + r + ' ' +
               std::to_string(std::chrono::duration<double>(agora - desde).count()) + '\n';
      const auto situacao = b->ultima ? situacaoDe(*b->ultima) : Situacao{};
      const auto& n = situacao.peso;
      if (n) {
        double v = n->valor;
        for (int i = 0; i < n->decimais; ++i) v /= 10;
        peso += "gravex_scale_weight" + r + ' ' + std::to_string(v) + '\n';
      }
      // Not read yet: no state.
      const std::string_view atual = situacao.estado;
      for (const std::string_view e : scale::kNomesDosEstados)
        estado += "gravex_scale_state{port=\"COM" + std::to_string(porta) + "\",state=\"" + std::string(e) + "\"} " +
                  (atual == e ? "1\n" : "0\n");
    }
  }
  return "# HELP gravex_scale_connected Whether the scale's serial port opened at its last reading.\n"
         "# TYPE gravex_scale_connected gauge\n" + conectada +
         "# HELP gravex_scale_last_reading_age_seconds Seconds since the scale last gave a weight (since the service started when it has not).\n"
         "# TYPE gravex_scale_last_reading_age_seconds gauge\n" + idade +
         "# HELP gravex_scale_weight The scale's last weight, in its own unit.\n"
         "# TYPE gravex_scale_weight gauge\n" + peso +
         "# HELP gravex_scale_state The state of the scale's last reading: 1 for the state it is in.\n"
         "# TYPE gravex_scale_state gauge\n" + estado;
}

}  // namespace server::balancas
