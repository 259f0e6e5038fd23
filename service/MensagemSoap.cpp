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
#include "platform/Texto.h"

namespace service {
namespace {

void acrescentaParametro(std::string& s, const Parametro& p, const Valor& v) {
  s += '<';
  s += p.nome;
  if (p.tipo == Tipo::Inteiro) {
    s += " xsi:type=\"xsd:int\">";
    s += std::to_string(std::get<int32_t>(v));
  } else {
    s += " xsi:type=\"xsd:string\">";
    acrescentaEscapado(s, std::get<std::string>(v));
  }
  s += "</";
  s += p.nome;
  s += '>';
}

// --- decoding ---------------------------------------------------------------

[[noreturn]] void erroDeXml(const std::string& oque, std::ptrdiff_t posicao) {
  throw platform::Falha("XML parse error: " + oque + " at offset " + std::to_string(posicao));
}

constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";

// The encoding named by the XML declaration at the very start of the body,
// when the body is in an ASCII-compatible encoding; empty when none is named.
std::string codificacaoDeclarada(std::string_view corpo) {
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
std::string charsetDoTipo(std::string_view tipo) {
  std::size_t i = 0;
  while ((i = tipo.find(';', i)) != std::string_view::npos) {
    std::string_view parametro = tipo.substr(++i);
    parametro = parametro.substr(0, parametro.find(';'));
    while (!parametro.empty() && (parametro.front() == ' ' || parametro.front() == '\t')) parametro.remove_prefix(1);
    const auto igual = parametro.find('=');
    if (igual == std::string_view::npos) continue;
    std::string_view chave = parametro.substr(0, igual);
    while (!chave.empty() && (chave.back() == ' ' || chave.back() == '\t')) chave.remove_suffix(1);
    if (!platform::igualSemCaixa(chave, "charset")) continue;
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
std::optional<std::string> decodificaParaUtf8(std::string_view corpo, std::string_view tipoDoConteudo) {
  std::string nome = codificacaoDeclarada(corpo);
  const bool marcada = corpo.starts_with(kBomUtf8) || corpo.starts_with("\xFE\xFF") || corpo.starts_with("\xFF\xFE");
  if (nome.empty() && !marcada) nome = charsetDoTipo(tipoDoConteudo);
  if (nome.empty() || platform::igualSemCaixa(nome, "UTF-8") || platform::igualSemCaixa(nome, "UTF8")) return std::nullopt;
  iconv_t conversor = iconv_open("UTF-8", nome.c_str());
  if (conversor == reinterpret_cast<iconv_t>(-1))
    erroDeXml("unsupported encoding '" + eco(nome) + "'", 0);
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
    erroDeXml("byte not valid in the declared encoding '" + eco(nome) + "'", corpo.size() - faltam);
  }
  iconv_close(conversor);
  saida.resize(escritos);
  return saida;
}

// --- well-formedness that pugixml does not check ----------------------------

bool soBrancos(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Every prefix of an element or attribute name must be declared in scope
// (xml and xmlns are always bound), and no element repeats an attribute. One walk in document order, with the
// declarations in scope counted per prefix, so that deep or wide documents
// cost no more than their size.
void verificaNomes(pugi::xml_node raiz) {
  std::unordered_map<std::string_view, int> ativos;
  std::vector<std::pair<std::string_view, int>> declaradas;  // prefix, depth of its element
  std::vector<std::string_view> nomes;  // of one element's attributes
  auto confere = [&](pugi::xml_node no, std::string_view nome) {
    const auto prefixo = prefixoDe(nome);
    if (prefixo.empty() || prefixo == "xml" || prefixo == "xmlns") return;
    if (auto it = ativos.find(prefixo); it != ativos.end() && it->second > 0) return;
    erroDeXml("undeclared namespace prefix '" + eco(prefixo) + "'", no.offset_debug());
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
        if (prefixoDe(a.name()) == "xmlns") {
          declaradas.emplace_back(nomeLocal(a.name()), nivel);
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
        erroDeXml("attribute '" + eco(*dobro) + "' given twice", no.offset_debug());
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
pugi::xml_node documentoBemFormado(const pugi::xml_document& doc, bool comMarca) {
  pugi::xml_node raiz;
  bool primeiro = true;
  for (auto no : doc.children()) {
    switch (no.type()) {
      case pugi::node_element:
        if (raiz) erroDeXml("second document element", no.offset_debug());
        raiz = no;
        break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        if (!soBrancos(no.value())) erroDeXml("text outside the document element", no.offset_debug());
        break;
      case pugi::node_declaration:
        // offset_debug is that of the name, just after "<?" (and the byte-order mark).
        if (!primeiro || no.offset_debug() != (comMarca ? 5 : 2))
          erroDeXml("XML declaration not at the start of the document", no.offset_debug() - 2);
        break;
      default:
        break;
    }
    primeiro = false;
  }
  if (raiz) verificaNomes(raiz);
  return raiz;
}

// --- reading ---------------------------------------------------------------

std::string textoDoNo(pugi::xml_node no) {
  std::ostringstream s;
  no.print(s, "", pugi::format_raw);
  return s.str();
}

// The element's text when it holds only text, else the XML of its children.
std::string textoDoValor(pugi::xml_node no) {
  bool soTexto = true;
  for (auto f : no.children())
    if (f.type() != pugi::node_pcdata && f.type() != pugi::node_cdata) soTexto = false;
  std::string texto;
  for (auto f : no.children()) texto += soTexto ? std::string(f.value()) : textoDoNo(f);
  return texto;
}

std::string_view aparaBrancos(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

int32_t leInteiro(const std::string& texto) {
  std::string_view s = aparaBrancos(texto);
  std::string_view digitos = s;
  if (!digitos.empty() && digitos.front() == '+') digitos.remove_prefix(1);
  const auto valor = platform::inteiro(digitos, INT32_MIN, INT32_MAX);
  if (!valor || (digitos.size() != s.size() && digitos.front() == '-'))
    throw platform::Falha("'" + eco(s) + "' is not a valid integer value");
  return static_cast<int32_t>(*valor);
}

[[noreturn]] void falhaDoServico(pugi::xml_node fault) {
  std::string codigo, texto, ator, detalhe;
  for (auto f : fault.children()) {
    if (f.type() != pugi::node_element) continue;
    auto nome = nomeLocal(f);
    if (platform::igualSemCaixa(nome, "faultcode")) codigo = textoDoValor(f);
    else if (platform::igualSemCaixa(nome, "faultstring")) texto = textoDoValor(f);
    else if (platform::igualSemCaixa(nome, "faultactor")) ator = textoDoValor(f);
    else if (platform::igualSemCaixa(nome, "detail")) detalhe = textoDoNo(f);
  }
  throw ERemotableException(eco(texto), codigo, ator, detalhe);
}

[[noreturn]] void semElementoDeRetorno(const std::string& recebido) {
  throw platform::Falha("SOAP Response Packet: result element expected, received \"" + eco(recebido) +
                          "\"");
}

// The return element: the only child element whatever its name, else the
// first one named Result or Return in any letter case.
pugi::xml_node elementoDeRetorno(pugi::xml_node resposta) {
  pugi::xml_node unico, achado;
  int filhos = 0;
  for (auto f : resposta.children()) {
    if (f.type() != pugi::node_element) continue;
    ++filhos;
    unico = f;
    auto nome = nomeLocal(f);
    if (!achado && (platform::igualSemCaixa(nome, "Result") || platform::igualSemCaixa(nome, "Return"))) achado = f;
  }
  return filhos == 1 ? unico : achado;
}

}  // namespace

std::string escreveRequisicao(const std::string& espacoDeNomes, const Operacao& operacao,
                              const std::vector<Valor>& argumentos) {
  if (argumentos.size() != operacao.parametros.size())
    throw platform::Falha("Wrong number of arguments for " + operacao.nome);
  std::string s;
  s.reserve(400);
  s += aberturaEnvelope();
  s += aberturaBodyCodificado();
  s += "<NS1:";
  s += operacao.nome;
  s += " xmlns:NS1=\"";
  acrescentaEscapado(s, espacoDeNomes);
  s += '"';
  if (operacao.parametros.empty()) {
    s += "/>";
  } else {
    s += '>';
    for (std::size_t i = 0; i < argumentos.size(); ++i)
      acrescentaParametro(s, operacao.parametros[i], argumentos[i]);
    s += "</NS1:";
    s += operacao.nome;
    s += '>';
  }
  s += kFechamentoEnvelope;
  return s;
}

Valor leResposta(std::string_view corpo, const Operacao& operacao, std::string_view tipoDoConteudo) {
  const std::optional<std::string> decodificado = decodificaParaUtf8(corpo, tipoDoConteudo);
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
  if (!lido) erroDeXml(lido.description(), lido.offset);
  auto envelope = documentoBemFormado(doc, texto.starts_with(kBomUtf8));
  if (!envelope) throw platform::Falha("Invalid SOAP Response");
  const std::string_view ns = espacoDeNomesDe(envelope);
  if (nomeLocal(envelope) != "Envelope" || ns != kNsEnvelope)
    throw platform::Falha("DocumentElement " + std::string(kNsEnvelope) + ":Envelope expected, " + eco(ns) +
                            ":" + eco(nomeLocal(envelope)) + " found");

  pugi::xml_node body;
  int cabecalhos = 0, corpos = 0;
  for (auto f : envelope.children()) {
    if (f.type() != pugi::node_element) continue;
    if (nomeLocal(f) == "Header") ++cabecalhos;
    if (nomeLocal(f) == "Body" && ++corpos == 1) body = f;
  }
  if (!envelope.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; }) ||
      cabecalhos > 1 || corpos != 1)
    throw platform::Falha("Invalid SOAP request");

  auto resposta = body.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
  if (resposta && nomeLocal(resposta) == "Fault") falhaDoServico(resposta);
  if (operacao.resultado == Tipo::Nenhum) return std::monostate{};
  if (!resposta) semElementoDeRetorno("");

  auto retorno = elementoDeRetorno(resposta);
  if (!retorno) semElementoDeRetorno(textoDoNo(resposta));
  if (auto href = retorno.attribute("href")) {
    retorno = referenciado(body, href.value());
    if (!retorno) semElementoDeRetorno(textoDoNo(resposta));
  }
  std::string valor = textoDoValor(retorno);
  if (operacao.resultado == Tipo::Inteiro) return leInteiro(valor);
  return valor;  // the weight: untrimmed, UTF-8 as our programs' 8-bit text
}

}  // namespace service
