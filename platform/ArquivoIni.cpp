#include "ArquivoIni.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "Erros.h"

namespace plataforma {

namespace {

constexpr std::string_view kMarcaUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view kFimDeLinha = "\r\n";

bool branco(char c) { return c == ' ' || c == '\t'; }

std::string_view apara(std::string_view s) {
  while (!s.empty() && branco(s.front())) s.remove_prefix(1);
  while (!s.empty() && branco(s.back())) s.remove_suffix(1);
  return s;
}

char minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool mesmoNome(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (minuscula(a[i]) != minuscula(b[i])) return false;
  return true;
}

std::string_view semAspas(std::string_view valor) {
  if (valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') &&
      valor.back() == valor.front())
    return valor.substr(1, valor.size() - 2);
  return valor;
}

enum class Tipo { Outra, Secao, Chave };

// One line of the file, as offsets into the text after the byte-order mark.
struct Linha {
  std::size_t inicio = 0;
  std::size_t fimTexto = 0;  // where the line end begins
  std::size_t fim = 0;       // past the line end
  Tipo tipo = Tipo::Outra;
  std::string_view nome;     // section or key, blanks taken off
  std::string_view valor;    // blanks taken off, quotes still on
  std::size_t fimChave = 0;  // past the key's last character
};

Linha classifica(std::string_view corpo, std::size_t inicio, std::size_t fimTexto) {
  Linha l;
  l.inicio = inicio;
  l.fimTexto = fimTexto;
  const std::string_view texto = corpo.substr(inicio, fimTexto - inicio);
  const std::string_view util = apara(texto);
  if (util.empty() || util.front() == ';') return l;
  if (util.front() == '[') {
    const std::size_t fecha = util.find(']');
    if (fecha != std::string_view::npos) {
      l.tipo = Tipo::Secao;
      l.nome = apara(util.substr(1, fecha - 1));
    }
    return l;
  }
  const std::size_t igual = texto.find('=');
  if (igual == std::string_view::npos) return l;
  l.tipo = Tipo::Chave;
  l.nome = apara(texto.substr(0, igual));
  l.valor = apara(texto.substr(igual + 1));
  // Indentation and key kept as written; the blanks before "=" are not.
  std::size_t fimChave = igual;
  while (fimChave > 0 && branco(texto[fimChave - 1])) --fimChave;
  l.fimChave = inicio + fimChave;
  return l;
}

std::vector<Linha> linhas(std::string_view corpo) {
  std::vector<Linha> todas;
  std::size_t i = 0;
  while (i < corpo.size()) {
    std::size_t fimTexto = corpo.find_first_of("\r\n", i);
    std::size_t fim;
    if (fimTexto == std::string_view::npos) {
      fimTexto = fim = corpo.size();
    } else {
      fim = fimTexto + 1;
      if (corpo[fimTexto] == '\r' && fim < corpo.size() && corpo[fim] == '\n') ++fim;
    }
    Linha l = classifica(corpo, i, fimTexto);
    l.fim = fim;
    todas.push_back(l);
    i = fim;
  }
  return todas;
}

// The first section of that name: the index of its header and of the line
// past its last line.
struct Trecho {
  std::size_t cabecalho;
  std::size_t fim;
};

std::optional<Trecho> primeiraSecao(const std::vector<Linha>& ls, std::string_view secao) {
  for (std::size_t i = 0; i < ls.size(); ++i) {
    if (ls[i].tipo != Tipo::Secao || !mesmoNome(ls[i].nome, secao)) continue;
    std::size_t fim = i + 1;
    while (fim < ls.size() && ls[fim].tipo != Tipo::Secao) ++fim;
    return Trecho{i, fim};
  }
  return std::nullopt;
}

std::optional<std::size_t> primeiraChave(const std::vector<Linha>& ls, Trecho trecho,
                                         std::string_view chave) {
  for (std::size_t i = trecho.cabecalho + 1; i < trecho.fim; ++i)
    if (ls[i].tipo == Tipo::Chave && mesmoNome(ls[i].nome, chave)) return i;
  return std::nullopt;
}

std::string_view semMarca(std::string_view bytes) {
  if (bytes.starts_with(kMarcaUtf8)) bytes.remove_prefix(kMarcaUtf8.size());
  return bytes;
}

bool terminaEmLinha(std::string_view s) { return !s.empty() && (s.back() == '\n' || s.back() == '\r'); }

// A name or value holding a line end (or a NUL) would split its line and
// write keys nobody asked for; such a write is refused.
bool cabeNumaLinha(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

// ---------------------------------------------------------------------------
// Files

class Descritor {
 public:
  explicit Descritor(int fd) : fd_(fd) {}
  ~Descritor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  int fd() const { return fd_; }
  bool fecha() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool leTudo(int fd, std::string& bytes) {
  char bloco[8192];
  for (;;) {
    const ssize_t n = ::read(fd, bloco, sizeof bloco);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.append(bloco, static_cast<std::size_t>(n));
  }
}

bool escreveTudo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The file as it stands, for reading: an absent or unreadable file reads as
// empty, so every key takes its default.
std::string conteudoOuVazio(const std::filesystem::path& caminho) {
  std::string bytes;
  // O_NONBLOCK: a FIFO under this name would otherwise hold the open until
  // some writer came; for a regular file it changes nothing.
  Descritor arquivo(::open(caminho.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info{};
  if (arquivo.fd() < 0 || ::fstat(arquivo.fd(), &info) != 0 || !S_ISREG(info.st_mode) ||
      !leTudo(arquivo.fd(), bytes))
    return {};
  return bytes;
}

// A symbolic link is followed, so that the link stays and its target is
// the file that gets replaced.
std::filesystem::path alvoDaEscrita(const std::filesystem::path& caminho) {
  std::error_code erro;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(caminho, erro))) return caminho;
  const std::filesystem::path alvo = std::filesystem::weakly_canonical(caminho, erro);
  return erro ? caminho : alvo;
}

std::filesystem::path nomeTemporario(const std::filesystem::path& alvo) {
  static std::atomic<unsigned> contador{0};
  return alvo.parent_path() / ("." + alvo.filename().string() + ".tmp" + std::to_string(::getpid()) +
                               "." + std::to_string(contador++));
}

// Replaces the file's contents through `muda`; false on any failure, which
// leaves the file as it was. The new contents are flushed before the rename,
// so after a crash the file holds either the old text or the new one, never
// a torn or empty one; the folder itself is not flushed (that would only
// make the new name durable sooner, at the cost of a second disk wait).
template <class Mudanca>
bool substitui(const std::filesystem::path& pasta, const std::filesystem::path& caminho, Mudanca muda) {
  std::error_code erro;
  if (!pasta.empty()) std::filesystem::create_directories(pasta, erro);
  if (erro) return false;
  const std::filesystem::path alvo = alvoDaEscrita(caminho);

  std::string antes;
  struct stat info{};
  bool existe = false;
  {
    Descritor atual(::open(alvo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (atual.fd() >= 0) {
      existe = true;
      if (::fstat(atual.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
      // A read-only file stays unwritten even for a user whom the system
      // would let replace it (the owner of the folder, root).
      if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(alvo.c_str(), W_OK) != 0)
        return false;
      if (!leTudo(atual.fd(), antes)) return false;
    } else if (errno != ENOENT) {
      return false;
    }
  }
  const std::string depois = muda(antes);

  std::filesystem::path temporario;
  int fd = -1;
  for (int tentativa = 0; tentativa < 100 && fd < 0; ++tentativa) {
    temporario = nomeTemporario(alvo);
    fd = ::open(temporario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  Descritor novo(fd);
  bool certo = true;
  if (existe) {
    // Same owner where we may set it (root), and always the same mode.
    if (::fchown(novo.fd(), info.st_uid, info.st_gid) != 0) { /* not ours to change */ }
    certo = ::fchmod(novo.fd(), info.st_mode & 07777) == 0;
  }
  certo = certo && escreveTudo(novo.fd(), depois) && ::fsync(novo.fd()) == 0;
  certo = novo.fecha() && certo;
  certo = certo && ::rename(temporario.c_str(), alvo.c_str()) == 0;
  if (!certo) {
    ::unlink(temporario.c_str());
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Text rules

namespace ini {

std::optional<std::string> procura(std::string_view bytes, std::string_view secao, std::string_view chave) {
  const std::string_view corpo = semMarca(bytes);
  const std::vector<Linha> ls = linhas(corpo);
  const auto trecho = primeiraSecao(ls, secao);
  if (!trecho) return std::nullopt;
  const auto linha = primeiraChave(ls, *trecho, chave);
  if (!linha) return std::nullopt;
  return std::string(semAspas(ls[*linha].valor));
}

std::string edita(std::string_view bytes, std::string_view secao, std::string_view chave,
                  std::string_view valor) {
  const std::string_view marca = bytes.substr(0, bytes.size() - semMarca(bytes).size());
  const std::string_view corpo = semMarca(bytes);
  const std::vector<Linha> ls = linhas(corpo);
  std::string novo(marca);

  const auto trecho = primeiraSecao(ls, secao);
  if (!trecho) {
    novo += corpo;
    if (!corpo.empty() && !terminaEmLinha(corpo)) novo += kFimDeLinha;
    novo.append("[").append(secao).append("]").append(kFimDeLinha);
    novo.append(chave).append("=").append(valor).append(kFimDeLinha);
    return novo;
  }

  if (const auto existente = primeiraChave(ls, *trecho, chave)) {
    const Linha& l = ls[*existente];
    novo += corpo.substr(0, l.fimChave);
    novo.append("=").append(valor).append(kFimDeLinha);
    novo += corpo.substr(l.fim);
    return novo;
  }

  std::size_t depoisDe = trecho->cabecalho;
  for (std::size_t i = trecho->cabecalho + 1; i < trecho->fim; ++i)
    if (ls[i].tipo == Tipo::Chave) depoisDe = i;
  const Linha& l = ls[depoisDe];
  novo += corpo.substr(0, l.fim);
  if (l.fim == l.fimTexto) novo += kFimDeLinha;  // the last line had no line end
  novo.append(chave).append("=").append(valor).append(kFimDeLinha);
  novo += corpo.substr(l.fim);
  return novo;
}

std::optional<std::int32_t> inteiro(std::string_view texto) {
  bool negativo = false;
  if (!texto.empty() && (texto.front() == '+' || texto.front() == '-')) {
    negativo = texto.front() == '-';
    texto.remove_prefix(1);
  }
  if (texto.empty()) return std::nullopt;
  std::int64_t valor = 0;
  for (const char c : texto) {
    if (c < '0' || c > '9') return std::nullopt;
    valor = valor * 10 + (c - '0');
    if (valor > std::int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negativo) valor = -valor;
  if (valor > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(valor);
}

}  // namespace ini

// ---------------------------------------------------------------------------
// The file

ArquivoIni::ArquivoIni(std::filesystem::path pasta, std::string nome)
    : pasta_(std::move(pasta)), nome_(std::move(nome)), caminho_(pasta_ / nome_) {}

std::string ArquivoIni::leTexto(std::string_view secao, std::string_view chave,
                                std::string_view padrao) const {
  auto valor = ini::procura(conteudoOuVazio(caminho_), secao, chave);
  return valor ? std::move(*valor) : std::string(padrao);
}

std::int32_t ArquivoIni::leInteiro(std::string_view secao, std::string_view chave,
                                   std::int32_t padrao) const {
  const auto texto = ini::procura(conteudoOuVazio(caminho_), secao, chave);
  const auto valor = texto ? ini::inteiro(*texto) : std::nullopt;
  return valor.value_or(padrao);
}

void ArquivoIni::gravaTexto(std::string_view secao, std::string_view chave, std::string_view valor) {
  const bool aceitavel = cabeNumaLinha(secao) && cabeNumaLinha(chave) && cabeNumaLinha(valor) &&
                         secao.find(']') == std::string_view::npos &&
                         chave.find('=') == std::string_view::npos;
  if (!aceitavel ||
      !substitui(pasta_, caminho_, [&](const std::string& antes) { return ini::edita(antes, secao, chave, valor); }))
    throw Falha("Unable to write to " + nome_);
}

void ArquivoIni::gravaInteiro(std::string_view secao, std::string_view chave, std::int32_t valor) {
  gravaTexto(secao, chave, std::to_string(valor));
}

}  // namespace plataforma
