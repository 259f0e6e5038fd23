// gravex verify: a verification run of the scale on a port, at the terminal.
// The technician gives the class, e, Max and Min; the program proposes each
// test load, waits for the weight to be placed, takes a stable reading and
// judges it by the class's maximum permissible error; as found, then as
// left; the run's JSON is written for gravex report.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <ostream>
#include <sstream>

#include "cli/Comando.h"
#include "cli/LeituraEstavel.h"
#include "cli/Opcoes.h"
#include "gravexlib/Mapeamento.h"
#include "platform/Arquivos.h"
#include "platform/LeituraLocal.h"
#include "platform/Texto.h"
#include "platform/Traducao.h"
#include "platform/Visivel.h"
#include "scale/ComandoDeBalanca.h"
#include "verificacao/ArquivoDoEnsaio.h"

namespace cli {

namespace {

using verificacao::Decimal;

// The run was ended at the terminal (end of input) before its last point.
class EnsaioInterrompido : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Two lowercase hex digits per byte, high nibble first; bytes 0x0A 0xFF give "0aff". The cast to
// uint8_t keeps a negative char from indexing outside kHex.
std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

// Each frame gets its own time from this, and executa takes the run's date from it once, before
// the first point.
std::string agoraUtc() { return platform::instanteUtc(std::chrono::system_clock::now(), false); }

// The port's line in the mapping file, or what the mapping takes by default.
std::string linhaDoMapa(const gravexlib::Mapeamento& mapa, const std::string& porta) {
  const auto destino = gravexlib::resolve(mapa, porta);
  // A port the mapping does not resolve gives an empty line in the run.
  if (!destino) return "";
  // When the destination came from a line of the mapping file, that line is returned as written,
  // found by rereading the file and counting from 1. If the file has fewer lines now, the line is
  // rebuilt below.
  if (destino->linhaDoArquivo > 0 && !mapa.arquivo.empty()) {
    std::ifstream arquivo(mapa.arquivo);
    std::string linha;
    for (int n = 1; std::getline(arquivo, linha); ++n)
      if (n == destino->linhaDoArquivo) return linha;
  }
  if (destino->simulada) return porta + "=sim";
  // The rebuilt form puts parity as one character between data and stop bits. COM1 on /dev/ttyS0
  // at 9600, 8 bits, parity N, 1 stop bit gives "COM1=/dev/ttyS0 9600 8N1".
  return porta + "=" + destino->dispositivo + " " + std::to_string(destino->linha.baud) + " " +
         std::to_string(destino->linha.bitsDeDados) + destino->linha.paridade +
         std::to_string(destino->linha.bitsDeParada);
}

// The weight of a typed reading in the instrument's unit (kg or g).
std::optional<Decimal> pesoNaUnidade(const GravexLeituraTipada& t, const std::string& unidade) {
  if (!t.temValor) return std::nullopt;
  Decimal d{t.valor, t.casas};
  const std::string veio(t.unidade);
  // A reading without a unit is taken as already in the instrument's unit.
  if (veio.empty() || veio == unidade) return d;
  // Grams become kilograms by adding three to casas. 1234 with casas 0 becomes 1234 with casas 3,
  // that is 1.234 kg. Any other pair of units gives nullopt, and the point fails for lack of a
  // reading.
  if (veio == "g" && unidade == "kg") return Decimal{d.numero, d.casas + 3};
  return std::nullopt;
}

// confere only validates what was given; executa asks for the rest and runs as found and, unless
// declined, as left over the same points. It then tries zero and tare, writes the JSON, and sets
// the exit code from ensaioAprovado.
class ComandoVerifica : public Comando {
 public:
  explicit ComandoVerifica(CLI::App& app) : nome_(nomeDoComando(app)) {
    descreve(app,
             _("gravex verify PORT [--class C] [--e KG] [--max KG] [--min KG] [--in-service]\n"
               "              [--site TEXT] [--technician TEXT] [--name TEXT] [--place TEXT]\n"
               "              [--make TEXT] [--model TEXT] [--serial TEXT] [--detection TEXT]\n"
               "              [--output FILE] [--timeout MS] [--library FILE]"),
             _("A verification run of the scale on PORT at the terminal. What is not given\n"
               "as an option is asked. The test loads are proposed (zero, Min, the loads\n"
               "where the class's limit changes, Max, loading up and then down; eccentricity\n"
               "at about Max/3 on the centre and four corners; repeatability three times at\n"
               "about Max/2; return to zero); for each, place the weight and press Enter.\n"
               "Each stable reading is judged by the maximum permissible error of the class\n"
               "(OIML R 76), as found and then as left. The run's JSON goes to --output\n"
               "(for gravex report). Exit code 0 when the scale passed, 1 when it failed\n"
               "or the run could not be made.\n"));
    opcao(app, "--class", classe_, _("C"), _("the accuracy class: I, II, III or IIII"));
    opcao(app, "--e", e_, _("KG"), _("the verification interval e, in kg"));
    opcao(app, "--max", maximo_, _("KG"), _("the scale's Max, in kg"));
    opcao(app, "--min", minimo_, _("KG"), _("the scale's Min, in kg"));
    app.add_flag("--in-service", emServico_, _("an in-service inspection (twice the limits of an\ninitial verification)"))
        ->group(grupoGeral());
    opcao(app, "--site", estabelecimento_, _("TEXT"), _("the customer's site"));
    opcao(app, "--technician", tecnico_, _("TEXT"), _("who makes the run"));
    opcao(app, "--name", nomeDaBalanca_, _("TEXT"), _("the scale's name"));
    opcao(app, "--place", local_, _("TEXT"), _("where the scale stands"));
    opcao(app, "--make", fabricante_, _("TEXT"), _("the scale's make"));
    opcao(app, "--model", modelo_, _("TEXT"), _("the scale's model"));
    opcao(app, "--serial", serie_, _("TEXT"), _("the scale's serial number"));
    opcao(app, "--detection", deteccao_, _("TEXT"),
          _("what detection saw (default: the protocol and\nline settings of the port's mapping)"));
    opcao(app, "--output", saida_, _("FILE"), _("the run's JSON (default\nverification-PORT-DATE.json)"));
    opcao(app, "--timeout", timeout_, _("MS"), _("how long to wait for a stable reading at\neach point (default 10000)"));
    opcao(app, "--library", biblioteca_, _("FILE"),
          _("the scale library (default libGravex.so beside this\nprogram, then the system's library search)"));
    palavras_.acrescenta(app);
  }

