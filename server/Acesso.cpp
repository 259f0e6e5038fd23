/*
 * Checks HTTP Basic credentials against a users file of "name:hash:role" lines, limits how often
 * each client may try, and decides whether a SOAP request may read or change the configuration.
 * leUsuarios parses and checks the file, and Acesso turns it into an immutable Tabela that
 * recarrega swaps under a mutex. decide tries three sources in turn: the connection's own memory,
 * then a cache of proofs keyed by an HMAC of the header and shared across connections, then a
 * crypt run against the user's hash or against a dummy hash. Failures go to falhou, which keeps
 * per-client and per-name timestamps and turns them into delays. Before verifying, a caller gets a
 * slot from triagem; the Vaga it fills gives the slot back through solta when it is destroyed.
 */
#include "server/Acesso.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "platform/Arquivos.h"
#include "platform/Erros.h"
#include "platform/Traducao.h"
#include "platform/Texto.h"

namespace server {

namespace ip = boost::asio::ip;

// Administrador maps to "admin"; every other role maps to "read". papelDe below reverses these two
// names.
std::string_view nomeDo(Papel papel) { return papel == Papel::Administrador ? "admin" : "read"; }

// Matching is exact and case-sensitive, so "Admin", " read" or "" give nullopt.
std::optional<Papel> papelDe(std::string_view nome) {
  if (nome == "read") return Papel::Leitor;
  if (nome == "admin") return Papel::Administrador;
  return std::nullopt;
}

// Accepts 1 to 64 bytes, each from 0x21 to 0x7E and none a colon. For example, "ana.s" passes,
// while "ana s", "a:b" and "" fail.
bool nomeDeUsuarioValido(std::string_view nome) {
  // Basic credentials end the name at the first colon, and the file
  // separates fields with colons: printable ASCII without ':' or spaces.
  if (nome.empty() || nome.size() > 64) return false;
  return std::all_of(nome.begin(), nome.end(), [](unsigned char c) { return c > 0x20 && c < 0x7F && c != ':'; });
}

namespace {

// 1 MiB: the most that leTudo is allowed to read from the users file.
constexpr size_t kMaiorArquivo = 1 << 20;

// Checks run in this order: missing file, refused open, any other errno, not a regular file,
// writable by group or others. Only a missing file with podeFaltar set gives back empty text
// instead of throwing, which lets gravaUsuario create the file.
std::string leArquivo(const std::filesystem::path& arquivo, bool podeFaltar) {
  // With O_NONBLOCK, opening a FIFO for reading returns at once instead of blocking, so the
  // S_ISREG check can reject it. O_NOCTTY keeps a terminal device from becoming the controlling
  // terminal.
  auto aberto = platform::abreSemDesvio(arquivo, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // Only ENOENT counts as "missing"; EACCES and every other error fall through and throw.
  if (aberto.erro == ENOENT && podeFaltar) return {};
  if (aberto.recusa != platform::Redirecionamento::Nenhum)
    throw platform::Falha(platform::formata(_("%s: refused (a symbolic link, or another user's file)"), arquivo.string()));
  if (aberto.erro) throw platform::Falha(arquivo.string() + ": " + std::strerror(aberto.erro));
  if (!S_ISREG(aberto.info.st_mode)) throw platform::Falha(platform::formata(_("%s: not a regular file"), arquivo.string()));
  // Whoever may write it may add an admin of their own.
  if (aberto.info.st_mode & (S_IWGRP | S_IWOTH))
    throw platform::Falha(platform::formata(_("%s: group or others may write this users file, and so let themselves "
                                              "in; make it writable by its owner only (chmod go-w)"),
                                            arquivo.string()));
  std::string conteudo;
  // leTudo gives back an errno value, with 0 meaning success, and reads at most kMaiorArquivo
  // bytes.
  if (const int erro = platform::leTudo(aberto.descritor.fd(), conteudo, kMaiorArquivo))
    throw platform::Falha(arquivo.string() + ": " + std::strerror(erro));
  return conteudo;
}

// Splits "name:hash:role"; the hash itself never holds a colon.
std::optional<Usuario> leLinha(std::string_view linha) {
  // The name ends at the first colon and the role starts after the last one. In "ana:$y$abc:admin"
  // the name is "ana", the hash is "$y$abc" and the role is "admin". A line with a single colon
  // gives primeiro == ultimo and is rejected.
  const auto primeiro = linha.find(':');
  const auto ultimo = linha.rfind(':');
  if (primeiro == std::string_view::npos || primeiro == ultimo) return std::nullopt;
  Usuario u;
  u.nome = std::string(linha.substr(0, primeiro));
  u.hash = std::string(linha.substr(primeiro + 1, ultimo - primeiro - 1));
  // The hash must be at least 4 characters, start with '$' and hold no space or tab. The role must
  // be exactly read or admin.
  const auto papel = papelDe(linha.substr(ultimo + 1));
  if (!papel || !nomeDeUsuarioValido(u.nome) || u.hash.size() < 4 || u.hash[0] != '$' ||
      u.hash.find_first_of(" \t") != std::string::npos)
    return std::nullopt;
  u.papel = *papel;
  return u;
}

// Slow, salted schemes only: MD5-crypt and SHA-crypt ($1$, $5$, $6$) let
// tens of guesses a second through and cost far less than yescrypt, which
// told names apart by timing.
bool esquemaAceito(std::string_view hash) { return hash.rfind("$y$", 0) == 0 || hash.rfind("$2b$", 0) == 0; }

// getline has already dropped the '\n'. Removing one trailing '\r' lets files saved with CRLF line
// endings parse.
std::string_view semFimDeLinha(std::string_view linha) {
  if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
  return linha;
}

// One call's scratch space for crypt_rn: 32 KiB, too much for a stack that
// may be an event loop's.
struct AreaCrypt {
  // Value-initialised, so each call starts with a zeroed scratch area that no other call shares.
  crypt_data dados{};
};

// Strict base64 (RFC 4648: the standard alphabet, padding only at the end,
// nothing else), decoded by OpenSSL's EVP decoder.
std::optional<std::string> deBase64(std::string_view texto) {
  static constexpr std::string_view kAlfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Base64 comes in groups of four; any other length is rejected before decoding.
  if (texto.size() % 4 != 0) return std::nullopt;
  size_t preenchidos = 0;
  while (preenchidos < 2 && preenchidos < texto.size() && texto[texto.size() - 1 - preenchidos] == '=') ++preenchidos;
  if (texto.substr(0, texto.size() - preenchidos).find_first_not_of(kAlfabeto) != std::string_view::npos)
    return std::nullopt;
  // Every 4 input characters give 3 output bytes. EVP_DecodeBlock counts padding positions as
  // output bytes, so they are cut afterwards.
  std::string saida(texto.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(saida.data()),
                                reinterpret_cast<const unsigned char*>(texto.data()), static_cast<int>(texto.size()));
  if (n < 0) return std::nullopt;
  // Example: "YWI=" decodes to n = 3 with preenchidos = 1, giving the 2 bytes "ab". Empty input
  // gives empty output.
  saida.resize(static_cast<size_t>(n) - preenchidos);
  return saida;
}

// Compares ASCII case-insensitively, so "basic" and "BASIC" both name the Basic scheme.
bool igualSemCaixa(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// IPv4 clients of a socket bound to :: arrive as ::ffff:a.b.c.d.
ip::address normal(const ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, a.to_v6());
  return a;
}

// A change refused, and why. A read-only service is named before the role:
// another user would not help.
void recusaAlteracao(Decisao& d, bool servicoSomenteLeitura, bool papelSoLe) {
  // When neither the service nor the role forbids writing, d keeps its default verdict.
  if (!servicoSomenteLeitura && !papelSoLe) return;
  d.veredito = Veredito::Nega;
  d.recusa = servicoSomenteLeitura ? Recusa::SomenteLeitura : Recusa::Papel;
}

}  // namespace

// The file must exist. Blank lines and lines starting with '#' are skipped, but they still count
// toward the line number given in errors.
std::vector<Usuario> leUsuarios(const std::filesystem::path& arquivo) {
  const std::string conteudo = leArquivo(arquivo, false);
  std::vector<Usuario> usuarios;
  std::istringstream linhas(conteudo);
  int numero = 0;
  for (std::string bruta; std::getline(linhas, bruta);) {
    ++numero;
    const std::string_view linha = semFimDeLinha(bruta);
    if (linha.empty() || linha.front() == '#') continue;
    auto usuario = leLinha(linha);
    // The line itself is not quoted: it holds a hash.
    if (!usuario)
      throw platform::Falha(platform::formata(_("%s:%s: expected name:hash:role (role read or admin)"),
                                              arquivo.string(), numero));
    // A line can parse and still be rejected here when its hash prefix is neither $y$ nor $2b$.
    if (!esquemaAceito(usuario->hash))
      throw platform::Falha(platform::formata(
          _("%1$s:%2$s: the password of user '%3$s' is hashed with a scheme too fast to stand guessing (only "
            "yescrypt $y$ and bcrypt $2b$ are accepted); make a new one with: gravex-service --add-user %3$s "
            "--users %1$s"),
          arquivo.string(), numero, usuario->nome));
    // Names are unique; a repeated name fails the whole load, so no partial table is built.
    for (const auto& outro : usuarios)
      if (outro.nome == usuario->nome)
        throw platform::Falha(
            platform::formata(_("%s:%s: user '%s' given twice"), arquivo.string(), numero, usuario->nome));
    usuarios.push_back(std::move(*usuario));
  }
  return usuarios;
}

// Rewrites the file with the user's new line. The new line takes the place of the first line for
// that name, later lines for the same name are dropped, and all other lines, comments included,
// are kept as they were. When no line matches, the new line goes at the end. The file is written
// with mode 0600.
void gravaUsuario(const std::filesystem::path& arquivo, const Usuario& usuario) {
  if (!nomeDeUsuarioValido(usuario.nome)) throw platform::Falha(platform::formata(_("not a valid user name: '%s'"), usuario.nome));
  const std::string antes = leArquivo(arquivo, true);
  std::string depois;
  const std::string nova = usuario.nome + ":" + usuario.hash + ":" + std::string(nomeDo(usuario.papel)) + "\n";
  bool trocada = false;
  std::istringstream linhas(antes);
  for (std::string linha; std::getline(linhas, linha);) {
    // The prefix includes the colon, so updating "ana" leaves a line for "anabel:..." untouched.
    if (linha.compare(0, usuario.nome.size() + 1, usuario.nome + ":") == 0) {
      if (!trocada) depois += nova;
      trocada = true;
      continue;
    }
    depois += linha + "\n";
  }
  if (!trocada) depois += nova;
  if (const int erro = platform::gravaAoLado(arquivo, depois, 0600))
    throw platform::Falha(arquivo.string() + ": " + std::strerror(erro));
}

// Unlike gravaUsuario, this needs the file to exist. It drops every line for the name and writes
// nothing, returning false, when none matched.
bool removeUsuario(const std::filesystem::path& arquivo, const std::string& nome) {
  const std::string antes = leArquivo(arquivo, false);
  std::string depois;
  bool achado = false;
  std::istringstream linhas(antes);
  for (std::string linha; std::getline(linhas, linha);) {
    // An empty name would make the prefix ":" and remove any line that starts with a colon; the
    // guard rules that out.
    if (!nome.empty() && linha.compare(0, nome.size() + 1, nome + ":") == 0) {
      achado = true;
      continue;
    }
    depois += linha + "\n";
  }
  if (!achado) return false;
  if (const int erro = platform::gravaAoLado(arquivo, depois, 0600))
    throw platform::Falha(arquivo.string() + ": " + std::strerror(erro));
  return true;
}

// A NUL is refused because crypt reads the password as a C string, which would end at the NUL.
std::string hashDaSenha(std::string_view senha) {
  if (senha.find('\0') != std::string_view::npos) throw platform::Falha(_("a password cannot hold the byte 0"));
  // With null random bytes, crypt_gensalt_rn gathers its own randomness for the salt.
  char sal[CRYPT_GENSALT_OUTPUT_SIZE];
  // Cost 0: the library's current default for yescrypt.
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, sal, sizeof sal))
    throw platform::Falha(std::string("crypt_gensalt: ") + std::strerror(errno));
  // The area is heap-allocated per call, so concurrent hashes never share one.
  auto area = std::make_unique<AreaCrypt>();
  const std::string frase(senha);
  const char* hash = crypt_rn(frase.c_str(), sal, &area->dados, sizeof area->dados);
  // crypt failure may show as null or as a result starting with '*'; both throw.
  if (!hash || hash[0] == '*') throw platform::Falha(std::string("crypt: ") + std::strerror(errno));
  return hash;
}

