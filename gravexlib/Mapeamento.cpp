#include "gravexlib/Mapeamento.h"

#include "gravexlib/EnderecoRede.h"
#include "platform/Texto.h"
#include "platform/Texto8Bits.h"
#include "platform/Traducao.h"
#include "platform/Visivel.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <system_error>

namespace gravexlib {

namespace {

constexpr int kPortasPadrao = 8;
constexpr int kTimeoutMaximoMs = 600000;
constexpr const char* kFormaDaLinha =
    N_("expected PORT=DEVICE|ADDRESS [BAUD] [8N1] [timeout=MS] [protocol=NAME [OPTION=VALUE]...] or PORT=sim");
// A name or a place fits a card, a column and a topic.
constexpr std::size_t kTamanhoDoTexto = 64;

std::string apara(const std::string& s) {
  const auto inicio = s.find_first_not_of(" \t\r");
  if (inicio == std::string::npos) return "";
  const auto fim = s.find_last_not_of(" \t\r");
  return s.substr(inicio, fim - inicio + 1);
}

// "8N1", "7E1", "8N2"...
bool formato(const std::string& s, LinhaSerial& linha) {
  if (s.size() != 3 || s[0] < '5' || s[0] > '8') return false;
  const char paridade = static_cast<char>(std::toupper(static_cast<unsigned char>(s[1])));
  if (paridade != 'N' && paridade != 'E' && paridade != 'O') return false;
  if (s[2] != '1' && s[2] != '2') return false;
  linha.bitsDeDados = s[0] - '0';
  linha.paridade = paridade;
  linha.bitsDeParada = s[2] - '0';
  return true;
}

// The blanks words are split at, as `std::istream >>` has always split them.
bool branco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The words of a line's right-hand side, split at blanks. Only a value of
// name= or place= may be quoted ("Expedição 2", \" and \\ inside), and
// only there a quote or a backslash means anything: every other word reads
// as it always did.
std::optional<std::vector<std::string>> palavrasDe(const std::string& valor, std::string& erro) {
  std::vector<std::string> palavras;
  std::size_t i = 0;
  while (true) {
    while (i < valor.size() && branco(valor[i])) ++i;
    if (i == valor.size()) return palavras;
    std::size_t fim = i;
    while (fim < valor.size() && !branco(valor[fim])) ++fim;
    const std::string palavra = valor.substr(i, fim - i);
    const auto igual = palavra.find('=');
    const std::string chave = palavra.substr(0, igual);
    if (igual == std::string::npos || (chave != "name" && chave != "place") || igual + 1 == palavra.size() ||
        palavra[igual + 1] != '"') {
      palavras.push_back(palavra);
      i = fim;
      continue;
    }
    std::string texto = chave + "=";
    bool fechada = false;
    for (i += igual + 2; i < valor.size() && !fechada; ++i) {
      if (valor[i] == '"') {
        fechada = true;
      } else if (valor[i] != '\\') {
        texto += valor[i];
      } else if (i + 1 < valor.size() && (valor[i + 1] == '"' || valor[i + 1] == '\\')) {
        texto += valor[++i];
      } else {
        erro = platform::formata(_("%s=: inside quotes a backslash goes only before a quote or a backslash"), chave);
        return std::nullopt;
      }
    }
    if (!fechada) {
      erro = platform::formata(_("%s=: the quote is never closed"), chave);
      return std::nullopt;
    }
    if (i < valor.size() && !branco(valor[i])) {
      erro = platform::formata(_("%s=: a blank goes after the closing quote"), chave);
      return std::nullopt;
    }
    palavras.push_back(std::move(texto));
  }
}

enum class TextoDaBalanca { NaoE, Tomado, Errado };

// name=TEXT or place=TEXT into `d`, once each.
TextoDaBalanca tomaTexto(const std::string& palavra, Destino& d, std::string& erro) {
  const auto igual = palavra.find('=');
  if (igual == std::string::npos) return TextoDaBalanca::NaoE;
  const std::string chave = palavra.substr(0, igual);
  std::string* campo = chave == "name" ? &d.nome : chave == "place" ? &d.lugar : nullptr;
  if (!campo) return TextoDaBalanca::NaoE;
  if (!campo->empty()) {
    erro = platform::formata(_("%s= given twice"), chave);
    return TextoDaBalanca::Errado;
  }
  if (auto queixa = queixaDoTexto(chave, std::string_view(palavra).substr(igual + 1))) {
    erro = *queixa;
    return TextoDaBalanca::Errado;
  }
  *campo = palavra.substr(igual + 1);
  return TextoDaBalanca::Tomado;
}

// The destination a line's right-hand side names, or the reason it is wrong.
std::optional<Destino> destinoDaLinha(const std::string& valor, std::string& erro) {
  const auto lista = palavrasDe(valor, erro);
  if (!lista) return std::nullopt;
  if (lista->empty()) {
    erro = platform::formata(_("nothing after '='; %s"), _(kFormaDaLinha));
    return std::nullopt;
  }
  const std::string& primeira = lista->front();
  Destino d;
  if (primeira == "sim") {
    for (auto palavra = lista->begin() + 1; palavra != lista->end(); ++palavra) {
      const auto tomado = tomaTexto(*palavra, d, erro);
      if (tomado == TextoDaBalanca::Errado) return std::nullopt;
      if (tomado == TextoDaBalanca::NaoE) {
        erro = platform::formata(_("unexpected '%s' after sim"), *palavra);
        return std::nullopt;
      }
    }
    d.simulada = true;
    return d;
  }
  if (pareceEnderecoDeRede(primeira)) {
    if (!enderecoDeRede(primeira, erro)) return std::nullopt;
  } else if (primeira.front() != '/') {
    erro = platform::formata(_("'%s' is not a device path (such as /dev/ttyUSB0), a network address (tcp://HOST:PORT, rfc2217://HOST:PORT) nor sim"), primeira);
    return std::nullopt;
  }
  d.dispositivo = primeira;
  bool temBaud = false, temFormato = false;
  // The protocol's options, taken once the whole line is read: protocol=
  // first, whatever its place.
  std::vector<std::pair<std::string, std::string>> opcoes;
  for (auto resto = lista->begin() + 1; resto != lista->end(); ++resto) {
    const std::string& palavra = *resto;
    const auto tomado = tomaTexto(palavra, d, erro);
    if (tomado == TextoDaBalanca::Errado) return std::nullopt;
    if (tomado == TextoDaBalanca::Tomado) continue;
    const auto igual = palavra.find('=');
    if (igual != std::string::npos && protocolos::opcaoDeProtocolo(palavra.substr(0, igual))) {
      const std::string chave = palavra.substr(0, igual);
      for (const auto& [outra, valor] : opcoes)
        if (outra == chave) {
          erro = platform::formata(_("%s= given twice"), chave);
          return std::nullopt;
        }
      opcoes.emplace_back(chave, palavra.substr(igual + 1));
    } else if (palavra.rfind("timeout=", 0) == 0) {
      const auto ms = platform::inteiro(palavra.substr(8), INT_MIN, INT_MAX);
      if (!ms || *ms <= 0 || *ms > kTimeoutMaximoMs || d.timeoutMs) {
        erro = platform::formata(_("bad timeout '%s' (milliseconds, 1 to %s, once)"), palavra, std::to_string(kTimeoutMaximoMs));
        return std::nullopt;
      }
      d.timeoutMs = *ms;
    } else if (const auto baud = platform::inteiro(palavra, INT_MIN, INT_MAX)) {
      if (temBaud || !velocidadeSuportada(*baud)) {
        erro = platform::formata(_("unsupported baud rate '%s'"), palavra);
        return std::nullopt;
      }
      d.linha.baud = *baud;
      temBaud = true;
    } else if (!temFormato && formato(palavra, d.linha)) {
      temFormato = true;
    } else {
      erro = platform::formata(_("unexpected '%s'; %s"), palavra, _(kFormaDaLinha));
      return std::nullopt;
    }
  }
  std::stable_partition(opcoes.begin(), opcoes.end(), [](const auto& o) { return o.first == "protocol"; });
  for (const auto& [chave, valor] : opcoes)
    if (auto queixa = protocolos::ajustaOpcao(d.protocolo, chave, valor)) {
      erro = *queixa;
      return std::nullopt;
    }
  if (auto queixa = protocolos::confereConfiguracao(d.protocolo)) {
    erro = *queixa;
    return std::nullopt;
  }
  return d;
}

// A mapping file is a few lines: anything that is not a regular file of a
// sane size (a FIFO, /dev/zero) is refused rather than read forever.
constexpr std::size_t kTamanhoMaximo = 1 << 20;

// The name to open: a symbolic link of the running user or of root is
// resolved first, so the file itself can be opened without following links;
// a link anyone else made is refused.
std::optional<std::filesystem::path> semLigacaoAlheia(const std::filesystem::path& arquivo, std::string& erro) {
  struct stat nome {};
  if (::lstat(arquivo.c_str(), &nome) != 0) {
    erro = std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISLNK(nome.st_mode)) return arquivo;
  if (nome.st_uid != ::getuid() && nome.st_uid != 0) {
    erro = _("a symbolic link of another user");
    return std::nullopt;
  }
  std::error_code ec;
  auto real = std::filesystem::canonical(arquivo, ec);
  if (ec) {
    erro = ec.message();
    return std::nullopt;
  }
  return real;
}

std::string textoDoArquivo(const std::filesystem::path& arquivo, std::string& erro) {
  const auto real = semLigacaoAlheia(arquivo, erro);
  if (!real) return "";
  // Without blocking: a FIFO put in the file's place after any look at its
  // name would otherwise hold the reading thread. What is read is judged on
  // the open descriptor, never by its name again.
  const int fd = ::open(real->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) {
    erro = std::strerror(errno);
    return "";
  }
  struct Fecha {
    int fd;
    ~Fecha() { ::close(fd); }
  } fecha{fd};
  struct stat estado {};
  if (::fstat(fd, &estado) != 0) {
    erro = std::strerror(errno);
    return "";
  }
  if (!S_ISREG(estado.st_mode)) {
    erro = _("not a regular file");
    return "";
  }
  // Whoever may write it decides which device every port opens.
  if (estado.st_mode & S_IWOTH) {
    erro = _("others may write it; make it writable by its owner only (chmod o-w)");
    return "";
  }
  if (static_cast<std::uintmax_t>(estado.st_size) > kTamanhoMaximo) {
    erro = _("larger than 1 MiB");
    return "";
  }
  std::string texto;
  char bloco[8192];
  while (texto.size() <= kTamanhoMaximo) {
    const ssize_t lidos = ::read(fd, bloco, sizeof bloco);
    if (lidos < 0 && errno == EINTR) continue;
    if (lidos < 0) {
      erro = std::strerror(errno);
      return "";
    }
    if (lidos == 0) return texto;
    texto.append(bloco, static_cast<std::size_t>(lidos));
  }
  erro = _("larger than 1 MiB");
  return "";
}

}  // namespace

std::optional<std::string> queixaDoTexto(std::string_view chave, std::string_view texto) {
  const std::string nome(chave);
  if (texto.empty()) return platform::formata(_("%s= needs a text; leave it out for none"), nome);
  std::size_t pontos = 0;
  for (auto resto = texto; !resto.empty(); ++pontos) {
    char32_t ponto = 0;
    const std::size_t n = platform::sequenciaUtf8(resto, ponto);
    if (n == 0) return platform::formata(_("%s= is not UTF-8 text"), nome);
    if (platform::controleOculto(ponto)) {
      char codigo[16];
      std::snprintf(codigo, sizeof codigo, "U+%04X", static_cast<unsigned>(ponto));
      return platform::formata(_("%s= holds a control character (%s): a name or a place is one line of plain text"),
                               nome, codigo);
    }
    resto.remove_prefix(n);
  }
  if (pontos > kTamanhoDoTexto)
    return platform::formata(_("%s= is longer than %s characters"), nome, std::to_string(kTamanhoDoTexto));
  return std::nullopt;
}

std::string textoCitado(std::string_view texto) {
  bool simples = !texto.empty();
  for (const char c : texto)
    if (branco(c) || c == '"' || c == '\\') simples = false;
  if (simples) return std::string(texto);
  std::string citado = "\"";
  for (const char c : texto) {
    if (c == '"' || c == '\\') citado += '\\';
    citado += c;
  }
  return citado + '"';
}

bool velocidadeSuportada(int baud) {
  for (int v : {50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200,
                38400, 57600, 115200, 230400, 460800, 500000, 576000, 921600, 1000000})
    if (v == baud) return true;
  return false;
}

std::filesystem::path arquivoDoUsuario() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
    return std::filesystem::path(xdg) / "Gravex.conf";
  const char* casa = std::getenv("HOME");
  if (!casa || !*casa) {
    const passwd* usuario = getpwuid(getuid());
    casa = usuario ? usuario->pw_dir : nullptr;
  }
  if (!casa || !*casa) return {};
  return std::filesystem::path(casa) / ".config" / "Gravex.conf";
}

