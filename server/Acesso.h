// Who may do what on the service: the users file, Basic credentials checked
// against yescrypt hashes, read-only mode and the addresses let in. Every
// route asks one function, Acesso::decide, so the rules live in one place.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/Soap.h"

namespace server {

// `read`: LeConfiguracao, Gravex, the WSDL and any other reading route;
// `admin`: AlteraConfiguracao besides.
enum class Papel { Leitor, Administrador };

std::string_view nomeDo(Papel papel);
std::optional<Papel> papelDe(std::string_view nome);

struct Usuario {
  std::string nome;
  std::string hash;  // crypt(3) text, "$y$..." or "$2b$..."
  Papel papel = Papel::Leitor;
};

// The users file: one "name:hash:role" per line; empty lines and lines
// starting with # are skipped. Only yescrypt ($y$) and bcrypt ($2b$) hashes;
// a file its group or others may write is refused. Throws platform::Falha
// naming the file and line of anything wrong.
std::vector<Usuario> leUsuarios(const std::filesystem::path& arquivo);
// Adds `usuario`, or replaces the line of the same name, keeping the rest of
// the file as it was. The file is replaced whole and left 0600, so a crash
// never leaves it torn and no one else can read the hashes. Throws
// platform::Falha.
void gravaUsuario(const std::filesystem::path& arquivo, const Usuario& usuario);
// Takes the line of `nome` out of the file, the same way; false when there
// was none (the file is then left untouched). Throws platform::Falha.
bool removeUsuario(const std::filesystem::path& arquivo, const std::string& nome);
// Whether a name can stand in the file and in Basic credentials.
bool nomeDeUsuarioValido(std::string_view nome);

// A fresh yescrypt hash of `senha`, salted by the system. Throws
// platform::Falha when the system cannot make one.
std::string hashDaSenha(std::string_view senha);
// What an unknown name's password is checked against: a hash of the same
// scheme and cost as the first user's, so both take as long.
std::string hashFalso(const std::vector<Usuario>& usuarios);
// Whether `senha` gives `hash`; the hashes are compared in constant time.
bool senhaConfere(std::string_view senha, const std::string& hash);

// Basic credentials from an Authorization field value, or nothing when the
// value is not Basic or not well-formed.
struct Credenciais {
  std::string usuario;
  std::string senha;
};
std::optional<Credenciais> leBasic(std::string_view autorizacao);

// One network of --allow, "10.0.0.0/8", "fd00::/8" or a single address.
struct Rede {
  boost::asio::ip::address base;
  unsigned prefixo = 0;
  bool contem(const boost::asio::ip::address& endereco) const;
};
// Throws std::invalid_argument with the reason.
Rede leRede(std::string_view texto);

enum class Veredito {
  Permite,
  PedeCredenciais,  // 401, with kDesafio
  Nega,             // 403, with the fault kAcessoNegado on SOAP routes
};

// Why a change was denied, for the answers that put it in words.
enum class Recusa {
  Nenhuma,
  Papel,           // the user's role only reads
  SomenteLeitura,  // the service runs with --read-only: nobody changes
};

struct Decisao {
  Veredito veredito = Veredito::Permite;
  Recusa recusa = Recusa::Nenhuma;  // with Nega
  std::string usuario;  // who asked, when known: for the access log
  // How long to hold the answer back: an address that failed too often
  // waits before it learns anything. Hold it with a timer, never a sleep.
  std::chrono::milliseconds atraso{0};
  int status() const { return veredito == Veredito::Permite ? 200 : veredito == Veredito::Nega ? 403 : 401; }
};

inline constexpr std::string_view kDesafio =
    "WWW-Authenticate: Basic realm=\"gravex-service\", charset=\"UTF-8\"\r\n";
inline constexpr std::string_view kAcessoNegado = "Acesso negado";

// What one connection remembers of credentials it proved, so keep-alive
// requests do not pay yescrypt again. One per connection, never shared.
struct MemoriaDeCredenciais {
  std::string autorizacao;  // the field value as sent
  std::string usuario;
  std::string hash;         // the user's hash when proven: a reload that changes it ends the proof
  Papel papel = Papel::Leitor;
  bool valida = false;
  uint64_t versao = 0;      // of the users file it was proven against
};

// One request as the access rules see it.
struct PedidoDeAcesso {
  std::string_view caminho;
  std::string_view metodo;
  // A SOAP call once understood; nothing for other routes or before the
  // body is read (the credentials are still checked).
  std::optional<OperacaoSoap> operacao;
  std::optional<std::string_view> autorizacao;  // the Authorization field
  std::string_view endereco;                    // the client's address
};

struct RegrasDeAcesso {
  // Nothing: no users file, every request is let in. Read by the Acesso
  // made from them, which keeps its own copy (see Acesso::recarrega).
  std::optional<std::vector<Usuario>> usuarios;
  bool somenteLeitura = false;
  std::vector<Rede> permitidas;  // empty: every address
};

// What to do with credentials before their hash is computed (see
// Acesso::triagem).
enum class Triagem {
  Verifica,  // hash them: the address holds a place until `Vaga` goes
  Recusa,    // 401 without a hash: the address is within its delay
  Ocupado,   // 503: the address has its share of the checks pending, or all are taken
};

class Acesso;
// A place among the pending checks, given back when it goes.
class Vaga {
 public:
  Vaga() = default;
  Vaga(Acesso* acesso, std::string chave, bool deQuemFalhou)
      : acesso_(acesso), chave_(std::move(chave)), deQuemFalhou_(deQuemFalhou) {}
  Vaga(Vaga&& outra) noexcept
      : acesso_(std::exchange(outra.acesso_, nullptr)), chave_(std::move(outra.chave_)),
        deQuemFalhou_(outra.deQuemFalhou_) {}
  Vaga& operator=(Vaga&& outra) noexcept {
    if (this != &outra) {
      Vaga velha(std::move(*this));
      acesso_ = std::exchange(outra.acesso_, nullptr);
      chave_ = std::move(outra.chave_);
      deQuemFalhou_ = outra.deQuemFalhou_;
    }
    return *this;
  }
  ~Vaga();