// Recomputes crypt using the stored hash as the setting, then compares the lengths and then the
// bytes with CRYPTO_memcmp, which takes the same time wherever the first difference lies.
bool senhaConfere(std::string_view senha, const std::string& hash) {
  // A NUL would cut the phrase short and let a longer wrong password in.
  if (senha.find('\0') != std::string_view::npos) return false;
  auto area = std::make_unique<AreaCrypt>();
  const std::string frase(senha);
  const char* calculado = crypt_rn(frase.c_str(), hash.c_str(), &area->dados, sizeof area->dados);
  // A stored hash the library cannot use yields null or '*', and the password is refused.
  if (!calculado || calculado[0] == '*') return false;
  const size_t tamanho = std::strlen(calculado);
  return tamanho == hash.size() && CRYPTO_memcmp(calculado, hash.data(), tamanho) == 0;
}

// The scheme word is matched without regard to case and ends at the first space. Spaces around the
// token are trimmed. The decoded text splits at its first colon, so "ana:a:b" gives user "ana"
// with password "a:b", "ana:" gives an empty password, and text without a colon gives nullopt.
std::optional<Credenciais> leBasic(std::string_view autorizacao) {
  const auto espaco = autorizacao.find(' ');
  if (espaco == std::string_view::npos || !igualSemCaixa(autorizacao.substr(0, espaco), "Basic")) return std::nullopt;
  std::string_view codigo = autorizacao.substr(espaco + 1);
  while (!codigo.empty() && codigo.front() == ' ') codigo.remove_prefix(1);
  while (!codigo.empty() && codigo.back() == ' ') codigo.remove_suffix(1);
  const auto texto = deBase64(codigo);
  if (!texto) return std::nullopt;
  const auto dois = texto->find(':');
  if (dois == std::string::npos) return std::nullopt;
  return Credenciais{texto->substr(0, dois), texto->substr(dois + 1)};
}