std::filesystem::path arquivoDeMapeamento(const std::filesystem::path& doSistema) {
  if (const char* conf = std::getenv("GRAVEX_CONF"); conf && *conf) return conf;
  // Without a file of their own, users (and the system service, which has no
  // home) share the computer's mapping.
  auto doUsuario = arquivoDoUsuario();
  std::error_code ec;
  if ((doUsuario.empty() || !std::filesystem::exists(doUsuario, ec)) &&
      std::filesystem::exists(doSistema, ec))
    return doSistema;
  return doUsuario;
}

Mapeamento interpretaMapeamento(const std::string& texto, const std::string& arquivo) {
  Mapeamento mapa;
  mapa.arquivo = arquivo;
  for (int i = 0; i < kPortasPadrao; ++i)
    mapa.portas["COM" + std::to_string(i + 1)].dispositivo = "/dev/ttyS" + std::to_string(i);

  std::map<std::string, int> jaMapeadas;  // port name -> line of the file
  std::istringstream linhas(texto);
  std::string linha;
  for (int numero = 1; std::getline(linhas, linha); ++numero) {
    const std::string conteudo = apara(linha);
    if (conteudo.empty() || conteudo[0] == '#' || conteudo[0] == ';') continue;
    auto aviso = [&](const std::string& oque) {
      mapa.avisos.push_back(arquivo + ":" + std::to_string(numero) + ": " + oque);
    };
    const auto igual = conteudo.find('=');
    if (igual == std::string::npos) {
      aviso(platform::formata(_("no '='; %s"), _(kFormaDaLinha)));
      continue;
    }
    const std::string nome = apara(conteudo.substr(0, igual));
    if (nome.empty() || nome.find_first_of(" \t") != std::string::npos) {
      aviso(platform::formata(_("bad port name '%s'"), nome));
      continue;
    }
    if (const auto anterior = jaMapeadas.find(nome); anterior != jaMapeadas.end()) {
      aviso(platform::formata(_("%s is already mapped on line %s; this line is ignored"), nome, std::to_string(anterior->second)));
      continue;
    }
    std::string erro;
    auto destino = destinoDaLinha(conteudo.substr(igual + 1), erro);
    if (!destino) {
      aviso(nome + ": " + erro);
      continue;
    }
    destino->linhaDoArquivo = numero;
    jaMapeadas[nome] = numero;
    mapa.portas[nome] = *destino;
  }
  // Two scales of one name would share a topic and puzzle whoever reads
  // them: said, and both kept, as they are told apart by port everywhere.
  std::map<std::string, std::string> nomeados;  // name -> port
  for (const auto& [porta, destino] : mapa.portas) {
    if (destino.nome.empty()) continue;
    const auto [outra, nova] = nomeados.emplace(destino.nome, porta);
    if (!nova)
      mapa.avisos.push_back(arquivo + ":" + std::to_string(destino.linhaDoArquivo) + ": " +
                            platform::formata(_("%s is named '%s' as %s is"), porta, destino.nome, outra->second));
  }
  return mapa;
}

