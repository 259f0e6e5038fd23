#include "gravexlib/emulador/OpcoesEmulador.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstring>
#include <vector>

#include "platform/Texto.h"
#include "platform/Traducao.h"

namespace emulador {

namespace {

constexpr char kSTX = 0x02;
constexpr char kETX = 0x03;

std::optional<Comportamento> comportamento(const std::string& nome) {
  if (nome == "normal") return Comportamento::Normal;
  if (nome == "silent") return Comportamento::Silenciosa;
  if (nome == "garbage") return Comportamento::Lixo;
  if (nome == "slow") return Comportamento::Lenta;
  if (nome == "partial") return Comportamento::Parcial;
  return std::nullopt;
}

std::string quadro(const std::string& peso) { return kSTX + peso + kETX; }

}  // namespace

const char* const kUso =
    N_("Usage: gravex-scale-emulator [OPTION]...\n"
    "Opens a pseudo-terminal, prints its path on the first line and acts as a scale\n"
    "on it until stopped: frames are STX TEXT ETX.\n"
    "  --weight TEXT  the weight text sent in each frame; {n} is the frame number\n"
    "  --mode 0       answer every ENQ (0x05) with a frame (the default)\n"
    "  --mode 1       send a frame every --every MS (default 1000) unasked\n"
    "  --baud N       pace the bytes at N baud, 10 bits a byte (default: at once)\n"
    "  --behaviour    silent: never answer; garbage: junk and a bad frame before\n"
    "                 each frame; slow: answer --delay MS late (default 2000);\n"
    "                 partial: an unfinished frame before each frame\n"
    "  --report       print \"sent TEXT\" once each frame is on the line\n"
    "  --version      print the version\n");

Interpretacao interpreta(int argc, char** argv) {
  Opcoes o;
  CLI::App app;
  app.set_help_flag();
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  bool ajuda = false, versao = false;
  app.add_flag("-h,--help", ajuda);
  app.add_flag("--version", versao);
  app.add_flag("--report", o.relata);
  // Values are taken as text so that each gets the same complaint.
  std::vector<std::pair<std::string, std::string>> valores;
  for (const char* nome : {"--weight", "--mode", "--every", "--baud", "--delay", "--behaviour", "--behavior"})
    app.add_option_function<std::string>(nome, [&valores, nome](const std::string& v) {
      valores.emplace_back(nome, v);
    });

  const auto errado = [](const std::string& texto) {
    return Interpretacao{std::nullopt,
                         platform::formata(_("gravex-scale-emulator: %s\ntry 'gravex-scale-emulator --help'\n"), texto), 2};
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (ajuda) return {std::nullopt, _(kUso), 0};
    std::string texto = e.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && texto.find(':') != std::string::npos)
      texto = platform::formata(_("%s needs a value"), texto.substr(0, texto.find(':')));
    return errado(texto);
  }
  if (ajuda) return {std::nullopt, _(kUso), 0};
  if (versao) return {std::nullopt, "gravex-scale-emulator " GRAVEX_VERSAO "\n", 0};

  for (const auto& [nome, valor] : valores) {
    std::optional<int> n;
    if (nome == "--weight") {
      o.peso = valor;
      continue;
    } else if (nome == "--mode") {
      n = platform::inteiro(valor, 0, 1);
      if (n) o.modo = *n;
    } else if (nome == "--every") {
      n = platform::inteiro(valor, 1, 3600000);
      if (n) o.acadaMs = *n;
    } else if (nome == "--baud") {
      n = platform::inteiro(valor, 1, 4000000);
      if (n) o.baud = *n;
    } else if (nome == "--delay") {
      n = platform::inteiro(valor, 0, 3600000);
      if (n) o.atrasoMs = *n;
    } else {
      const auto c = comportamento(valor);
      if (c) {
        o.comportamento = *c;
        continue;
      }
    }
    if (!n) return errado(platform::formata(_("bad value for %s: %s"), nome, valor));
  }
  return {o, "", 0};
}

std::string pesoDoQuadro(const Opcoes& opcoes, unsigned numero) {
  std::string peso = opcoes.peso;
  for (auto pos = peso.find("{n}"); pos != std::string::npos; pos = peso.find("{n}", pos))
    peso.replace(pos, 3, std::to_string(numero));
  return peso;
}

std::string bytesDoQuadro(const Opcoes& opcoes, unsigned numero) {
  const std::string peso = pesoDoQuadro(opcoes, numero);
  switch (opcoes.comportamento) {
    case Comportamento::Lixo: {
      // Noise with a stray ETX, a frame with a control byte inside, a frame
      // too long for any model, then the real one.
      const std::string ruido = std::string("\xFF\x00noise", 7) + kETX + '\x15';
      return ruido + kSTX + "1\x07" "2" + kETX + quadro(std::string(120, '9')) + quadro(peso);
    }
    case Comportamento::Parcial:
      return kSTX + peso.substr(0, (peso.size() + 1) / 2) + quadro(peso);
    default:
      return quadro(peso);
  }
}

}  // namespace emulador
