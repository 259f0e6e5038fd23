/*
 * Reads gravex-scale-emulator's command line into an Opcoes, then turns those options into what
 * the emulated scale sends and how it reads requests. interpreta collects each option's text
 * through CLI11 and checks it here, so every bad value gets the same message. A frame's weight
 * comes from --weight, or from a load (fixed, or reread from a control file) plus any --error-at
 * error. pesoEnviado turns that text into a number, unit and state less the current tare;
 * bytesDoQuadro wraps it in the chosen protocol's frame with any junk, partial frame and noise;
 * pedidosEm picks requests out of the bytes received.
 */
#include "gravexlib/emulador/OpcoesEmulador.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstring>
#include <random>
#include <vector>

#include "gravexlib/Mapeamento.h"
#include "gravexlib/protocolos/Leitura.h"
#include "platform/Texto.h"
#include "platform/Traducao.h"

namespace emulador {

namespace {

std::optional<Comportamento> comportamento(const std::string& nome) {
  if (nome == "normal") return Comportamento::Normal;
  if (nome == "silent") return Comportamento::Silenciosa;
  if (nome == "garbage") return Comportamento::Lixo;
  if (nome == "slow") return Comportamento::Lenta;
  if (nome == "partial") return Comportamento::Parcial;
  return std::nullopt;
}

std::optional<protocolos::Estado> estado(const std::string& nome) {
  using protocolos::Estado;
  // A name matches the state whose nomeDoEstado equals it, so the accepted names are the ones the
  // protocol layer prints.
  for (Estado e : {Estado::Ok, Estado::Instavel, Estado::Negativo, Estado::Sobrecarga, Estado::Subcarga})
    if (protocolos::nomeDoEstado(e) == nome) return e;
  return std::nullopt;
}

// "ok,unstable,overload".
std::optional<std::vector<protocolos::Estado>> estados(const std::string& lista) {
  std::vector<protocolos::Estado> v;
  std::size_t inicio = 0;
  // Splits at each comma and rejects the whole list as soon as one piece names no state;
  // "ok,unstable" gives {Ok, Instavel}, and the last piece runs to the end of the text.
  for (;;) {
    const auto virgula = lista.find(',', inicio);
    const auto e = estado(lista.substr(inicio, virgula == std::string::npos ? std::string::npos : virgula - inicio));
    if (!e) return std::nullopt;
    v.push_back(*e);
    if (virgula == std::string::npos) return v;
    inicio = virgula + 1;
  }
}

// Each bit flipped with chance `taxa`, the same for the same frame number.
std::string comRuido(std::string bytes, const Opcoes& o, unsigned numero, unsigned salto = 0) {
  if (o.ruido <= 0) return bytes;
  // The seed depends only on --seed, the frame number and `salto`, so a run repeated with the same
  // --seed flips the same bits in the same frames, and a different `salto` gives other flips for
  // the same number.
  std::mt19937 gerador(o.semente * 2654435761u + numero * 40503u + salto);
  std::bernoulli_distribution vira(o.ruido);
  for (char& c : bytes)
    for (int bit = 0; bit < 8; ++bit)
      if (vira(gerador)) c = static_cast<char>(c ^ (1 << bit));
  return bytes;
}

// Both in the finer of their decimal places.
void alinha(protocolos::Decimal& a, protocolos::Decimal& b) {
  // Scales the coarser value up by tens without changing what it stands for: {15,1} against
  // {1250,3} becomes {1500,3}.
  for (; a.casas < b.casas; ++a.casas) a.numero *= 10;
  for (; b.casas < a.casas; ++b.casas) b.numero *= 10;
}

// A load or an error in kg: a plain decimal of no more than 6 places.
std::optional<protocolos::Decimal> quilos(const std::string& texto) {
  std::size_t fim = 0;
  const auto d = protocolos::primeiroDecimal(texto, &fim);
  // Rejects trailing text, more than 6 places, scaled integers beyond ±100 000 000 000, and any
  // character other than sign, digit or point, so "1e3" and "15 kg" both fail.
  if (!d || fim != texto.size() || d->casas > 6 || d->numero > 100'000'000'000 || d->numero < -100'000'000'000 ||
      texto.find_first_not_of("+-0123456789.") != std::string::npos)
    return std::nullopt;
  return d;
}

// What the control file says the load is now.
std::optional<protocolos::Decimal> cargaDoControle(const std::string& arquivo) {
  std::FILE* f = std::fopen(arquivo.c_str(), "r");
  if (!f) return std::nullopt;
  // Only the first line is read, up to 63 characters; a missing or empty file gives no load, and
  // the caller falls back.
  char linha[64] = {};
  const bool leu = std::fgets(linha, sizeof linha, f) != nullptr;
  std::fclose(f);
  if (!leu) return std::nullopt;
  std::string texto(linha);
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r' || texto.back() == ' ')) texto.pop_back();
  return quilos(texto);
}

}  // namespace

namespace {

const char* const kUso =
    N_("Usage: gravex-scale-emulator [OPTION]...\n"
    "Opens a pseudo-terminal, prints its path on the first line and acts as a scale\n"
    "on it until stopped, in the frames of --protocol (below).\n"
    "  --weight TEXT  the weight text sent in each frame; {n} is the frame number\n"
    "  --mode 0       answer each request with a frame (the default)\n"
    "  --mode 1       send a frame every --every MS (default 1000) unasked\n"
    "  --baud N       pace the bytes at N baud, 10 bits a byte (default: at once);\n"
    "                 a program that sets another rate gets garbled bytes\n"
    "  --behaviour    silent: never answer; garbage: junk and a bad frame before\n"
    "                 each frame; slow: answer --delay MS late (default 2000);\n"
    "                 partial: an unfinished frame before each frame\n"
    "  --report       print \"sent TEXT\" once each frame is on the line\n"
    "  --protocol P   speak protocol P, with its options as on a mapping line\n"
    "                 (\"frame start=02 end=0D field=2-7 decimals=3\"), enq by\n"
    "                 default; --weight is then read as a number and unit\n"
    "                 (\"1.250 kg\"). P is one of these, each with the frame it\n"
    "                 sends for --weight's default and what asks for one:\n"
    "%s"
    "  --state LIST   the state of each frame in turn: ok, unstable, negative,\n"
    "                 overload, underload, comma-separated (default ok)\n"
    "  --noise RATE   flip each bit sent with this chance (0 to 1)\n"
    "  --seed N       of the noise (default 1)\n"
    "  --version      print the version\n");

const char* const kUsoDaCarga =
    N_("The load on the scale, for trying a verification run:\n"
    "  --load KG      the scale shows this load (in kg) in place of --weight\n"
    "  --control FILE read the load from FILE before each frame (a test or a\n"
    "                 person changes it while the scale runs)\n"
    "  --error-at LOAD=ERR  show LOAD kg off by ERR kg (\"15=0.010\"); repeatable\n");

}  // namespace

namespace {

// Bytes as the help shows them: control characters by name (<STX>).
std::string legivel(std::string_view bytes) {
  static const char* const kNomes[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
                                         "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                         "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  std::string texto;
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    // Bytes below 32 print by their control name, 0x20 to 0x7E as themselves, and the rest as two
    // hex digits: 0x02 gives "<STX>", 0xFF gives "<FF>".
    if (b < 32) texto += std::string("<") + kNomes[b] + ">";
    else if (b < 0x7F) texto += c;
    else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      texto += std::string("<") + kHex[b >> 4] + kHex[b & 15] + ">";
    }
  }
  return texto;
}

}  // namespace

