#include "platform/ArquivoIni.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/Arquivos.h"
#include "platform/Erros.h"

namespace platform {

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
    // A header that never closes names the section all the same, up to the
    // end of its line, as the private-profile functions read it.
    const std::size_t fecha = util.find(']');
    l.tipo = Tipo::Secao;
    l.nome = apara(util.substr(1, fecha == std::string_view::npos ? std::string_view::npos : fecha - 1));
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

// The file as it stands, for reading: an absent or unreadable file, one that
// someone else could have redirected, and one too big to be ours all read as
// empty, so every key takes its default.
std::string conteudoOuVazio(const std::filesystem::path& caminho) {
  // O_NONBLOCK: a FIFO under this name would otherwise hold the open until
  // some writer came; for a regular file it changes nothing.
  Abertura arquivo = abreSemDesvio(caminho, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  std::string bytes;
  if (!arquivo.descritor || !S_ISREG(arquivo.info.st_mode) ||
      leTudo(arquivo.descritor.fd(), bytes, ArquivoIni::kTamanhoMaximo) != 0)
    return std::string();
  return bytes;
}

// The file a write replaces: the name itself, or the target of a link that
// the link rule allows, so that the link stays. Empty when refused.
std::optional<std::filesystem::path> alvoDaEscrita(const std::filesystem::path& caminho) {
  struct stat nome {};
  if (::lstat(caminho.c_str(), &nome) != 0 || !S_ISLNK(nome.st_mode)) return caminho;
  if (avaliaLigacao(nome) != Redirecionamento::Nenhum) return std::nullopt;
  std::error_code erro;
  const std::filesystem::path alvo = std::filesystem::weakly_canonical(caminho, erro);
  return erro ? caminho : alvo;
}

// Replaces the file's contents through `muda`; false on any failure, which
// leaves the file as it was.
template <class Mudanca>
bool substitui(const std::filesystem::path& pasta, const std::filesystem::path& caminho, Mudanca muda) {
  std::error_code erro;
  if (!pasta.empty()) std::filesystem::create_directories(pasta, erro);
  if (erro) return false;
  const auto alvo = alvoDaEscrita(caminho);
  if (!alvo) return false;

  std::string antes;
  // A new file is its user's alone: it may hold a URL with a password.
  mode_t modo = 0600;
  std::optional<Dono> dono;
  Abertura atual = abreSemDesvio(*alvo, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (atual.recusa != Redirecionamento::Nenhum) return false;
  if (atual.descritor) {
    const struct stat& info = atual.info;
    if (!S_ISREG(info.st_mode)) return false;
    // A read-only file stays unwritten even for a user whom the system
    // would let replace it (the owner of the folder, root).
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(alvo->c_str(), W_OK) != 0)
      return false;
    // Too big to be ours: never replaced by a cut copy.
    if (leTudo(atual.descritor.fd(), antes, ArquivoIni::kTamanhoMaximo) != 0) return false;
    modo = info.st_mode & 07777;
    dono = Dono{info.st_uid, info.st_gid};
  } else if (atual.erro != ENOENT) {
    return false;
  }
  atual.descritor = Descritor();
  return gravaAoLado(*alvo, muda(antes), modo, dono) == 0;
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

ArquivoIni& ArquivoIni::carrega() {
  lido_ = conteudoOuVazio(caminho_);
  return *this;
}

std::string ArquivoIni::bytes() const { return lido_ ? *lido_ : conteudoOuVazio(caminho_); }

std::string ArquivoIni::leTexto(std::string_view secao, std::string_view chave,
                                std::string_view padrao) const {
  auto valor = ini::procura(bytes(), secao, chave);
  return valor ? std::move(*valor) : std::string(padrao);
}

std::int32_t ArquivoIni::leInteiro(std::string_view secao, std::string_view chave,
                                   std::int32_t padrao) const {
  const auto texto = ini::procura(bytes(), secao, chave);
  const auto valor = texto ? ini::inteiro(*texto) : std::nullopt;
  return valor.value_or(padrao);
}

void ArquivoIni::gravaTexto(std::string_view secao, std::string_view chave, std::string_view valor) {
  const bool aceitavel = cabeNumaLinha(secao) && cabeNumaLinha(chave) && cabeNumaLinha(valor) &&
                         secao.find(']') == std::string_view::npos &&
                         chave.find('=') == std::string_view::npos;
  // What was read before the write is no longer what the file holds.
  lido_.reset();
  if (!aceitavel ||
      !substitui(pasta_, caminho_, [&](const std::string& antes) { return ini::edita(antes, secao, chave, valor); }))
    throw Falha("Unable to write to " + nome_);
}

void ArquivoIni::gravaInteiro(std::string_view secao, std::string_view chave, std::int32_t valor) {
  gravaTexto(secao, chave, std::to_string(valor));
}

}  // namespace platform