bool Rede::contem(const ip::address& endereco) const {
  const auto a = normal(endereco);
  if (a.is_v4() != base.is_v4()) return false;
  if (a.is_v4())
    return ip::network_v4(a.to_v4(), prefixo).canonical() == ip::network_v4(base.to_v4(), prefixo).canonical();
  return ip::network_v6(a.to_v6(), prefixo).canonical() == ip::network_v6(base.to_v6(), prefixo).canonical();
}

// Text without '/' gives a single host, with prefix 32 or 128. The base is normalised before
// choosing the maximum, so a v4-mapped base takes IPv4 rules.
Rede leRede(std::string_view texto) {
  const auto barra = texto.find('/');
  boost::system::error_code ec;
  const auto base = ip::make_address(std::string(texto.substr(0, barra)), ec);
  if (ec) throw std::invalid_argument(platform::formata(_("not an IPv4 or IPv6 address: '%s'"), texto));
  Rede rede{normal(base), 0};
  const unsigned maximo = rede.base.is_v4() ? 32 : 128;
  rede.prefixo = maximo;
  if (barra != std::string_view::npos) {
    const auto prefixo = texto.substr(barra + 1);
    // The prefix must be an integer from 0 up to the family's maximum; anything else throws
    // invalid_argument.
    const auto valor = platform::inteiro(prefixo, 0, maximo);
    if (!valor) throw std::invalid_argument(platform::formata(_("prefix of '%s' must be 0 to %s"), texto, maximo));
    rede.prefixo = static_cast<unsigned>(*valor);
  }
  return rede;
}