  void confere() override {
    // Only options that were given are checked here. Missing ones are asked in preenche, so a run
    // can start with none.
    if (palavras_.lista.empty()) throw UsoErrado(nome_, _("give the port, such as COM1"));
    palavras_.semMaisQue(nome_, 1);
    arquivo_ = bibliotecaDe(nome_, biblioteca_);
    if (classe_ && !verificacao::classeDoNome(*classe_))
      throw UsoErrado(nome_, platform::formata(_("--class takes I, II, III or IIII, got '%s'"), *classe_));
    // The weights are checked as text here and converted again in preenche, which can therefore
    // dereference the result.
    for (const auto& [nome, valor] : {std::pair{"--e", &e_}, {"--max", &maximo_}, {"--min", &minimo_}})
      if (*valor && !verificacao::decimalDoTexto(**valor))
        throw UsoErrado(nome_, platform::formata(_("%s takes a weight in kg such as 0.005, got '%s'"), nome, **valor));
    if (timeout_) {
      // --timeout must be an integer from 100 to 600000 ms. Without it, estavel_ keeps its own
      // default.
      const auto n = platform::inteiro(*timeout_, 100, 600000);
      if (!n) throw UsoErrado(nome_, platform::formata(_("--timeout takes 100 to 600000 ms, got '%s'"), *timeout_));
      estavel_.timeoutMs = *n;
    }
  }