 private:
  Acesso* acesso_ = nullptr;
  std::string chave_;
  bool deQuemFalhou_ = false;  // taken among the places of clients that failed lately
};

// Which addresses count as one client for the guessing rules: an IPv4
// address, or an IPv6 /64 (what one machine or one site is usually given).
std::string chaveDoCliente(std::string_view endereco);

class Acesso {
 public:
  explicit Acesso(RegrasDeAcesso regras);

  // Whether a connection from `endereco` may stay open (--allow).
  bool admite(const boost::asio::ip::address& endereco) const;

  // The decision for one request. Safe from any thread; `memoria` belongs
  // to the request's connection.
  Decisao decide(const PedidoDeAcesso& pedido, MemoriaDeCredenciais& memoria);

  // Before a hash (custaHash), on the connection's own thread: whether to
  // compute it. At most kPendentesPorCliente checks of one client wait or
  // run at a time and kPendentes in all (Ocupado beyond). The places are
  // shared out: a client with a failure within kJanela holds at most one,
  // and all such clients together kPendentesDeQuemFalhou, so guesses from
  // many addresses leave the other places to clients that have not failed,
  // whose checks then wait behind a few at most. A client that
  // failed kFalhasToleradas times within kJanela gets one check per kEspera
  // and is answered 401 without a hash in between (Recusa, to be held back
  // kEspera like any failure). With Verifica, `vaga` holds the place until
  // decide() is done with it.
  Triagem triagem(const PedidoDeAcesso& pedido, Vaga& vaga);

  // Reads the users file again (SIGHUP): users removed, or whose hash or
  // role changed, count from their next request, also on connections that
  // already proved their credentials. Throws platform::Falha and keeps the
  // users it had when the file cannot be read or is wrong.
  void recarrega(const std::filesystem::path& arquivo);