// Gives the hash that unknown names are checked against, computed once per table. With no users,
// or when the first user's hash cannot serve as a setting, it falls back to a fresh yescrypt hash
// of the fixed phrase.
std::string hashFalso(const std::vector<Usuario>& usuarios) {
  constexpr const char* kFrase = "gravex-service: nenhum usuário tem este nome";
  if (usuarios.empty()) return hashDaSenha(kFrase);
  // The first user's hash as the setting: the same scheme and cost, so an
  // unknown name takes as long as a known one.
  auto area = std::make_unique<AreaCrypt>();
  const char* hash = crypt_rn(kFrase, usuarios.front().hash.c_str(), &area->dados, sizeof area->dados);
  if (!hash || hash[0] == '*') return hashDaSenha(kFrase);
  return hash;
}

// IPv4 clients are keyed by their address. For IPv6, only the first 64 bits are kept, so every
// address in one /64 counts as one client: 2001:db8::1:2:3:4 becomes "2001:db8::/64". Text that
// does not parse as an address is used as it stands.
std::string chaveDoCliente(std::string_view endereco) {
  boost::system::error_code ec;
  auto a = ip::make_address(std::string(endereco), ec);
  if (ec) return std::string(endereco);
  a = normal(a);
  if (a.is_v4()) return a.to_string();
  auto bytes = a.to_v6().to_bytes();
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return ip::address_v6(bytes).to_string() + "/64";
}