namespace {

// What identifies one version of the mapping file: an edit in place changes
// its modification time (and mostly its size), a replacement its inode, a
// chmod its mode (which decides whether it is read at all).
struct VersaoDoArquivo {
  std::string caminho;
  dev_t dispositivo = 0;
  ino_t inode = 0;
  timespec modificado{};
  off_t tamanho = 0;
  mode_t modo = 0;
  ino_t inodeDoNome = 0;  // the name's own (a link's): another link to the same file is another version
  uid_t donoDoNome = 0;
  bool operator==(const VersaoDoArquivo& o) const {
    return caminho == o.caminho && dispositivo == o.dispositivo && inode == o.inode &&
           inodeDoNome == o.inodeDoNome && donoDoNome == o.donoDoNome &&
           modificado.tv_sec == o.modificado.tv_sec && modificado.tv_nsec == o.modificado.tv_nsec &&
           tamanho == o.tamanho && modo == o.modo;
  }
};

std::optional<VersaoDoArquivo> versaoDe(const std::filesystem::path& arquivo) {
  struct stat estado {};
  struct stat nome {};
  // Asked at every opening: the name alone tells a plain file, and only a
  // link takes a second look at what it points to.
  if (::lstat(arquivo.c_str(), &nome) != 0) return std::nullopt;
  if (!S_ISLNK(nome.st_mode)) estado = nome;
  else if (::stat(arquivo.c_str(), &estado) != 0) return std::nullopt;
  if (!S_ISREG(estado.st_mode)) return std::nullopt;
  return VersaoDoArquivo{arquivo.string(), estado.st_dev,  estado.st_ino, estado.st_mtim, estado.st_size,
                         estado.st_mode,   nome.st_ino,    nome.st_uid};
}

Mapeamento leMapeamento(const std::filesystem::path& arquivo) {
  std::string erro;
  const std::string texto = textoDoArquivo(arquivo, erro);
  Mapeamento mapa = interpretaMapeamento(texto, arquivo.string());
  if (!erro.empty())
    mapa.avisos.push_back(platform::formata(_("%s: cannot be read (%s); using the default ports"), arquivo.string(), erro));
  return mapa;
}

}  // namespace