  int executa(const Saida& s) override {
    verificacao::Ensaio ensaio;
    ensaio.porta = palavras_.lista.front();
    try {
      preenche(ensaio, s);
    } catch (const EnsaioInterrompido& e) {
      s.erros << "gravex: " << e.what() << '\n';
      return 1;
    }
    // Checked once all answers are in, so a bad instrument ends the run before the mapping is read
    // or the library bound.
    const auto problema = verificacao::problemaDoInstrumento(ensaio.instrumento);
    if (!problema.empty()) {
      s.erros << "gravex: " << problema << '\n';
      return 1;
    }
    const auto mapa = gravexlib::carregaMapeamento();
    ensaio.mapeamento = linhaDoMapa(mapa, ensaio.porta);
    // --detection wins. Otherwise a resolved port gives "the simulated scale" or its protocol and
    // line settings, and an unresolved port leaves deteccao as Ensaio sets it.
    if (deteccao_) {
      ensaio.deteccao = *deteccao_;
    } else if (const auto destino = gravexlib::resolve(mapa, ensaio.porta)) {
      ensaio.deteccao = destino->simulada
                            ? std::string(_("the simulated scale"))
                            : platform::formata(_("protocol %s at %s %s%s%s"), destino->protocolo.protocolo->nome,
                                                destino->linha.baud, destino->linha.bitsDeDados,
                                                std::string(1, destino->linha.paridade), destino->linha.bitsDeParada);
    }
    ensaio.data = agoraUtc();

    auto balanca = platform::BalancaLocal::vincula(arquivo_, s.diretorioPrograma);
    avisa(s.erros, balanca.avisos());
    // Both rounds use the same proposed points, so as found and as left compare point by point.
    const auto pontos = verificacao::pontosPropostos(ensaio.instrumento);
    try {
      s.saida << platform::formata(_("As found: %s points. Leave the scale as it was found."), pontos.size()) << '\n';
      ensaio.comoEncontrada = rodada(ensaio, pontos, balanca, s);
      s.saida << _("Adjust the scale now if it needs it; press Enter for the as-left run, or type 'end' to finish "
                   "with the as-found run: ")
              << std::flush;
      // Anything but exactly 'end', an empty line included, starts the as-left run. End of input
      // here throws like anywhere else in the run.
      if (pergunta() != "end") {
        s.saida << platform::formata(_("As left: %s points."), pontos.size()) << '\n';
        ensaio.comoDeixada = rodada(ensaio, pontos, balanca, s);
      }
    } catch (const EnsaioInterrompido& e) {
      s.erros << "gravex: " << e.what() << '\n';
      return 1;
    }
    // Zero and tare are tried after both rounds, on the scale as it was left, and recorded in the
    // run's JSON.
    checaComandos(ensaio, balanca);

    const std::string destino =
        saida_ ? *saida_ : "verification-" + ensaio.porta + "-" + ensaio.data.substr(0, 10) + ".json";
    // A nonzero result is an errno value, which strerror turns into the message; the run is then
    // lost and the exit code is 1.
    if (const int erro = platform::gravaAoLado(destino, verificacao::textoDoEnsaio(ensaio), 0644); erro != 0) {
      s.erros << "gravex: " << destino << ": " << std::strerror(erro) << '\n';
      return 1;
    }
    const bool aprovada = verificacao::ensaioAprovado(ensaio);
    s.saida << (aprovada ? _("The scale PASSED verification.") : _("The scale FAILED verification.")) << '\n'
            << platform::formata(_("The run is in %s (gravex report %s makes its PDF)."), destino, destino) << '\n';
    return aprovada ? 0 : 1;
  }

 private:
  // A line typed at the terminal; the end of input ends the run.
  std::string pergunta() {
    std::string linha;
    // End of input throws EnsaioInterrompido, which executa reports with exit code 1, whether it
    // comes during the questions or between points.
    if (!std::getline(std::cin, linha)) throw EnsaioInterrompido(_("the run was ended before its last point"));
    // A trailing '\r' is dropped, so answers typed with CRLF line ends still match 'end', the
    // class names and the numbers.
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    return linha;
  }

