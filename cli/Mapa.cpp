/*
 * Runs `gravex map`, which either prints a port mapping or rewrites one port's line in a mapping
 * file. ComandoMapa registers the flags and the free words, and adds a help footer built from the
 * protocol list. Its confere checks how many words were given, and its executa sends an empty word
 * list to mostraMapa and anything else to mudaMapa. mostraMapa loads or parses a mapping and hands
 * it to escreveMapa, which prints it. mudaMapa replaces a /dev path with its stable name, checks
 * the words, warns when a new user file will now hide the system file, and leaves the file write
 * to portas::gravaLinhaDaPorta.
 */
#include "cli/Mapa.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "cli/Comando.h"
#include "cli/Opcoes.h"
#include "gravexlib/Mapeamento.h"
#include "gravexlib/portas/ArquivoDaEdicao.h"
#include "gravexlib/portas/Descoberta.h"
#include "gravexlib/portas/EdicaoMapeamento.h"
#include "gravexlib/protocolos/Protocolo.h"
#include "platform/Traducao.h"
#include "platform/Visivel.h"

namespace cli {

namespace {

using platform::visivel;

// The size is 1 << 20, which is 1,048,576 bytes. A system file larger than this is parsed as if it
// were empty, so only the defaults are shown.
constexpr size_t kTamanhoMaximo = 1 << 20;

// Prints a header naming the source file, or naming `semArquivo` when the mapping came from no
// file. Then it prints one NAME=DESTINATION line per port and sends the parser's warnings to
// `erros`, keeping them out of the listing. Every text that came from the file or the user goes
// through visivel first.
void escreveMapa(const gravexlib::Mapeamento& mapa, const std::string& semArquivo, std::ostream& saida,
                 std::ostream& erros) {
  // An empty `arquivo` means no file was read, so every port shown is a default.
  if (mapa.arquivo.empty())
    saida << platform::formata(_("# no mapping file (%s): the defaults\n"), visivel(semArquivo));
  else
    saida << platform::formata(_("# from %s\n"), visivel(mapa.arquivo));
  // A destination with linhaDoArquivo 0 came from no line of the file, so it is tagged "#
  // default".
  for (const auto& [nome, destino] : mapa.portas)
    saida << visivel(nome) << '=' << visivel(portas::textoDoDestino(destino))
          << (destino.linhaDoArquivo == 0 ? _("  # default") : "") << '\n';
  for (const auto& aviso : mapa.avisos) erros << platform::formata(_("gravex: warning: %s\n"), visivel(aviso));
}

// The mapping in force and its file; with `sistema`, the computer's file.
void mostraMapa(bool sistema, std::ostream& saida, std::ostream& erros) {
  // Without --system this shows the mapping as the program loads it. When no file exists, the
  // header names the path that would have been read.
  if (!sistema) {
    escreveMapa(gravexlib::carregaMapeamento(), gravexlib::arquivoDeMapeamento().string(), saida, erros);
    return;
  }
  // This is the same path that `map --system PORT ...` would edit, read directly whatever the
  // program would load.
  const auto arquivo = portas::arquivoDaEdicao(true);
  std::ifstream entrada(arquivo, std::ios::binary);
  std::string texto;
  // A file that is missing or unreadable leaves `texto` empty.
  if (entrada) texto.assign(std::istreambuf_iterator<char>(entrada), {});
  if (texto.size() > kTamanhoMaximo) texto.clear();
  // A file that did not open is given no name, so escreveMapa prints the "no mapping file" header
  // with the path. An oversized file that did open still keeps its name.
  escreveMapa(gravexlib::interpretaMapeamento(texto, entrada ? arquivo.string() : ""), arquivo.string(), saida,
              erros);
}

// The keys a mapping line takes after DEVICE, each protocol's own from its
// unit, so that a new protocol or option shows here by itself.
std::string chavesDaLinha() {
  // Returns, comma-separated, the names of the protocols whose opcoes contain `chave`, in registry
  // order. It returns an empty string when no protocol takes the key.
  const auto quem = [](std::string_view chave) {
    std::string nomes;
    for (const protocolos::Protocolo* p : protocolos::protocolos())
      if (std::find(p->opcoes.begin(), p->opcoes.end(), chave) != p->opcoes.end())
        nomes += (nomes.empty() ? "" : ", ") + std::string(p->nome);
    return nomes;
  };
  // The names a few to a line, under the key's text.
  const std::string margem(22, ' ');
  // Wraps the protocol names across lines of at most 78 columns. Each continuation line starts
  // with 22 spaces, which lines it up under the text column of the help block ("  protocol=NAME"
  // plus padding is 22 wide).
  std::string nomes, linha;
  for (const protocolos::Protocolo* p : protocolos::protocolos()) {
    const std::string nome(p->nome);
    // The width counts the margin, the current line, ", " and the next name. For example, a
    // 50-character line plus an 8-character name gives 22+50+2+8=82, which is over 78, so the line
    // is closed with ",\n" and the name starts a new line.
    if (!linha.empty() && margem.size() + linha.size() + 2 + nome.size() > 78) {
      nomes += linha + ",\n" + margem;
      linha.clear();
    }
    linha += (linha.empty() ? "" : ", ") + nome;
  }
  nomes += linha;
  // The arguments follow the order of the %s slots: the default protocol, the wrapped names, then
  // the protocols that take start, field, decimals and unit.
  return platform::formata(
      _("A mapping line, and the words after DEVICE, take these keys:\n"
        "  timeout=MS          how long a reading waits for the scale\n"
        "  protocol=NAME       the scale's protocol (default %s), one of:\n"
        "                      %s\n"
        "  request=HEX         the bytes that ask for a weight, such as 0D0A\n"
        "  confirm=2           a weight counts once two equal frames came in a row\n"
        "  start=HEX end=HEX   the first and last bytes of a frame (%s)\n"
        "  field=FROM-TO       the weight's bytes in the frame's text (%s)\n"
        "  decimals=N          the decimals of a weight sent without a point\n"
        "                      (%s)\n"
        "  unit=UNIT           the unit when the scale sends none\n"
        "                      (%s)\n"
        "such as: gravex map COM2 /dev/ttyUSB1 9600 8N1 protocol=command timeout=500"),
      std::string(protocolos::protocoloPadrao().nome), nomes, quem("start"), quem("field"), quem("decimals"), quem("unit"));
}

// The `gravex map` subcommand. Its fields are filled by CLI11 parsing, and then confere and
// executa run.
class ComandoMapa : public Comando {
 public:
  // nome_ is taken here so that usage errors can name the subcommand.
  explicit ComandoMapa(CLI::App& app) : nome_(nomeDoComando(app)) {
    descreve(app,
             _("gravex map [--system]\n"
               "gravex map [--system] PORT DEVICE [BAUD] [8N1] [timeout=MS]\n"
               "           [name=TEXT] [place=TEXT]\n"
               "gravex map [--system] PORT sim [name=TEXT] [place=TEXT]\n"
               "gravex map [--system] PORT name=TEXT [place=TEXT]\n"
               "gravex map [--system] --remove PORT"),
             _("Alone, prints the port mapping in force and the file it came from.\n"
               "Otherwise edits the mapping file: only PORT's line changes, comments\n"
               "and other lines stay, and the file is replaced at once. The file is\n"
               "$GRAVEX_CONF when set, else your own ~/.config/Gravex.conf. A device with\n"
               "a stable name (/dev/serial/by-id/...) is written by that name.\n"
               "name= and place= say what people call the scale and where it stands\n"
               "(\"name=Expedição 2\"); shown beside the port everywhere. Given alone,\n"
               "they change only those of PORT's line; an empty TEXT takes one away. A new\n"
               "device or new settings keep the name and place the line had.\n"));
    app.add_flag("--system", sistema_, _("the computer's file, /etc/gravex/Gravex.conf"))->group(grupoGeral());
    app.add_flag("--remove", remove_, _("take PORT out of the file"))->group(grupoGeral());
    // Every positional word, from PORT onward, ends up in palavras_.lista.
    palavras_.acrescenta(app);
    app.footer(chavesDaLinha());
  }