std::shared_ptr<const Mapeamento> mapeamentoAtual() {
  const auto arquivo = arquivoDeMapeamento();
  if (arquivo.empty()) return std::make_shared<const Mapeamento>(interpretaMapeamento("", ""));
  // The file is parsed again only when it is another file or changed.
  static std::mutex guarda;
  static std::optional<std::pair<VersaoDoArquivo, std::shared_ptr<const Mapeamento>>> lido;
  const auto versao = versaoDe(arquivo);
  if (!versao) {
    // Not there, or not a regular file: the defaults, or the warning of a
    // file that was chosen but cannot be read.
    const bool escolhido = std::getenv("GRAVEX_CONF") && *std::getenv("GRAVEX_CONF");
    std::error_code ec;
    if (!escolhido && !std::filesystem::exists(arquivo, ec))
      return std::make_shared<const Mapeamento>(interpretaMapeamento("", ""));
    return std::make_shared<const Mapeamento>(leMapeamento(arquivo));
  }
  std::lock_guard trava(guarda);
  if (lido && lido->first == *versao) return lido->second;
  auto mapa = std::make_shared<const Mapeamento>(leMapeamento(arquivo));
  // Changed while it was read: the next opening reads it again.
  if (versaoDe(arquivo) == versao) lido.emplace(*versao, mapa);
  else lido.reset();
  return mapa;
}

Mapeamento carregaMapeamento() { return *mapeamentoAtual(); }

NomeDaBalanca nomeDaBalanca(const std::string& porta) {
  const auto mapa = mapeamentoAtual();
  const auto it = mapa->portas.find(porta);
  if (it == mapa->portas.end()) return {};
  return {it->second.nome, it->second.lugar};
}

std::optional<Destino> resolve(const Mapeamento& mapa, const std::string& nome) {
  if (const auto it = mapa.portas.find(nome); it != mapa.portas.end()) return it->second;
  if (!nome.empty() && (nome.front() == '/' || pareceEnderecoDeRede(nome))) {
    Destino d;
    d.dispositivo = nome;
    return d;
  }
  return std::nullopt;
}

}  // namespace gravexlib