// A Vaga whose acesso_ is null, as when no slot was reserved, gives back nothing.
Vaga::~Vaga() {
  if (acesso_) acesso_->solta(chave_, deQuemFalhou_);
}

// porNome points into t->usuarios. The vector is not changed after this loop, so the pointers stay
// valid for as long as the table lives.
std::shared_ptr<const Acesso::Tabela> Acesso::tabelaDe(std::vector<Usuario> usuarios, uint64_t versao) {
  auto t = std::make_shared<Tabela>();
  t->usuarios = std::move(usuarios);
  for (const auto& u : t->usuarios) t->porNome[u.nome] = &u;
  t->hashFalso = hashFalso(t->usuarios);
  t->versao = versao;
  return t;
}

// Without a users list, no credentials are asked for, and only regras_.somenteLeitura restricts
// writes.
Acesso::Acesso(RegrasDeAcesso regras) : regras_(std::move(regras)) {
  exige_ = regras_.usuarios.has_value();
  if (!exige_) return;
  // The HMAC key behind the proof cache is random for each Acesso; if no random bytes can be had,
  // construction fails.
  if (RAND_bytes(chaveDasProvas_.data(), static_cast<int>(chaveDasProvas_.size())) != 1)
    throw platform::Falha("no random bytes for the credentials' digests");
  tabela_ = tabelaDe(std::move(*regras_.usuarios), 1);
  // The Tabela now holds the only copy of the users; regras_.usuarios stays engaged but empty.
  regras_.usuarios->clear();
}

// Copies the pointer under the lock, so a caller keeps using one consistent table even if
// recarrega swaps in another.
std::shared_ptr<const Acesso::Tabela> Acesso::tabela() const {
  std::lock_guard trava(guardaTabela_);
  return tabela_;
}

// The file is parsed before the lock is taken, so a bad file throws and the old table stays. The
// higher version makes memories built on the old table get checked again.
void Acesso::recarrega(const std::filesystem::path& arquivo) {
  if (!exige_) return;
  auto nova = tabelaDe(leUsuarios(arquivo), tabela()->versao + 1);
  std::lock_guard trava(guardaTabela_);
  tabela_ = std::move(nova);
}