  // Valid word counts are: none (print), one with --remove, or two or more without it. A lone PORT
  // without --remove is refused because it names no device.
  void confere() override {
    const auto& p = palavras_.lista;
    if (remove_ && p.size() != 1) throw UsoErrado(nome_, _("--remove takes one port name, such as COM1"));
    if (!remove_ && p.size() == 1)
      throw UsoErrado(nome_, platform::formata(_("give the device for %s, such as /dev/ttyUSB0"), p.front()));
  }

  // With --remove, mudaMapa gets an empty word list, which means remove the line. Otherwise it
  // gets every word after PORT.
  int executa(const Saida& s) override {
    const auto& p = palavras_.lista;
    if (p.empty()) {
      mostraMapa(sistema_, s.saida, s.erros);
      return 0;
    }
    return mudaMapa(p.front(), remove_ ? std::vector<std::string>{} : std::vector<std::string>(p.begin() + 1, p.end()),
                    sistema_, s.saida, s.erros);
  }

 private:
  std::string nome_;
  // Filled by the --system and --remove flags.
  bool sistema_ = false, remove_ = false;
  Palavras palavras_;
};

}  // namespace

// Changes or removes PORT's line. The words are checked before the file is touched, and the write
// itself is left to gravaLinhaDaPorta.
int mudaMapa(const std::string& porta, std::vector<std::string> palavras, bool sistema, std::ostream& saida,
             std::ostream& erros) {
  const auto arquivo = portas::arquivoDaEdicao(sistema);
  // An empty path from arquivoDaEdicao means no home folder was found for the user's file.
  if (arquivo.empty()) throw std::runtime_error(_("no home folder to keep Gravex.conf in; set GRAVEX_CONF"));

  // Only a name or a place: the rest of the port's line as the file has it
  // at the moment of writing.
  const bool soNomes =
      !palavras.empty() && std::all_of(palavras.begin(), palavras.end(), [](const std::string& p) { return portas::palavraDeTexto(p); });
  // Only a real device line is checked and normalised here. Words that are all name=/place= keep
  // the device the file already has.
  if (!palavras.empty() && !soNomes) {
    std::string& dispositivo = palavras.front();
    if (dispositivo.front() == '/') {
      // A stable name survives replugging; /dev/ttyUSB0 may not.
      const std::string estavel = portas::nomeEstavelDe(portas::resolvido(dispositivo), portas::ligacoesPorId());
      std::error_code e;
      // For example, /dev/ttyUSB0 with a /dev/serial/by-id link is written under the by-id name,
      // and the swap is reported on `erros`.
      if (!estavel.empty() && estavel != dispositivo) {
        erros << platform::formata(_("gravex: %s is written by its stable name %s\n"), visivel(dispositivo),
                                   visivel(estavel));
        dispositivo = estavel;
      } else if (!std::filesystem::exists(dispositivo, e)) {
        erros << platform::formata(_("gravex: warning: %s does not exist now; mapped all the same\n"),
                                   visivel(dispositivo));
      }
    }
    std::string erro;  // the words' own faults, before the file is read
    // A bad line is rejected before the file is opened, so it cannot be half-written.
    if (!portas::linhaDeMapeamento(porta, palavras, erro)) throw UsoErrado("map", erro);
  }

  std::error_code e;
  // This applies when the user's file is about to be created while the system file exists and
  // GRAVEX_CONF is unset. From then on the new user file is the one read, so the warning says the
  // system file will be set aside.
  if (!sistema && !std::getenv("GRAVEX_CONF") && !std::filesystem::exists(arquivo, e) &&
      std::filesystem::exists(gravexlib::kMapeamentoDoSistema, e))
    erros << platform::formata(_("gravex: warning: from now on your own %s is read instead of %s\n"),
                               visivel(arquivo.string()), gravexlib::kMapeamentoDoSistema);

  portas::LinhaGravada feita;
  // An empty return means the write succeeded. Otherwise the return holds the reason, and the file
  // is left unchanged.
  const std::string porque = portas::gravaLinhaDaPorta(arquivo, porta, palavras, feita);
  if (!porque.empty()) {
    erros << platform::formata(_("gravex: cannot write %s: %s; the file is as it was\n"), visivel(arquivo.string()),
                               visivel(porque));
    return 1;
  }
  // A refusal found while reading the file (feita.recusa) is a usage error, not a write failure.
  // It is checked only after the write step reported no fault.
  if (!feita.recusa.empty()) throw UsoErrado("map", feita.recusa);
  // No written line means a removal: mudou tells whether PORT was actually present.
  if (!feita.linha)
    saida << platform::formata(feita.mudou ? _("removed %s from %s\n") : _("%s was not in %s\n"), visivel(porta),
                               visivel(arquivo.string()));
  else
    saida << platform::formata(_("%s\nin %s\n"), visivel(*feita.linha), visivel(arquivo.string()));
  return 0;
}

// Factory that builds the map subcommand on the CLI11 app it is given.
std::unique_ptr<Comando> criaMapa(CLI::App& app) { return std::make_unique<ComandoMapa>(app); }

}  // namespace cli
