// A verification run of one scale: what the scale is, the test points it is
// given, what it read at each and the verdicts, once as found and once as
// left; and what the report of the installation tells beside them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "verificacao/Tolerancia.h"

namespace verificacao {

// The scale as the technician typed it, and its metrology.
struct Instrumento {
  std::string nome;
  std::string local;
  std::string fabricante;
  std::string modelo;
  std::string numeroDeSerie;
  Classe classe = Classe::III;
  Decimal e;       // verification interval
  Decimal maximo;  // Max
  Decimal minimo;  // Min
  std::string unidade = "kg";
};

// What a point tests.
enum class Prova { Carga, Descarga, Excentricidade, Repetibilidade, RetornoAZero };
// "load", "unload", "eccentricity", "repeatability", "return-to-zero".
std::string nomeDaProva(Prova prova);
std::optional<Prova> provaDoNome(std::string_view nome);

struct Ponto {
  Prova prova = Prova::Carga;
  // Eccentricity: 0 the centre, 1 to 4 the corners; repeatability: 1 to 3.
  int posicao = 0;
  Decimal carga;  // the nominal test weight
  bool operator==(const Ponto&) const = default;
};

// A point as measured and judged.
struct Medicao {
  Ponto ponto;
  std::optional<Decimal> leitura;  // none: no stable reading came
  std::string motivo;              // why there was none
  Decimal erro;                    // leitura - carga
  Decimal limite;                  // the maximum permissible error's magnitude
  bool aprovada = false;
};

// One pass over the points: as found (before any adjustment) or as left.
struct Rodada {
  std::vector<Medicao> medicoes;
  bool aprovada = false;  // every point, and the repeatability's spread
  std::optional<Decimal> amplitudeDaRepetibilidade;
};

// A tare or zero command tried on the scale, and whether it took it.
struct ChecagemDeComando {
  std::string comando;  // "tare", "zero"
  bool aceito = false;
  std::string detalhe;
};

// One frame the scale sent during the run.
struct QuadroRegistrado {
  std::string hora;   // ISO 8601, UTC
  std::string bytes;  // hexadecimal
  std::string peso;   // the weight text it gave
};

struct Ensaio {
  int versao = 1;
  std::string estabelecimento;  // the customer's site
  std::string tecnico;
  std::string data;             // ISO 8601, UTC
  std::string porta;
  std::string mapeamento;       // the port's mapping line
  std::string deteccao;         // what detection saw on the port
  Instrumento instrumento;
  Ocasiao ocasiao = Ocasiao::Inicial;
  std::optional<Rodada> comoEncontrada;
  std::optional<Rodada> comoDeixada;
  std::vector<ChecagemDeComando> comandos;
  std::vector<QuadroRegistrado> quadros;
};

// What a person reads for the point, in the program's language: "loading",
// "eccentricity, corner 2", "repeatability 3".
std::string descricaoDoPonto(const Ponto& ponto);

// Why an instrument's figures cannot make a run ("Min must be below Max");
// "" when they can.
std::string problemaDoInstrumento(const Instrumento& instrumento);

// The points to test, in order: zero, Min, the loads where the class's limit
// changes, Max, and back down the same loads; eccentricity at about Max/3 on
// the centre and the four corners; repeatability three times at about Max/2;
// return to zero. Loads are whole multiples of e.
std::vector<Ponto> pontosPropostos(const Instrumento& instrumento);

// A point judged from its reading: error and limit always filled.
Medicao julga(const Ponto& ponto, const Decimal& leitura, const Instrumento& instrumento, Ocasiao ocasiao);
// A point without a reading: failed, with why.
Medicao semLeitura(const Ponto& ponto, std::string motivo, const Instrumento& instrumento, Ocasiao ocasiao);

// The round's verdict: every point within its limit, and the repeatability's
// readings no further apart than the limit at their load.
Rodada fechaRodada(std::vector<Medicao> medicoes);

// Both rounds that were made passed (the as-left one decides when there is one).
bool ensaioAprovado(const Ensaio& ensaio);

}  // namespace verificacao