  bool exigeCredenciais() const { return exige_; }
  // Password hashes computed so far (for /metrics: guessing shows there).
  uint64_t hashesCalculados() const { return hashes_.load(std::memory_order_relaxed); }
  // Whether decide() would hash a password for this request (credentials
  // the connection has not proven yet): tens of milliseconds, better spent
  // off an event loop's thread.
  bool custaHash(const PedidoDeAcesso& pedido, const MemoriaDeCredenciais& memoria) const;

  // Failures from one client within kJanela before its attempts wait.
  static constexpr size_t kFalhasToleradas = 5;
  static constexpr auto kJanela = std::chrono::seconds(60);
  static constexpr auto kEspera = std::chrono::seconds(1);
  // A browser loads a page over up to six connections at once, each
  // proving the same credentials: fewer would refuse a page's own files.
  static constexpr size_t kPendentesPorCliente = 6;
  static constexpr size_t kPendentes = 16;
  static constexpr size_t kPendentesDeQuemFalhou = 4;
  // A user name's failures beyond kFalhasToleradas within kJanela hold each
  // further failure for that name back twice as long, up to this.
  static constexpr auto kMaiorEsperaDoNome = std::chrono::seconds(16);
  // How long a proof serves the client's other connections, and how many
  // are kept.
  static constexpr auto kValidadeDaProva = std::chrono::minutes(5);
  static constexpr size_t kProvas = 4096;

 private:
  friend class Vaga;
  using Relogio = std::chrono::steady_clock;
  struct Cliente {
    std::deque<Relogio::time_point> falhas;
    Relogio::time_point proximaVerificacao{};  // while suspect, none before this
    size_t pendentes = 0;
  };
  struct Tabela {
    std::vector<Usuario> usuarios;
    std::unordered_map<std::string, const Usuario*> porNome;
    std::string hashFalso;  // checked for unknown names, so they cost the same
    uint64_t versao = 0;
  };
  static std::shared_ptr<const Tabela> tabelaDe(std::vector<Usuario> usuarios, uint64_t versao);
  std::shared_ptr<const Tabela> tabela() const;
  // Records a failure of `chave` (and of the name, when one was given); the
  // wait its answer gets.
  std::chrono::milliseconds falhou(const std::string& chave, const std::string& nome);
  bool suspeito(const Cliente& cliente, Relogio::time_point agora) const;
  // Credentials another connection proved lately, as this connection's
  // memory, when the user is still in `tabela` with the same hash; nothing
  // otherwise. `folga`: how long the proof must still last (custaHash asks
  // for a margin, so that decide() finds what it was promised).
  std::optional<MemoriaDeCredenciais> provada(std::string_view autorizacao, const Tabela& tabela,
                                              Relogio::duration folga) const;
  void guardaProva(const MemoriaDeCredenciais& memoria);
  std::string resumo(std::string_view autorizacao) const;
  // Counts the place taken; `deQuemFalhou` tells among which.
  Triagem reserva(const std::string& chave, bool& deQuemFalhou);
  void solta(const std::string& chave, bool deQuemFalhou);

  RegrasDeAcesso regras_;
  bool exige_ = false;
  mutable std::mutex guardaTabela_;
  std::shared_ptr<const Tabela> tabela_;
  std::mutex guarda_;
  std::unordered_map<std::string, Cliente> clientes_;
  std::unordered_map<std::string, std::deque<Relogio::time_point>> falhasDoNome_;
  size_t pendentes_ = 0;
  size_t pendentesDeQuemFalhou_ = 0;
  std::atomic<uint64_t> hashes_{0};
  // Proofs shared by a client's connections (a browser opens six, each
  // sending the same credentials): by a keyed digest of the Authorization
  // value, never the value itself; a few minutes each, bounded in number.
  struct Prova {
    MemoriaDeCredenciais memoria;  // without the Authorization value
    Relogio::time_point ate;
  };
  std::array<unsigned char, 32> chaveDasProvas_{};
  mutable std::mutex guardaProvas_;
  std::unordered_map<std::string, Prova> provas_;
};

}  // namespace server