  // An option's value, or the answer to its question until it is a good one.
  std::string valorOuPergunta(const std::optional<std::string>& opcao, const std::string& questao,
                              const std::function<bool(const std::string&)>& bom, const Saida& s) {
    // A given option is returned without calling bom, since confere has already validated it.
    if (opcao) return *opcao;
    // Five bad answers in a row throw EnsaioInterrompido, ending the run just as end of input
    // does.
    for (int tentativa = 0; tentativa < 5; ++tentativa) {
      s.saida << questao << std::flush;
      const std::string resposta = pergunta();
      if (bom(resposta)) return resposta;
      s.saida << _("That is not one of the answers; again.") << '\n';
    }
    throw EnsaioInterrompido(_("no good answer after five tries"));
  }

  void preenche(verificacao::Ensaio& ensaio, const Saida& s) {
    verificacao::Instrumento& i = ensaio.instrumento;
    const auto decimal = [](const std::string& t) { return verificacao::decimalDoTexto(t).has_value(); };
    // valorOuPergunta returns only text that passed its check or that confere validated, so the
    // dereferences of classeDoNome and decimalDoTexto have a value.
    i.classe = *verificacao::classeDoNome(valorOuPergunta(
        classe_, _("Accuracy class (I, II, III, IIII): "),
        [](const std::string& t) { return verificacao::classeDoNome(t).has_value(); }, s));
    i.e = *verificacao::decimalDoTexto(valorOuPergunta(e_, _("Verification interval e, in kg: "), decimal, s));
    i.maximo = *verificacao::decimalDoTexto(valorOuPergunta(maximo_, _("Max, in kg: "), decimal, s));
    i.minimo = *verificacao::decimalDoTexto(valorOuPergunta(minimo_, _("Min, in kg: "), decimal, s));
    if (!emServico_ && !classe_) {
      // Asked only when the metrology was asked too: with --class the
      // technician has said what the run is.
      const std::string r = valorOuPergunta(
          std::nullopt, _("Initial verification or in service? (initial, in-service): "),
          [](const std::string& t) { return verificacao::ocasiaoDoNome(t).has_value(); }, s);
      ensaio.ocasiao = *verificacao::ocasiaoDoNome(r);
    } else {
      // With --in-service the run is in service; with --class but no flag it is an initial
      // verification, without asking.
      ensaio.ocasiao = emServico_ ? verificacao::Ocasiao::EmServico : verificacao::Ocasiao::Inicial;
    }
    ensaio.estabelecimento = estabelecimento_.value_or("");
    ensaio.tecnico = tecnico_.value_or("");
    i.nome = nomeDaBalanca_.value_or("");
    i.local = local_.value_or("");
    i.fabricante = fabricante_.value_or("");
    i.modelo = modelo_.value_or("");
    i.numeroDeSerie = serie_.value_or("");
  }

  std::string cargaComUnidade(const Decimal& d, const verificacao::Instrumento& i) const {
    return protocolos::textoDoDecimal(d) + " " + i.unidade;
  }