// HMAC-SHA256 of the whole Authorization header. The proof cache is keyed by this digest and never
// by the header text.
std::string Acesso::resumo(std::string_view autorizacao) const {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int tamanho = 0;
  HMAC(EVP_sha256(), chaveDasProvas_.data(), static_cast<int>(chaveDasProvas_.size()),
       reinterpret_cast<const unsigned char*>(autorizacao.data()), autorizacao.size(), digest, &tamanho);
  return std::string(reinterpret_cast<const char*>(digest), tamanho);
}

// folga demands that the proof stay valid for that much longer. The proof also only counts while
// its user is still in the table with the same hash, and it takes the role and version from the
// current table.
std::optional<MemoriaDeCredenciais> Acesso::provada(std::string_view autorizacao, const Tabela& tabela,
                                                    Relogio::duration folga) const {
  const std::string chave = resumo(autorizacao);
  std::lock_guard trava(guardaProvas_);
  const auto it = provas_.find(chave);
  if (it == provas_.end() || it->second.ate - folga <= Relogio::now()) return std::nullopt;
  const auto usuario = tabela.porNome.find(it->second.memoria.usuario);
  if (usuario == tabela.porNome.end() || usuario->second->hash != it->second.memoria.hash) return std::nullopt;
  MemoriaDeCredenciais memoria = it->second.memoria;
  memoria.autorizacao = std::string(autorizacao);
  memoria.papel = usuario->second->papel;
  memoria.versao = tabela.versao;
  return memoria;
}

// The stored copy loses its header text. When the cache is full, expired proofs are dropped first,
// and if it is still full, the whole cache is cleared. insert_or_assign refreshes the expiry of a
// header already cached.
void Acesso::guardaProva(const MemoriaDeCredenciais& memoria) {
  Prova prova{memoria, Relogio::now() + kValidadeDaProva};
  prova.memoria.autorizacao.clear();
  const std::string chave = resumo(memoria.autorizacao);
  std::lock_guard trava(guardaProvas_);
  if (provas_.size() >= kProvas) {
    const auto agora = Relogio::now();
    std::erase_if(provas_, [agora](const auto& par) { return par.second.ate <= agora; });
    if (provas_.size() >= kProvas) provas_.clear();
  }
  provas_.insert_or_assign(chave, std::move(prova));
}

// Predicts whether decide would run crypt for this request. It does when the connection's memory
// does not match the header and no proof has at least 10 s left. It also does when the table has
// changed and the remembered user is gone or has a new hash.
bool Acesso::custaHash(const PedidoDeAcesso& pedido, const MemoriaDeCredenciais& memoria) const {
  if (!exige_ || !pedido.autorizacao) return false;
  if (!memoria.valida || memoria.autorizacao != *pedido.autorizacao)
    return !provada(*pedido.autorizacao, *tabela(), std::chrono::seconds(10));
  const auto t = tabela();
  if (memoria.versao == t->versao) return false;
  const auto it = t->porNome.find(memoria.usuario);
  return it == t->porNome.end() || it->second->hash != memoria.hash;
}

// An empty list of networks admits every address.
bool Acesso::admite(const ip::address& endereco) const {
  if (regras_.permitidas.empty()) return true;
  return std::any_of(regras_.permitidas.begin(), regras_.permitidas.end(),
                     [&](const Rede& r) { return r.contem(endereco); });
}

// A client is suspect once at least kFalhasToleradas of its failures fall within kJanela of agora.
bool Acesso::suspeito(const Cliente& cliente, Relogio::time_point agora) const {
  const auto recentes = std::count_if(cliente.falhas.begin(), cliente.falhas.end(),
                                      [&](Relogio::time_point t) { return agora - t <= kJanela; });
  return static_cast<size_t>(recentes) >= kFalhasToleradas;
}