std::string uso() {
  // Each protocol of the registry told by its own unit: the frame its writer
  // makes for the default weight, and its request.
  const std::string margem(17, ' ');
  // Frame 1 under the default options, so the help shows the default --weight in each protocol's
  // frame.
  const protocolos::PesoEnviado peso = pesoEnviado(Opcoes{}, 1);
  std::string lista;
  for (const protocolos::Protocolo* p : protocolos::protocolos()) {
    protocolos::Configuracao c;
    c.protocolo = p;
    std::string quadro, pedido;
    // When confereConfiguracao gives a truthy result for the configuration without options, no
    // frame or request is built; the help points to the options instead.
    if (protocolos::confereConfiguracao(c)) {
      quadro = _("the layout of its options (start=, end=, field=)");
    } else {
      quadro = legivel(protocolos::quadroDe(c, peso));
      pedido = protocolos::pedidoDe(c);
    }
    lista += margem + std::string(p->nome) + ": " + quadro + "\n";
    lista += margem + "  " +
                  (pedido.empty() ? std::string(_("sent unasked (--mode 1)"))
                                  : platform::formata(_("asked with %s"), legivel(pedido))) +
                  "\n";
  }
  return platform::formata(_(kUso), lista) + _(kUsoDaCarga) + textoDosHabitos();
}