  verificacao::Rodada rodada(verificacao::Ensaio& ensaio, const std::vector<verificacao::Ponto>& pontos,
                             platform::BalancaLocal& balanca, const Saida& s) {
    const verificacao::Instrumento& i = ensaio.instrumento;
    std::vector<verificacao::Medicao> medicoes;
    for (std::size_t n = 0; n < pontos.size(); ++n) {
      const verificacao::Ponto& p = pontos[n];
      // A zero load asks for an empty scale instead of placing "0 kg".
      const std::string oque = p.carga.numero == 0
                                   ? std::string(_("take every weight off"))
                                   : platform::formata(_("place %s"), cargaComUnidade(p.carga, i));
      s.saida << platform::formata(_("[%s/%s] %s: %s, then press Enter: "), n + 1, pontos.size(),
                                   verificacao::descricaoDoPonto(p), oque)
              << std::flush;
      // The answer is ignored: Enter only marks that the weight is in place.
      pergunta();
      // The callback appends each frame it receives to ensaio.quadros with its time, raw bytes in
      // hex and weight text. This happens for both rounds, so quadros holds the frames of both.
      const UmaLeitura l = leEstavel(estavel_, balanca, ensaio.porta, 0, 0,
                                     [&](const std::string& peso, const std::optional<GravexLeituraTipada>& t) {
                                       const std::string bruto =
                                           t ? std::string(reinterpret_cast<const char*>(t->bruto),
                                                           static_cast<std::size_t>(std::clamp(t->tamanhoBruto, 0, 128)))
                                             : std::string();
                                       ensaio.quadros.push_back({agoraUtc(), hex(bruto), peso});
                                     });
      std::optional<Decimal> valor;
      std::string motivo = l.falha;
      if (l.falha.empty()) {
        // A typed reading is converted by its unit. A plain one is parsed whole, and failing that
        // by protocolos::primeiroDecimal.
        valor = l.tipada ? pesoNaUnidade(*l.tipada, i.unidade) : verificacao::decimalDoTexto(l.peso);
        if (!l.tipada && !valor) valor = protocolos::primeiroDecimal(l.peso);
        // A value that cabe rejects is discarded too. The point is then judged without a reading,
        // with a reason naming the text and the unit.
        if (!valor || !verificacao::cabe(*valor)) {
          valor.reset();
          motivo = platform::formata(_("the weight '%s' is not in %s"), platform::visivel(l.peso), i.unidade);
        }
      }
      // Every point yields a Medicao, from julga when there is a value and from semLeitura
      // otherwise, so a round always has one measurement per proposed point.
      const auto m = valor ? verificacao::julga(p, *valor, i, ensaio.ocasiao)
                           : verificacao::semLeitura(p, motivo, i, ensaio.ocasiao);
      if (m.leitura)
        s.saida << "  "
                << platform::formata(_("reading %s, error %s, limit ±%s: %s"), cargaComUnidade(*m.leitura, i),
                                     protocolos::textoDoDecimal(m.erro), protocolos::textoDoDecimal(m.limite),
                                     m.aprovada ? _("PASS") : _("FAIL"))
                << '\n';
      else
        s.saida << "  " << platform::formata(_("no reading (%s): %s"), platform::visivel(motivo), _("FAIL")) << '\n';
      medicoes.push_back(m);
    }
    // The round's result and repeatability spread are decided from all its measurements together.
    auto r = verificacao::fechaRodada(std::move(medicoes));
    if (r.amplitudeDaRepetibilidade)
      s.saida << platform::formata(_("Repeatability: largest difference %s"),
                                   cargaComUnidade(*r.amplitudeDaRepetibilidade, i))
              << '\n';
    s.saida << platform::formata(_("Result: %s"), r.aprovada ? _("PASS") : _("FAIL")) << '\n';
    return r;
  }

  // Zero and tare on the empty scale, where the port's protocol takes them.
  void checaComandos(verificacao::Ensaio& ensaio, platform::BalancaLocal& balanca) {
    // Zero is tried before tare. A command the protocol lacks is skipped and leaves no entry in
    // ensaio.comandos.
    for (const auto comando : {scale::ComandoDeBalanca::Zero, scale::ComandoDeBalanca::Tara}) {
      const std::string nome = comando == scale::ComandoDeBalanca::Zero ? "zero" : "tare";
      if (!balanca.temComando(comando)) continue;
      std::string porque;
      try {
        // Each command opens and closes the port on its own. A throw from abrePorta or comanda
        // becomes the recorded reason, so a failing command does not end the run.
        balanca.abrePorta(ensaio.porta, 0, 0);
        porque = balanca.comanda(comando);
        balanca.fechaPorta();
      } catch (const std::exception& e) {
        porque = e.what();
        balanca.fechaPorta();
      }
      // The command counts as done when its reason is empty.
      ensaio.comandos.push_back({nome, porque.empty(), porque});
    }
  }

  std::string nome_;
  std::optional<std::string> classe_, e_, maximo_, minimo_, estabelecimento_, tecnico_, nomeDaBalanca_, local_,
      fabricante_, modelo_, serie_, deteccao_, saida_, timeout_, biblioteca_;
  bool emServico_ = false;
  std::filesystem::path arquivo_;
  Estavel estavel_;
  Palavras palavras_;
};

}  // namespace

std::unique_ptr<Comando> criaVerifica(CLI::App& app) { return std::make_unique<ComandoVerifica>(app); }

}  // namespace cli