// vaga is filled only for Triagem::Verifica; its destruction releases the slot.
Triagem Acesso::triagem(const PedidoDeAcesso& pedido, Vaga& vaga) {
  const std::string chave = chaveDoCliente(pedido.endereco);
  bool deQuemFalhou = false;
  const Triagem t = reserva(chave, deQuemFalhou);
  if (t == Triagem::Verifica) vaga = Vaga(this, chave, deQuemFalhou);
  return t;
}

// The lock covers both the limits and the counters, so checking and reserving happen as one step.
Triagem Acesso::reserva(const std::string& chave, bool& deQuemFalhou) {
  std::lock_guard trava(guarda_);
  const auto agora = Relogio::now();
  auto it = clientes_.find(chave);
  if (it == clientes_.end()) {
    // Bounded memory under a flood of addresses: forget the idle wholesale.
    if (clientes_.size() >= 100000)
      std::erase_if(clientes_, [](const auto& par) { return par.second.pendentes == 0; });
    it = clientes_.emplace(chave, Cliente{}).first;
  }
  Cliente& cliente = it->second;
  // Within its wait a guessing client is answered 401 at once, busy or not.
  const bool suspeita = suspeito(cliente, agora);
  // A suspect client still inside its wait is refused without taking a slot.
  if (suspeita && agora < cliente.proximaVerificacao) return Triagem::Recusa;
  // A client whose last failure is recent gets one slot at most and draws from a separate, smaller
  // pool as well.
  deQuemFalhou = !cliente.falhas.empty() && agora - cliente.falhas.back() <= kJanela;
  if (cliente.pendentes >= (deQuemFalhou ? 1 : kPendentesPorCliente) || pendentes_ >= kPendentes ||
      (deQuemFalhou && pendentesDeQuemFalhou_ >= kPendentesDeQuemFalhou))
    return Triagem::Ocupado;
  // A suspect client past its wait gets this single verification, and its next wait starts now.
  if (suspeita) cliente.proximaVerificacao = agora + kEspera;
  ++cliente.pendentes;
  ++pendentes_;
  if (deQuemFalhou) ++pendentesDeQuemFalhou_;
  return Triagem::Verifica;
}

// The global counters go down even when the client's entry is gone. An entry with nothing pending
// and no failures is erased, so clients that never failed leave nothing behind.
void Acesso::solta(const std::string& chave, bool deQuemFalhou) {
  std::lock_guard trava(guarda_);
  --pendentes_;
  if (deQuemFalhou) --pendentesDeQuemFalhou_;
  auto it = clientes_.find(chave);
  if (it == clientes_.end()) return;
  --it->second.pendentes;
  if (it->second.pendentes == 0 && it->second.falhas.empty()) clientes_.erase(it);
}

// Records the failure against the client and, when a name was given, against that name as well;
// the name need not belong to a user.
std::chrono::milliseconds Acesso::falhou(const std::string& chave, const std::string& nome) {
  std::lock_guard trava(guarda_);
  const auto agora = Relogio::now();
  // Each list keeps only times within kJanela and at most 8 × kFalhasToleradas entries, counting
  // the new one.
  auto podaJanela = [&](std::deque<Relogio::time_point>& vezes) {
    while (!vezes.empty() && agora - vezes.front() > kJanela) vezes.pop_front();
    vezes.push_back(agora);
    if (vezes.size() > 8 * kFalhasToleradas) vezes.pop_front();
  };
  if (clientes_.size() >= 100000)
    std::erase_if(clientes_, [](const auto& par) { return par.second.pendentes == 0; });
  Cliente& cliente = clientes_[chave];
  podaJanela(cliente.falhas);
  std::chrono::milliseconds atraso{0};
  if (cliente.falhas.size() >= kFalhasToleradas) {
    atraso = std::chrono::duration_cast<std::chrono::milliseconds>(kEspera);
    // max keeps a longer wait that is already set from being shortened.
    cliente.proximaVerificacao = std::max(cliente.proximaVerificacao, agora + kEspera);
  }
  if (!nome.empty()) {
    // A flood of distinct names clears the whole map instead of letting it grow.
    if (falhasDoNome_.size() >= 100000) falhasDoNome_.clear();
    auto& vezes = falhasDoNome_[nome];
    podaJanela(vezes);
    if (vezes.size() > kFalhasToleradas) {
      // 1 s, 2 s, 4 s ... for the name's failures beyond the tolerated.
      const auto alem = std::min<size_t>(vezes.size() - kFalhasToleradas - 1, 10);
      const auto doNome = std::min<std::chrono::milliseconds>(
          std::chrono::duration_cast<std::chrono::milliseconds>(kEspera) * (1LL << alem),
          std::chrono::duration_cast<std::chrono::milliseconds>(kMaiorEsperaDoNome));
      atraso = std::max(atraso, doNome);
    }
  }
  return atraso;
}

