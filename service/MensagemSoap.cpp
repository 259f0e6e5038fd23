#include "MensagemSoap.h"

#include <charconv>
#include <pugixml.hpp>
#include <sstream>

#include "ErrosSoap.h"

namespace soap {
namespace {

void AcrescentaEscapado(std::string& s, std::string_view texto) {
  for (char c : texto) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      default: s += c;
    }
  }
}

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

// --- reading ---------------------------------------------------------------

std::string_view NomeLocal(pugi::xml_node no) {
  std::string_view nome = no.name();
  auto dois = nome.find(':');
  return dois == std::string_view::npos ? nome : nome.substr(dois + 1);
}

// The namespace of an element: the nearest declaration of its prefix.
std::string EspacoDeNomesDe(pugi::xml_node no) {
  std::string_view nome = no.name();
  auto dois = nome.find(':');
  std::string atributo =
      dois == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(nome.substr(0, dois));
  for (auto n = no; n && n.type() == pugi::node_element; n = n.parent())
    if (auto a = n.attribute(atributo.c_str())) return a.value();
  return "";
}

bool IguaisSemCaixa(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto minuscula = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (minuscula(a[i]) != minuscula(b[i])) return false;
  }
  return true;
}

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
    throw plataforma::Falha("'" + std::string(s) + "' is not a valid integer value");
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
  throw ERemotableException(texto, codigo, ator, detalhe);
}

[[noreturn]] void SemElementoDeRetorno(const std::string& recebido) {
  throw plataforma::Falha("SOAP Response Packet: result element expected, received \"" + recebido +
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

// Section-5 multi-reference: href="#id" names the element of the Body that
// carries id="id".
pugi::xml_node Referenciado(pugi::xml_node body, std::string_view href) {
  if (href.empty() || href.front() != '#') return {};
  std::string id(href.substr(1));
  return body.find_node([&](pugi::xml_node n) {
    return n.type() == pugi::node_element && id == n.attribute("id").value();
  });
}

}  // namespace

std::string EscreveRequisicao(const std::string& espacoDeNomes, const Operacao& operacao,
                              const std::vector<Valor>& argumentos) {
  if (argumentos.size() != operacao.parametros.size())
    throw plataforma::Falha("Wrong number of arguments for " + operacao.nome);
  std::string s;
  s.reserve(400);
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  s += "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"";
  s += kNsEnvelope;
  s += "\" xmlns:xsd=\"";
  s += kNsXsd;
  s += "\" xmlns:xsi=\"";
  s += kNsXsi;
  s += "\" xmlns:SOAP-ENC=\"";
  s += kNsCodificacao;
  s += "\"><SOAP-ENV:Body SOAP-ENV:encodingStyle=\"";
  s += kNsCodificacao;
  s += "\"><NS1:";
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
  s += "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return s;
}

Valor LeResposta(std::string_view corpo, const Operacao& operacao) {
  pugi::xml_document doc;
  // No DTD processing: a DOCTYPE is skipped, entities it declares are neither
  // fetched nor expanded. White space alone in an element is kept, so a
  // weight of blanks arrives as blanks.
  auto lido = doc.load_buffer(corpo.data(), corpo.size(),
                              pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (lido.status == pugi::status_no_document_element) throw plataforma::Falha("Invalid SOAP Response");
  if (!lido)
    throw plataforma::Falha(std::string("XML parse error: ") + lido.description() + " at offset " +
                            std::to_string(lido.offset));
  auto envelope = doc.document_element();
  if (!envelope) throw plataforma::Falha("Invalid SOAP Response");
  const std::string ns = EspacoDeNomesDe(envelope);
  if (NomeLocal(envelope) != "Envelope" || ns != kNsEnvelope)
    throw plataforma::Falha(std::string("DocumentElement ") + kNsEnvelope + ":Envelope expected, " + ns +
                            ":" + std::string(NomeLocal(envelope)) + " found");

  pugi::xml_node body;
  int cabecalhos = 0, corpos = 0;
  for (auto f : envelope.children()) {
    if (f.type() != pugi::node_element) continue;
    if (NomeLocal(f) == "Header") ++cabecalhos;
    if (NomeLocal(f) == "Body" && ++corpos == 1) body = f;
  }
  if (!envelope.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; }) ||
      cabecalhos > 1 || corpos != 1)
    throw plataforma::Falha("Invalid SOAP request");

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
  std::string texto = TextoDoValor(retorno);
  if (operacao.resultado == Tipo::Inteiro) return LeInteiro(texto);
  return texto;  // the weight: untrimmed, UTF-8 as our programs' 8-bit text
}

}  // namespace soap
