#include "service/MensagemSoap.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <unordered_map>

#include "service/ErrosSoap.h"
#include "service/VocabularioSoap.h"

namespace service {
namespace {

void AcrescentaParametro(std::string& s, const Parametro& p, const Valor& v) {
  s += '<';
  s += p.nome;
  if (p.tipo == Tipo::Inteiro) {
    s += " xsi:type=\"xsd:int\">";
    s += std::to_string(std::get<int32_t>(v));
  } else {
    s += " xsi:type=\"xsd:string\">";
    AcrescentaEscapado(s, std::get<std::string>(v));
  }
  s += "</";
  s += p.nome;
  s += '>';
}

// --- decoding ---------------------------------------------------------------

[[noreturn]] void ErroDeXml(const std::string& oque, std::ptrdiff_t posicao) {
  throw platform::Falha("XML parse error: " + oque + " at offset " + std::to_string(posicao));
}

constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";

// The encoding named by the XML declaration at the very start of the body,
// when the body is in an ASCII-compatible encoding; empty when none is named.
std::string CodificacaoDeclarada(std::string_view corpo) {
  if (corpo.starts_with(kBomUtf8)) return "";  // the mark says UTF-8 whatever the declaration says
  if (!corpo.starts_with("<?xml")) return "";
  const auto fim = corpo.find("?>");
  if (fim == std::string_view::npos) return "";
  std::string_view declaracao = corpo.substr(0, fim);
  const auto chave = declaracao.find("encoding");
  if (chave == std::string_view::npos) return "";
  std::string_view resto = declaracao.substr(chave + 8);
  auto pulaBrancos = [&] {
    while (!resto.empty() && (resto.front() == ' ' || resto.front() == '\t' || resto.front() == '\r' ||
                              resto.front() == '\n'))
      resto.remove_prefix(1);
  };
  pulaBrancos();
  if (resto.empty() || resto.front() != '=') return "";
  resto.remove_prefix(1);
  pulaBrancos();
  if (resto.empty() || (resto.front() != '"' && resto.front() != '\'')) return "";
  const char aspas = resto.front();
  resto.remove_prefix(1);
  const auto fecha = resto.find(aspas);
  if (fecha == std::string_view::npos) return "";
  return std::string(resto.substr(0, fecha));
}

// The charset parameter of a Content-Type field value ("text/xml;
// charset=ISO-8859-1", quoted or not, any letter case); empty when none.
std::string CharsetDoTipo(std::string_view tipo) {
  std::size_t i = 0;
  while ((i = tipo.find(';', i)) != std::string_view::npos) {
    std::string_view parametro = tipo.substr(++i);
    parametro = parametro.substr(0, parametro.find(';'));
    while (!parametro.empty() && (parametro.front() == ' ' || parametro.front() == '\t')) parametro.remove_prefix(1);
    const auto igual = parametro.find('=');
    if (igual == std::string_view::npos) continue;
    std::string_view chave = parametro.substr(0, igual);
    while (!chave.empty() && (chave.back() == ' ' || chave.back() == '\t')) chave.remove_suffix(1);
    if (!IguaisSemCaixa(chave, "charset")) continue;
    std::string_view valor = parametro.substr(igual + 1);
    while (!valor.empty() && (valor.front() == ' ' || valor.front() == '\t')) valor.remove_prefix(1);
    while (!valor.empty() && (valor.back() == ' ' || valor.back() == '\t' || valor.back() == '\r' ||
                              valor.back() == '\n'))
      valor.remove_suffix(1);
    if (valor.size() >= 2 && valor.front() == '"' && valor.back() == '"') valor = valor.substr(1, valor.size() - 2);
    return std::string(valor);
  }
  return "";
}

// The body in UTF-8 when it is in an 8-bit encoding other than UTF-8, named
// by its XML declaration or, when that names none, by the charset of the
// HTTP Content-Type; nothing when it needs no decoding (UTF-8, or UTF-16/32
// that pugixml reads by its byte-order mark).
std::optional<std::string> DecodificaParaUtf8(std::string_view corpo, std::string_view tipoDoConteudo) {
  std::string nome = CodificacaoDeclarada(corpo);
  const bool marcada = corpo.starts_with(kBomUtf8) || corpo.starts_with("\xFE\xFF") || corpo.starts_with("\xFF\xFE");
  if (nome.empty() && !marcada) nome = CharsetDoTipo(tipoDoConteudo);
  if (nome.empty() || IguaisSemCaixa(nome, "UTF-8") || IguaisSemCaixa(nome, "UTF8")) return std::nullopt;
  iconv_t conversor = iconv_open("UTF-8", nome.c_str());
  if (conversor == reinterpret_cast<iconv_t>(-1))
    ErroDeXml("unsupported encoding '" + Eco(nome) + "'", 0);
  std::string saida(corpo.size() * 2 + 16, '\0');
  char* entrada = const_cast<char*>(corpo.data());
  std::size_t faltam = corpo.size();
  std::size_t escritos = 0;
  while (faltam > 0) {
    char* destino = saida.data() + escritos;
    std::size_t livres = saida.size() - escritos;
    const std::size_t r = iconv(conversor, &entrada, &faltam, &destino, &livres);
    escritos = saida.size() - livres;
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      saida.resize(saida.size() * 2);
      continue;
    }
    iconv_close(conversor);
    ErroDeXml("byte not valid in the declared encoding '" + Eco(nome) + "'", corpo.size() - faltam);
  }
  iconv_close(conversor);
  saida.resize(escritos);
  return saida;
}

// --- well-formedness that pugixml does not check ----------------------------

bool SoBrancos(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Every prefix of an element or attribute name must be declared in scope
// (xml and xmlns are always bound), and no element repeats an attribute. One walk in document order, with the
// declarations in scope counted per prefix, so that deep or wide documents
// cost no more than their size.
void VerificaNomes(pugi::xml_node raiz) {
  std::unordered_map<std::string_view, int> ativos;
  std::vector<std::pair<std::string_view, int>> declaradas;  // prefix, depth of its element
  std::vector<std::string_view> nomes;  // of one element's attributes
  auto confere = [&](pugi::xml_node no, std::string_view nome) {
    const auto prefixo = PrefixoDe(nome);
    if (prefixo.empty() || prefixo == "xml" || prefixo == "xmlns") return;
    if (auto it = ativos.find(prefixo); it != ativos.end() && it->second > 0) return;
    ErroDeXml("undeclared namespace prefix '" + Eco(prefixo) + "'", no.offset_debug());
  };
  pugi::xml_node no = raiz;
  int nivel = 0;
  for (;;) {
    if (no.type() == pugi::node_element) {
      while (!declaradas.empty() && declaradas.back().second >= nivel) {
        --ativos[declaradas.back().first];
        declaradas.pop_back();
      }
      for (auto a : no.attributes())
        if (PrefixoDe(a.name()) == "xmlns") {
          declaradas.emplace_back(NomeLocal(a.name()), nivel);
          ++ativos[declaradas.back().first];
        }
      confere(no, no.name());
      nomes.clear();
      for (auto a : no.attributes()) {
        confere(no, a.name());
        nomes.emplace_back(a.name());
      }
      // pugixml keeps both of a repeated attribute; XML forbids it.
      std::sort(nomes.begin(), nomes.end());
      if (const auto dobro = std::adjacent_find(nomes.begin(), nomes.end()); dobro != nomes.end())
        ErroDeXml("attribute '" + Eco(*dobro) + "' given twice", no.offset_debug());
    }
    if (auto filho = no.first_child()) {
      no = filho;
      ++nivel;
      continue;
    }
    while (no != raiz && !no.next_sibling()) {
      no = no.parent();
      --nivel;
    }
    if (no == raiz) return;
    no = no.next_sibling();
  }
}

// What pugixml lets through although XML forbids it: text beside the
// document element, a second document element, a declaration anywhere but at
// the start, undeclared prefixes. `doc` was read as a fragment, so that all of
// these show as nodes. Returns the document element, or an empty node when
// the document has none (nothing but blanks, declaration, comments).
pugi::xml_node DocumentoBemFormado(const pugi::xml_document& doc, bool comMarca) {
  pugi::xml_node raiz;
  bool primeiro = true;
  for (auto no : doc.children()) {
    switch (no.type()) {
      case pugi::node_element:
        if (raiz) ErroDeXml("second document element", no.offset_debug());
        raiz = no;
        break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        if (!SoBrancos(no.value())) ErroDeXml("text outside the document element", no.offset_debug());
        break;
      case pugi::node_declaration:
        // offset_debug is that of the name, just after "<?" (and the byte-order mark).
        if (!primeiro || no.offset_debug() != (comMarca ? 5 : 2))
          ErroDeXml("XML declaration not at the start of the document", no.offset_debug() - 2);
        break;
      default:
        break;
    }
    primeiro = false;
  }
  if (raiz) VerificaNomes(raiz);
  return raiz;
}

// --- reading ---------------------------------------------------------------

std::string TextoXml(pugi::xml_node no) {
  std::ostringstream s;
  no.print(s, "", pugi::format_raw);
  return s.str();
}

// The element's text when it holds only text, else the XML of its children.
std::string TextoDoValor(pugi::xml_node no) {
  bool soTexto = true;
  for (auto f : no.children())
    if (f.type() != pugi::node_pcdata && f.type() != pugi::node_cdata) soTexto = false;
  std::string texto;
  for (auto f : no.children()) texto += soTexto ? std::string(f.value()) : TextoXml(f);
  return texto;
}

std::string_view AparaBrancos(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

int32_t LeInteiro(const std::string& texto) {
  std::string_view s = AparaBrancos(texto);
  std::string_view digitos = s;
  if (!digitos.empty() && digitos.front() == '+') digitos.remove_prefix(1);
  int32_t valor = 0;
  auto [fim, erro] = std::from_chars(digitos.data(), digitos.data() + digitos.size(), valor, 10);
  if (digitos.empty() || erro != std::errc() || fim != digitos.data() + digitos.size() ||
      (digitos.size() != s.size() && digitos.front() == '-'))
    throw platform::Falha("'" + Eco(s) + "' is not a valid integer value");
  return valor;
}

[[noreturn]] void FalhaDoServico(pugi::xml_node fault) {
  std::string codigo, texto, ator, detalhe;
  for (auto f : fault.children()) {
    if (f.type() != pugi::node_element) continue;
    auto nome = NomeLocal(f);
    if (IguaisSemCaixa(nome, "faultcode")) codigo = TextoDoValor(f);
    else if (IguaisSemCaixa(nome, "faultstring")) texto = TextoDoValor(f);
    else if (IguaisSemCaixa(nome, "faultactor")) ator = TextoDoValor(f);
    else if (IguaisSemCaixa(nome, "detail")) detalhe = TextoXml(f);
  }
  throw ERemotableException(Eco(texto), codigo, ator, detalhe);
}

[[noreturn]] void SemElementoDeRetorno(const std::string& recebido) {
  throw platform::Falha("SOAP Response Packet: result element expected, received \"" + Eco(recebido) +
                          "\"");
}

// The return element: the only child element whatever its name, else the
// first one named Result or Return in any letter case.
pugi::xml_node ElementoDeRetorno(pugi::xml_node resposta) {
  pugi::xml_node unico, achado;
  int filhos = 0;
  for (auto f : resposta.children()) {
    if (f.type() != pugi::node_element) continue;
    ++filhos;
    unico = f;
    auto nome = NomeLocal(f);
    if (!achado && (IguaisSemCaixa(nome, "Result") || IguaisSemCaixa(nome, "Return"))) achado = f;
  }
  return filhos == 1 ? unico : achado;
}

}  // namespace

std::string EscreveRequisicao(const std::string& espacoDeNomes, const Operacao& operacao,
                              const std::vector<Valor>& argumentos) {
  if (argumentos.size() != operacao.parametros.size())
    throw platform::Falha("Wrong number of arguments for " + operacao.nome);
  std::string s;
  s.reserve(400);
  s += AberturaEnvelope();
  s += AberturaBodyCodificado();
  s += "<NS1:";
  s += operacao.nome;
  s += " xmlns:NS1=\"";
  AcrescentaEscapado(s, espacoDeNomes);
  s += '"';
  if (operacao.parametros.empty()) {
    s += "/>";
  } else {
    s += '>';
    for (std::size_t i = 0; i < argumentos.size(); ++i)
      AcrescentaParametro(s, operacao.parametros[i], argumentos[i]);
    s += "</NS1:";
    s += operacao.nome;
    s += '>';
  }
  s += kFechamentoEnvelope;
  return s;
}

Valor LeResposta(std::string_view corpo, const Operacao& operacao, std::string_view tipoDoConteudo) {
  const std::optional<std::string> decodificado = DecodificaParaUtf8(corpo, tipoDoConteudo);
  const std::string_view texto = decodificado ? std::string_view(*decodificado) : corpo;
  pugi::xml_document doc;
  // No DTD processing: a DOCTYPE is skipped, entities it declares are neither
  // fetched nor expanded. White space alone in an element is kept, so a
  // weight of blanks arrives as blanks. Read as a fragment, so that what XML
  // forbids around the document element shows as nodes to refuse.
  const auto lido = doc.load_buffer(
      texto.data(), texto.size(),
      pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single | pugi::parse_fragment,
      decodificado ? pugi::encoding_utf8 : pugi::encoding_auto);
  if (!lido) ErroDeXml(lido.description(), lido.offset);
  auto envelope = DocumentoBemFormado(doc, texto.starts_with(kBomUtf8));
  if (!envelope) throw platform::Falha("Invalid SOAP Response");
  const std::string_view ns = EspacoDeNomesDe(envelope);
  if (NomeLocal(envelope) != "Envelope" || ns != kNsEnvelope)
    throw platform::Falha("DocumentElement " + std::string(kNsEnvelope) + ":Envelope expected, " + Eco(ns) +
                            ":" + Eco(NomeLocal(envelope)) + " found");

  pugi::xml_node body;
  int cabecalhos = 0, corpos = 0;
  for (auto f : envelope.children()) {
    if (f.type() != pugi::node_element) continue;
    if (NomeLocal(f) == "Header") ++cabecalhos;
    if (NomeLocal(f) == "Body" && ++corpos == 1) body = f;
  }
  if (!envelope.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; }) ||
      cabecalhos > 1 || corpos != 1)
    throw platform::Falha("Invalid SOAP request");

  auto resposta = body.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
  if (resposta && NomeLocal(resposta) == "Fault") FalhaDoServico(resposta);
  if (operacao.resultado == Tipo::Nenhum) return std::monostate{};
  if (!resposta) SemElementoDeRetorno("");

  auto retorno = ElementoDeRetorno(resposta);
  if (!retorno) SemElementoDeRetorno(TextoXml(resposta));
  if (auto href = retorno.attribute("href")) {
    retorno = Referenciado(body, href.value());
    if (!retorno) SemElementoDeRetorno(TextoXml(resposta));
  }
  std::string valor = TextoDoValor(retorno);
  if (operacao.resultado == Tipo::Inteiro) return LeInteiro(valor);
  return valor;  // the weight: untrimmed, UTF-8 as our programs' 8-bit text
}

}  // namespace service
