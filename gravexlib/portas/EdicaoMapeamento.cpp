/*
 * Builds, checks and writes lines of a mapping file. A line comes from words (linhaDeMapeamento)
 * or from the mapped destination with new names (linhaNomeada), and each candidate must pass
 * julgada, which reparses it with the library's parser. editaMapeamento splices it into the file's
 * text, and gravaMapeamento reads the file while refusing other users' links and files, lets a
 * callback make the new text from what it read, and writes that with the old mode and owner.
 */
#include "gravexlib/portas/EdicaoMapeamento.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/Arquivos.h"
#include "platform/Traducao.h"

namespace portas {

namespace {

// 1 MiB cap on the file read; a larger file is refused as not a mapping file.
constexpr std::size_t kTamanhoMaximo = 1 << 20;

// Trims spaces, tabs and CR at both ends; an all-blank string gives "".
std::string apara(const std::string& s) {
  const auto inicio = s.find_first_not_of(" \t\r");
  if (inicio == std::string::npos) return "";
  return s.substr(inicio, s.find_last_not_of(" \t\r") - inicio + 1);
}

// The port a line maps, as the parser reads it; "" for comments and the like.
std::string portaDaLinha(const std::string& linha) {
  const std::string conteudo = apara(linha);
  // '#' and ';' begin comments; a line without '=' maps no port.
  if (conteudo.empty() || conteudo[0] == '#' || conteudo[0] == ';') return "";
  const auto igual = conteudo.find('=');
  // "  COM1 = /dev/ttyUSB0" gives "COM1".
  return igual == std::string::npos ? "" : apara(conteudo.substr(0, igual));
}

// " name=... place=..." of a destination, "" when it has neither.
std::string textoDosNomes(const gravexlib::Destino& d) {
  std::string texto;
  if (!d.nome.empty()) texto += " name=" + gravexlib::textoCitado(d.nome);
  if (!d.lugar.empty()) texto += " place=" + gravexlib::textoCitado(d.lugar);
  return texto;
}

// The line `linha` if the mapping's own parser takes it whole, as one line
// of `porta`: what is written is what it reads.
std::optional<std::string> julgada(const std::string& porta, std::string linha, std::string& erro) {
  // Parsed alone, under an empty file name, so any warning concerns this line only.
  const auto mapa = gravexlib::interpretaMapeamento(linha, "");
  if (!mapa.avisos.empty()) {
    // The first warning, cut after its first ": ", becomes the error.
    erro = mapa.avisos.front().substr(mapa.avisos.front().find(": ") + 2);
    return std::nullopt;
  }
  const auto lida = mapa.portas.find(porta);
  // The candidate must be exactly one line and must map porta from its first line; anything else
  // is refused with the whole text quoted.
  if (linha.find_first_of("\r\n") != std::string::npos || lida == mapa.portas.end() || lida->second.linhaDoArquivo != 1) {
    erro = platform::formata(_("'%s' cannot stand in a mapping line"), linha);
    return std::nullopt;
  }
  return linha;
}

// Why a write was refused, in the words the user knows.
std::string motivoDaRecusa(int erro) {
  // A read-only file system gets its own wording; other errno values use the system text.
  return erro == EROFS ? _("the file system is read-only") : std::strerror(erro);
}

}  // namespace

std::string textoDoDestino(const gravexlib::Destino& d) {
  // A simulated destination is written as "sim" plus its names.
  if (d.simulada) return "sim" + textoDosNomes(d);
  // e.g. baud 9600, 8 data bits, parity N and 1 stop bit give "/dev/ttyUSB0 9600 8N1"; timeout,
  // protocol and names follow when present.
  std::string texto = d.dispositivo + " " + std::to_string(d.linha.baud) + " " +
                      std::to_string(d.linha.bitsDeDados) + d.linha.paridade +
                      std::to_string(d.linha.bitsDeParada);
  if (d.timeoutMs) texto += " timeout=" + std::to_string(*d.timeoutMs);
  if (const std::string protocolo = protocolos::textoDaConfiguracao(d.protocolo); !protocolo.empty())
    texto += " " + protocolo;
  return texto + textoDosNomes(d);
}

bool palavraDeTexto(const std::string& palavra) {
  // Prefix test: rfind at position 0 matches only at the start.
  return palavra.rfind("name=", 0) == 0 || palavra.rfind("place=", 0) == 0;
}

std::optional<std::string> linhaDeMapeamento(const std::string& porta, const std::vector<std::string>& palavras,
                                             std::string& erro) {
  // Refuses blanks, '=', '#' and ';', which would break the line, and a leading '/', so a device
  // path is not taken as a port.
  if (porta.empty() || porta.find_first_of(" \t\r\n=#;") != std::string::npos || porta[0] == '/') {
    erro = platform::formata(_("'%s' cannot be a port name (such as COM1)"), porta);
    return std::nullopt;
  }
  std::string linha = porta + "=";
  for (size_t i = 0; i < palavras.size(); ++i) {
    std::string palavra = palavras[i];
    // Only after the first word: the first is kept raw and must just be nonempty and free of
    // blanks.
    if (i > 0 && palavraDeTexto(palavra)) {
      // The text as typed: checked, and quoted as the parser reads it back.
      const auto igual = palavra.find('=');
      const std::string chave = palavra.substr(0, igual), texto = palavra.substr(igual + 1);
      // An empty text drops the word, so "name=" leaves the name out of the line.
      if (texto.empty()) continue;
      if (auto queixa = gravexlib::queixaDoTexto(chave, texto)) {
        erro = *queixa;
        return std::nullopt;
      }
      palavra = chave + "=" + gravexlib::textoCitado(texto);
    } else if (palavra.find_first_of(" \t\r\n") != std::string::npos || palavra.empty()) {
      erro = platform::formata(_("'%s' cannot stand in a mapping line"), palavra);
      return std::nullopt;
    }
    // Words joined by single spaces: "COM1=/dev/ttyUSB0 9600 8N1".
    linha += (i ? " " : "") + palavra;
  }
  // The library's own parser is the judge, so what is written is what it reads.
  return julgada(porta, linha, erro);
}

// Adds the port's current name and place to new words that do not give them, so a new device keeps
// its labels; an unmapped port gets its words unchanged.
std::vector<std::string> palavrasComNomes(const gravexlib::Mapeamento& mapa, const std::string& porta,
                                          std::vector<std::string> palavras) {
  const auto mapeada = mapa.portas.find(porta);
  if (mapeada == mapa.portas.end()) return palavras;
  const auto dada = [&](const char* chave) {
    // Skips the first word, as linhaDeMapeamento does; an empty "name=" still counts as given, so
    // it clears the name.
    return std::any_of(palavras.begin() + (palavras.empty() ? 0 : 1), palavras.end(),
                       [&](const std::string& p) { return p.rfind(chave, 0) == 0; });
  };
  const auto& d = mapeada->second;
  const bool semNome = !dada("name="), semLugar = !dada("place=");
  // Appended unquoted; linhaDeMapeamento checks and quotes them like typed words.
  if (semNome && !d.nome.empty()) palavras.push_back("name=" + d.nome);
  if (semLugar && !d.lugar.empty()) palavras.push_back("place=" + d.lugar);
  return palavras;
}

// Starts from the destination as mapped and overwrites its name or place with each word, so device
// and settings stay as they were; a port not yet mapped is refused.
std::optional<std::string> linhaNomeada(const gravexlib::Mapeamento& mapa, const std::string& porta,
                                        const std::vector<std::string>& palavras, std::string& erro) {
  const auto mapeada = mapa.portas.find(porta);
  if (mapeada == mapa.portas.end()) {
    erro = platform::formata(_("%s is not mapped: give its device too, such as /dev/ttyUSB0"), porta);
    return std::nullopt;
  }
  gravexlib::Destino d = mapeada->second;
  for (const auto& palavra : palavras) {
    if (!palavraDeTexto(palavra)) {
      erro = platform::formata(_("unexpected '%s': without a device, only name= and place="), palavra);
      return std::nullopt;
    }
    const auto igual = palavra.find('=');
    const std::string chave = palavra.substr(0, igual), texto = palavra.substr(igual + 1);
    // An empty text skips the check and clears that field.
    if (!texto.empty())
      if (auto queixa = gravexlib::queixaDoTexto(chave, texto)) {
        erro = *queixa;
        return std::nullopt;
      }
    (chave == "name" ? d.nome : d.lugar) = texto;
  }
  // The whole line is rebuilt by textoDoDestino, so its other fields come out in that function's
  // form.
  return julgada(porta, porta + "=" + textoDoDestino(d), erro);
}

// Rewrites the text one line at a time, keeping each line's own ending; lines not about porta pass
// through unchanged.
std::string editaMapeamento(const std::string& texto, const std::string& porta,
                            const std::optional<std::string>& linha, bool& mudou) {
  mudou = false;
  // The file's own line end, from its first line; LF for a new file.
  const auto primeiroFim = texto.find('\n');
  // A first line ending "\r\n" selects CRLF; no newline, or a first line that is just "\n", gives
  // LF.
  const std::string fimDeLinha =
      primeiroFim != std::string::npos && primeiroFim > 0 && texto[primeiroFim - 1] == '\r' ? "\r\n" : "\n";
  std::string saida;
  bool posta = false;
  size_t inicio = 0;
  while (inicio < texto.size()) {
    auto fim = texto.find('\n', inicio);
    fim = fim == std::string::npos ? texto.size() : fim + 1;
    const std::string inteira = texto.substr(inicio, fim - inicio);
    inicio = fim;
    std::string corpo = inteira, final;
    // Line ends move into final so the body compares without them and the original ending can be
    // reused.
    while (!corpo.empty() && (corpo.back() == '\n' || corpo.back() == '\r')) {
      final.insert(final.begin(), corpo.back());
      corpo.pop_back();
    }
    if (portaDaLinha(corpo) != porta) {
      saida += inteira;
      continue;
    }
    if (linha && !posta) {
      posta = true;
      // mudou turns true only if the text differs, so writing back the same line leaves the file
      // untouched.
      if (corpo != *linha) mudou = true;
      // A last line without an ending gets the file's ending.
      saida += *linha + (final.empty() ? fimDeLinha : final);
    } else if (!linha) {
      mudou = true;  // removal takes every line of the port, or a later one would come into force
    } else {
      saida += inteira;  // later lines of the port were ignored before and still are
    }
  }
  // A port not found is appended, first ending the file's last line if it has no line end.
  if (linha && !posta) {
    if (!saida.empty() && saida.back() != '\n' && saida.back() != '\r') saida += fimDeLinha;
    saida += *linha + fimDeLinha;
    mudou = true;
  }
  return saida;
}

// Returns "" both when the file was written and when the callback asked for no change; any other
// text is the reason nothing was written.
std::string gravaMapeamento(const std::filesystem::path& arquivo,
                            const std::function<std::optional<std::string>(const std::string&)>& muda,
                            const GravaArquivo& grava) {
  using platform::Redirecionamento;
  std::error_code erro;

  // A link we may follow is written through, so that it stays a link.
  std::filesystem::path alvo = arquivo;
  struct stat nome {};
  if (::lstat(arquivo.c_str(), &nome) == 0 && S_ISLNK(nome.st_mode)) {
    if (platform::avaliaLigacao(nome) != Redirecionamento::Nenhum)
      return _("it is a symbolic link of another user; left alone");
    // weakly_canonical also resolves a link whose target does not exist yet; on error the link's
    // own path is used.
    alvo = std::filesystem::weakly_canonical(arquivo, erro);
    if (erro) alvo = arquivo;
  }

  std::string antes;
  // A new file takes the umask: 0666 with umask 022 gives 0644.
  mode_t modo = 0666 & ~platform::mascaraDeCriacao();
  std::optional<platform::Dono> dono;
  auto atual = platform::abreSemDesvio(alvo, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (atual.recusa != Redirecionamento::Nenhum)
    return _("another user's file in a folder others may write to; left alone");
  if (atual.descritor) {
    const struct stat& info = atual.info;
    if (!S_ISREG(info.st_mode)) return _("not a regular file");
    // Read-only stays read-only, also for root and the folder's owner.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return _("the file is read-only");
    if (::access(alvo.c_str(), W_OK) != 0)
      return errno == EROFS ? _("the file system is read-only") : _("the file is read-only");
    if (const int e = platform::leTudo(atual.descritor.fd(), antes, kTamanhoMaximo); e != 0)
      return e == EFBIG ? _("larger than 1 MiB: not a mapping file") : std::strerror(e);
    // An existing file keeps its mode bits and owner for the rewrite.
    modo = info.st_mode & 07777;
    dono = platform::Dono{info.st_uid, info.st_gid};
  } else if (atual.erro != ENOENT) {
    return std::strerror(atual.erro);
  }
  // The read descriptor is closed before the callback and the write.
  atual.descritor = platform::Descritor();
  const auto depois = muda(antes);
  // A nullopt from the callback means no change: nothing is written and "" is returned.
  if (!depois) return "";
  // Missing parent folders are created, e.g. for a user's first file.
  if (alvo.has_parent_path()) std::filesystem::create_directories(alvo.parent_path(), erro);
  if (erro) return platform::formata(_("cannot create the folder %s: %s"), alvo.parent_path().string(), erro.message());
  // grava gets the target, text, mode and owner and returns an errno, 0 on success.
  if (const int e = grava(alvo, *depois, modo, dono); e != 0) return motivoDaRecusa(e);
  return "";
}

}  // namespace portas