Interpretacao interpreta(int argc, char** argv) {
  Opcoes o;
  CLI::App app;
  app.set_help_flag();
  // A repeated option keeps its last value; --error-at below overrides this to keep every one.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  bool ajuda = false, versao = false;
  app.add_flag("-h,--help", ajuda);
  app.add_flag("--version", versao);
  app.add_flag("--report", o.relata);
  // Values are taken as text so that each gets the same complaint.
  std::vector<std::pair<std::string, std::string>> valores;
  std::vector<std::string> erros;
  app.add_option("--error-at", erros)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  for (const char* nome : {"--load", "--control", "--weight", "--mode", "--every", "--baud", "--delay", "--behaviour", "--behavior",
                           "--protocol", "--state", "--noise", "--seed", "--habit"})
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
    // If -h was already read when parsing failed, help is still printed with code 0.
    if (ajuda) return {std::nullopt, uso(), 0};
    std::string texto = e.what();
    // For a missing value, the message's text up to its first colon is taken as the option name,
    // giving "--mode needs a value".
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && texto.find(':') != std::string::npos)
      texto = platform::formata(_("%s needs a value"), texto.substr(0, texto.find(':')));
    return errado(texto);
  }
  if (ajuda) return {std::nullopt, uso(), 0};
  if (versao) return {std::nullopt, "gravex-scale-emulator " GRAVEX_VERSAO "\n", 0};

  for (const auto& [nome, valor] : valores) {
    std::optional<int> n;
    if (nome == "--weight") {
      o.peso = valor;
      continue;
    } else if (nome == "--load") {
      o.carga = quilos(valor);
      if (!o.carga) return errado(platform::formata(_("bad value for %s: %s"), nome, valor));
      continue;
    } else if (nome == "--control") {
      o.controle = valor;
      continue;
    } else if (nome == "--protocol") {
      // The mapping line's own rules, so that both ends agree.
      const auto mapa = gravexlib::interpretaMapeamento("X=/dev/x protocol=" + valor + "\n", "");
      if (!mapa.avisos.empty()) return errado(_("bad value for ") + nome + ": " + valor);
      o.protocolo = mapa.portas.at("X").protocolo;
      continue;
    } else if (nome == "--habit") {
      const auto h = habitosDe(valor);
      if (!h) return errado(_("bad value for ") + nome + ": " + valor);
      o.habitos = *h;
      continue;
    } else if (nome == "--state") {
      const auto v = estados(valor);
      if (!v) return errado(_("bad value for ") + nome + ": " + valor);
      o.estados = *v;
      continue;
    } else if (nome == "--noise") {
      char* fim = nullptr;
      const double taxa = std::strtod(valor.c_str(), &fim);
      // A nonzero `*fim` means text after the number; the negated range test also rejects NaN.
      if (valor.empty() || *fim || !(taxa >= 0 && taxa <= 1)) return errado(_("bad value for ") + nome + ": " + valor);
      o.ruido = taxa;
      continue;
    } else if (nome == "--seed") {
      n = platform::inteiro(valor, 0, 2147483647);
      if (n) o.semente = static_cast<uint32_t>(*n);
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
  for (const std::string& par : erros) {
    const auto igual = par.find('=');
    // Without '=', the whole text is read as the load and the error is missing, so "15" is
    // rejected; "15=0.010" gives load {15,0} and error {10,3}.
    const auto carga = quilos(par.substr(0, igual));
    const auto erro = igual == std::string::npos ? std::nullopt : quilos(par.substr(igual + 1));
    if (!carga || !erro) return errado(platform::formata(_("bad value for %s: %s"), "--error-at", par));
    o.errosPorCarga.emplace_back(*carga, *erro);
  }
  return {o, "", 0};
}

std::string pesoDoQuadro(const Opcoes& opcoes, unsigned numero) {
  if (opcoes.carga || !opcoes.controle.empty()) {
    std::optional<protocolos::Decimal> carga;
    if (!opcoes.controle.empty()) carga = cargaDoControle(opcoes.controle);
    // The control file's load comes first, then --load, then 0 when neither gives one.
    protocolos::Decimal mostrada = carga ? *carga : opcoes.carga.value_or(protocolos::Decimal{0, 0});
    // The pair is copied, so aligning never changes errosPorCarga. The first load equal in value
    // to the shown one adds its error: load 15 with "15=0.010" gives {15000,3} + 10 = {15010,3}.
    for (auto [c, erro] : opcoes.errosPorCarga) {
      protocolos::Decimal m = mostrada;
      alinha(c, m);
      if (c.numero != m.numero) continue;
      alinha(mostrada, erro);
      mostrada.numero += erro.numero;
      break;
    }
    // A display's three places at least, as a kg scale shows them.
    for (; mostrada.casas < 3; ++mostrada.casas) mostrada.numero *= 10;
    std::string texto = protocolos::textoDoDecimal(mostrada);
    // Padded on the left to 8 characters, the width of the default "   1.250" before its unit.
    if (texto.size() < 8) texto.insert(0, 8 - texto.size(), ' ');
    return texto + " kg";
  }
  std::string peso = opcoes.peso;
  for (auto pos = peso.find("{n}"); pos != std::string::npos; pos = peso.find("{n}", pos))
    peso.replace(pos, 3, std::to_string(numero));
  return peso;
}

protocolos::PesoEnviado pesoEnviado(const Opcoes& opcoes, unsigned numero, protocolos::Decimal tara) {
  protocolos::PesoEnviado p;
  p.texto = pesoDoQuadro(opcoes, numero);
  std::size_t fim = 0;
  // Only the first number in the text is the weight, and fim marks its end, so the unit is the run
  // of ASCII letters after any spaces: "   1.250 kg" less a tare of {500,3} gives {750,3} and
  // "kg".
  if (auto d = protocolos::primeiroDecimal(p.texto, &fim)) {
    // Both in the finer of their decimal places.
    for (; d->casas < tara.casas; ++d->casas) d->numero *= 10;
    for (; tara.casas < d->casas; ++tara.casas) tara.numero *= 10;
    p.peso = {d->numero - tara.numero, d->casas};
    while (fim < p.texto.size() && p.texto[fim] == ' ') ++fim;
    const auto letras = p.texto.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", fim);
    if (letras != fim) p.unidade = p.texto.substr(fim, letras == std::string::npos ? std::string::npos : letras - fim);
  }
  // Frames 0 and 1 both take the first state; with "ok,unstable", frames 1, 2 and 3 are ok,
  // unstable, ok.
  p.estado = opcoes.estados[(numero == 0 ? 0 : numero - 1) % opcoes.estados.size()];
  return p;
}

std::vector<char> pedidosEm(std::string& recebidos, const Opcoes& opcoes) {
  const protocolos::Configuracao& c = opcoes.protocolo;
  const protocolos::Protocolo& p = *c.protocolo;
  // The configured request and each of the protocol's other requests all ask for a weight; an
  // empty tare or zero string is skipped below.
  std::vector<std::pair<std::string, char>> conhecidos{{protocolos::pedidoDe(c), 'P'}};
  for (const std::string_view outro : p.outrosPedidos) conhecidos.emplace_back(std::string(outro), 'P');
  conhecidos.emplace_back(std::string(p.tara), 'T');
  conhecidos.emplace_back(std::string(p.zero), 'Z');
  std::vector<char> pedidos;
  for (;;) {
    std::size_t melhor = std::string::npos, fim = 0;
    char acao = 0;
    for (const auto& [bytes, qual] : conhecidos) {
      if (bytes.empty()) continue;
      const auto achado = recebidos.find(bytes);
      // The earliest match in the buffer wins; on a tie, the one listed first.
      if (achado < melhor) {
        melhor = achado;
        fim = achado + bytes.size();
        acao = qual;
      }
    }
    if (melhor == std::string::npos) break;
    pedidos.push_back(acao);
    // Everything up to the end of the match goes, including bytes before it that matched nothing.
    recebidos.erase(0, fim);
  }
  // Only the tail can still be the start of a request.
  if (recebidos.size() > 8) recebidos.erase(0, recebidos.size() - 8);
  return pedidos;
}

std::string bytesDaResposta(const Opcoes& opcoes, char comando, unsigned numero) {
  // `salto` 1 keeps an answer's noise apart from that of the frame with the same number.
  return comRuido(protocolos::respostaDe(opcoes.protocolo, comando), opcoes, numero, 1);
}

std::string pesoRelatado(const Opcoes& opcoes, unsigned numero, protocolos::Decimal tara) {
  // Only a protocol with a tare or zero command ever has one taken off.
  if (tara.numero == 0) return pesoDoQuadro(opcoes, numero);
  const auto p = pesoEnviado(opcoes, numero, tara);
  return protocolos::textoDoDecimal(p.peso) + (p.unidade.empty() ? "" : " " + p.unidade);
}

std::string bytesDoQuadro(const Opcoes& opcoes, unsigned numero, protocolos::Decimal tara) {
  const protocolos::Protocolo& protocolo = *opcoes.protocolo.protocolo;
  const protocolos::PesoEnviado peso = pesoEnviado(opcoes, numero, tara);
  const std::string q = protocolos::quadroDe(opcoes.protocolo, peso);
  std::string bytes;
  switch (opcoes.comportamento) {
    case Comportamento::Lixo:
      // A protocol without its own junk or partial hook gets the generic junk (8 bytes, NUL
      // included) or the first half of the frame, followed by the full frame.
      bytes = (protocolo.lixo ? protocolo.lixo(peso) : std::string("\xFF\x00noise\x15", 8)) + q;
      break;
    case Comportamento::Parcial:
      bytes = (protocolo.parcial ? protocolo.parcial(peso, q) : q.substr(0, q.size() / 2)) + q;
      break;
    default: bytes = q; break;
  }
  return comRuido(bytes, opcoes, numero);
}

}  // namespace emulador