Decisao Acesso::decide(const PedidoDeAcesso& pedido, MemoriaDeCredenciais& memoria) {
  Decisao d;
  const bool escreve = pedido.operacao == OperacaoSoap::AlteraConfiguracao;
  // Without users, the only possible refusal is a write to a read-only service.
  if (!exige_) {
    if (escreve) recusaAlteracao(d, regras_.somenteLeitura, false);
    return d;
  }
  // No header: the answer asks for credentials, and no failure is recorded.
  if (!pedido.autorizacao) {
    d.veredito = Veredito::PedeCredenciais;
    return d;
  }
  const auto t = tabela();
  // Proven against an older users file: still proven while the user is
  // there with the same hash, taking the role the file gives now.
  if (memoria.valida && memoria.versao != t->versao) {
    const auto it = t->porNome.find(memoria.usuario);
    memoria.valida = it != t->porNome.end() && it->second->hash == memoria.hash;
    if (memoria.valida) {
      memoria.papel = it->second->papel;
      memoria.versao = t->versao;
    }
  }
  // A new or changed header makes the connection's memory worthless, whatever it held.
  if (!memoria.valida || memoria.autorizacao != *pedido.autorizacao) {
    memoria.valida = false;
    const std::string chave = chaveDoCliente(pedido.endereco);
    bool atrasa;
    {
      std::lock_guard trava(guarda_);
      const auto it = clientes_.find(chave);
      atrasa = it != clientes_.end() && suspeito(it->second, Relogio::now());
    }
    // A suspect client is delayed even when a cached proof lets it through.
    if (atrasa) d.atraso = std::chrono::duration_cast<std::chrono::milliseconds>(kEspera);
    // Proven on another connection: no hash, a suspect client still held back.
    if (auto outra = provada(*pedido.autorizacao, *t, Relogio::duration::zero())) {
      memoria = std::move(*outra);
    } else {
      const auto credenciais = leBasic(*pedido.autorizacao);
      const auto it = credenciais ? t->porNome.find(credenciais->usuario) : t->porNome.end();
      const Usuario* usuario = it != t->porNome.end() ? it->second : nullptr;
      // Unknown names cost a hash too, so timing does not tell names apart.
      hashes_.fetch_add(1, std::memory_order_relaxed);
      // An unknown name, or a header that is not Basic, is checked against hashFalso; with no
      // credentials at all, the empty password is used.
      const bool confere = senhaConfere(credenciais ? credenciais->senha : std::string(),
                                        usuario ? usuario->hash : t->hashFalso);
      if (!usuario || !confere) {
        d.atraso = std::max(d.atraso, falhou(chave, credenciais ? credenciais->usuario : std::string()));
        // The name is reported only when it belongs to a user.
        if (usuario) d.usuario = usuario->nome;
        d.veredito = Veredito::PedeCredenciais;
        return d;
      }
      // The aggregate's order: header, name, hash, role, valid, table version.
      memoria = {std::string(*pedido.autorizacao), usuario->nome, usuario->hash, usuario->papel, true, t->versao};
      guardaProva(memoria);
    }
  }
  d.usuario = memoria.usuario;
  // A write needs the admin role, and it needs a service that is not read-only.
  if (escreve) recusaAlteracao(d, regras_.somenteLeitura, memoria.papel != Papel::Administrador);
  return d;
}

}  // namespace server
