/*
 * Parses a SOAP 1.1 request with pugixml and writes the service's answers and faults as strings.
 * lePedido checks the envelope's shape and namespace and refuses header blocks marked
 * mustUnderstand. It then takes the first element of the Body as the operation, checks it against
 * the SOAPAction header and, for AlteraConfiguracao, reads its integer argument. Every check
 * throws FalhaSoap, which respostaFalha turns into a Fault document. The three answer builders
 * share respostaCom, which wraps a NS1:<operation>Response element in the envelope, and any text
 * put into them passes through escapaXml.
 */
#include "server/Soap.h"

#include <pugixml.hpp>

#include <charconv>

#include "platform/Texto8Bits.h"

namespace server {

// An enum value outside the four enumerators falls back to "Server", so a faultcode is never
// empty.
std::string_view nomeDo(TipoDeFalha tipo) {
  switch (tipo) {
    case TipoDeFalha::Client: return "Client";
    case TipoDeFalha::Server: return "Server";
    case TipoDeFalha::VersionMismatch: return "VersionMismatch";
    case TipoDeFalha::MustUnderstand: return "MustUnderstand";
  }
  return "Server";
}

namespace {

using service::AtributoNs;
using service::EspacoDeNomesDe;
using service::NomeLocal;

// These are the two true forms of xsd:boolean. "0", "false", an empty value and padded text such
// as " true" all count as false.
bool verdadeiro(std::string_view valor) { return valor == "1" || valor == "true"; }

// Trims space, tab, CR and LF from both ends: "  7\n" gives "7", and text that is only white space
// gives an empty view.
std::string_view aparaEspacosXml(std::string_view texto) {
  constexpr std::string_view kEspacos = " \t\r\n";
  const auto inicio = texto.find_first_not_of(kEspacos);
  if (inicio == std::string_view::npos) return {};
  return texto.substr(inicio, texto.find_last_not_of(kEspacos) - inicio + 1);
}

// An xsd:int in its lexical form: optional sign, decimal digits, surrounding
// white space collapsed away.
std::optional<int32_t> inteiroXsd(std::string_view texto) {
  // from_chars takes a leading '-' but not '+', so a '+' is stripped here. A '-' right after it is
  // then refused, or "+-5" would parse as -5. For example, " +42 " gives 42.
  texto = aparaEspacosXml(texto);
  if (!texto.empty() && texto.front() == '+') {
    texto.remove_prefix(1);
    if (!texto.empty() && texto.front() == '-') return std::nullopt;
  }
  int32_t valor = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  // Fails on empty text, on anything after the digits ("12a"), and on values outside int32_t
  // ("2147483648" gives result_out_of_range).
  if (texto.empty() || erro != std::errc() || fim != texto.data() + texto.size()) return std::nullopt;
  return valor;
}

// Matches exactly and case-sensitively against the three operation names. The namespace is checked
// by the caller.
std::optional<OperacaoSoap> operacaoChamada(std::string_view nome) {
  for (auto op : {OperacaoSoap::LeConfiguracao, OperacaoSoap::AlteraConfiguracao, OperacaoSoap::Gravex})
    if (nomeDa(op) == nome) return op;
  return std::nullopt;
}

// Skips text, comments and other non-element children. Returns a null node when the parent has no
// element.
pugi::xml_node primeiroElemento(pugi::xml_node pai) {
  for (auto n : pai.children())
    if (n.type() == pugi::node_element) return n;
  return {};
}

// Section-5 multi-reference: an element with href="#id" stands for the
// element of the Body whose id is that.
pugi::xml_node resolveReferencia(pugi::xml_node corpo, pugi::xml_node no) {
  // An element without href is its own value. Only same-document "#id" references are followed,
  // and a reference whose target is missing is a client fault.
  const std::string_view href = no.attribute("href").value();
  if (href.empty()) return no;
  if (href.front() != '#') throw falhaDoCliente("Referência não suportada: " + std::string(href));
  auto alvo = service::Referenciado(corpo, href);
  if (!alvo) throw falhaDoCliente("Referência sem destino: " + std::string(href));
  return alvo;
}

// The text of a simple-typed element; none when it holds elements.
std::optional<std::string> textoSimples(pugi::xml_node no) {
  // Joins the text and CDATA pieces and ignores comments. An empty element yields "", which
  // inteiroXsd then refuses.
  std::string texto;
  for (auto n : no.children()) {
    if (n.type() == pugi::node_element) return std::nullopt;
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) texto += n.value();
  }
  return texto;
}

int32_t leConfiguracao(pugi::xml_node corpo, pugi::xml_node operacao) {
  // Takes the first child whose local name is Configuracao, whatever its prefix, then follows any
  // href to the element holding the value.
  pugi::xml_node parametro;
  for (auto n : operacao.children())
    if (n.type() == pugi::node_element && NomeLocal(n.name()) == "Configuracao") {
      parametro = n;
      break;
    }
  if (!parametro) throw falhaDoCliente("Falta o parâmetro Configuracao de AlteraConfiguracao");
  parametro = resolveReferencia(corpo, parametro);
  // xsi:nil="true" is refused instead of being read as the default 0.
  if (verdadeiro(AtributoNs(parametro, service::kNsXsi, "nil").value()))
    throw falhaDoCliente("O parâmetro Configuracao não pode ser nulo");
  const auto texto = textoSimples(parametro);
  const auto valor = texto ? inteiroXsd(*texto) : std::nullopt;
  // The fault echoes the trimmed text, or "<elementos>" when the argument held child elements.
  if (!valor)
    throw falhaDoCliente("O parâmetro Configuracao não é um inteiro de 32 bits: '" +
                         (texto ? std::string(aparaEspacosXml(*texto)) : std::string("<elementos>")) + "'");
  return *valor;
}

void confereAcao(std::optional<std::string_view> acaoSoap, OperacaoSoap operacao) {
  if (!acaoSoap) return;
  std::string_view acao = *acaoSoap;
  // Strips one pair of surrounding quotes, as the header is sent. A value of just "" becomes empty
  // and is accepted below. A lone quote is left as it is and compared.
  if (acao.size() >= 2 && acao.front() == '"' && acao.back() == '"') acao = acao.substr(1, acao.size() - 2);
  // An empty action leaves the intent to the request's URI, as SOAP 1.1 allows.
  if (acao.empty()) return;
  // A non-empty action must equal the one built for the operation found in the Body, so the header
  // and the body cannot name different operations.
  if (acao != service::AcaoDe(nomeDa(operacao)))
    throw falhaDoCliente("SOAPAction '" + std::string(acao) + "' não corresponde à operação " +
                         std::string(nomeDa(operacao)));
}

void confereCabecalho(pugi::xml_node cabecalho) {
  for (auto bloco : cabecalho.children()) {
    if (bloco.type() != pugi::node_element) continue;
    // Only blocks addressed to this node are checked: those with no actor, or with the next-hop
    // actor.
    const std::string_view ator = AtributoNs(bloco, kNsEnvelope, "actor").value();
    if (!ator.empty() && ator != service::kAtorProximo) continue;
    // No header block is processed here. Any block for this node with mustUnderstand "1" or "true"
    // therefore fails the whole request.
    if (verdadeiro(AtributoNs(bloco, kNsEnvelope, "mustUnderstand").value()))
      throw FalhaSoap(TipoDeFalha::MustUnderstand,
                      "Cabeçalho obrigatório não entendido: " + std::string(NomeLocal(bloco.name())));
  }
}

std::string respostaCom(OperacaoSoap operacao, std::string_view retorno) {
  std::string xml;
  // Reserves the known parts plus 160 bytes for the fixed tags and the namespace URI.
  xml.reserve(service::AberturaEnvelope().size() + service::AberturaBodyCodificado().size() + retorno.size() + 160);
  xml += service::AberturaEnvelope();
  xml += service::AberturaBodyCodificado();
  // NS1 is declared on the response element itself. An empty retorno, as respostaVazia passes,
  // leaves that element empty.
  xml += "<NS1:";
  xml += nomeDa(operacao);
  xml += "Response xmlns:NS1=\"";
  xml += kNsBalanca;
  xml += "\">";
  xml += retorno;
  xml += "</NS1:";
  xml += nomeDa(operacao);
  xml += "Response>";
  xml += service::kFechamentoEnvelope;
  return xml;
}

}  // namespace

std::string_view nomeDa(OperacaoSoap operacao) {
  switch (operacao) {
    case OperacaoSoap::LeConfiguracao: return "LeConfiguracao";
    case OperacaoSoap::AlteraConfiguracao: return "AlteraConfiguracao";
    case OperacaoSoap::Gravex: return "Gravex";
  }
  // An out-of-range value yields an empty name.
  return {};
}

Pedido lePedido(std::string_view corpo, std::optional<std::string_view> acaoSoap) {
  pugi::xml_document documento;
  // encoding_auto lets pugixml choose the encoding from a byte-order mark or the XML declaration.
  // A parse error reports its byte offset.
  const auto lido = documento.load_buffer(corpo.data(), corpo.size(), pugi::parse_default,
                                          pugi::encoding_auto);
  if (!lido)
    throw falhaDoCliente(std::string("XML malformado no pedido: ") + lido.description() +
                         " (posição " + std::to_string(lido.offset) + ")");

  const auto envelope = documento.document_element();
  // The local name is checked before the namespace. A non-SOAP root is a Client fault, while an
  // Envelope in another namespace is a VersionMismatch fault.
  if (NomeLocal(envelope.name()) != "Envelope")
    throw falhaDoCliente("O pedido não é um envelope SOAP: elemento raiz " + std::string(envelope.name()));
  if (EspacoDeNomesDe(envelope) != kNsEnvelope)
    throw FalhaSoap(TipoDeFalha::VersionMismatch, "Envelope SOAP de versão não suportada: '" +
                                           std::string(EspacoDeNomesDe(envelope)) + "'");

  pugi::xml_node cabecalho, corpoSoap;
  // Enforces the envelope's order: at most one Header, and only before the Body, then exactly one
  // Body. Before the Body any other element fails. After it, foreign elements are tolerated but
  // another Body or Header is not. Example: Header, Header fails on the second one; Body, Header
  // fails on the Header.
  for (auto filho : envelope.children()) {
    if (filho.type() != pugi::node_element) continue;
    const bool doEnvelope = EspacoDeNomesDe(filho) == kNsEnvelope;
    const auto local = NomeLocal(filho.name());
    if (doEnvelope && local == "Header" && !cabecalho && !corpoSoap) {
      cabecalho = filho;
    } else if (doEnvelope && local == "Body" && !corpoSoap) {
      corpoSoap = filho;
    } else if (!corpoSoap || (doEnvelope && (local == "Body" || local == "Header"))) {
      throw falhaDoCliente("Envelope SOAP fora de ordem: " + std::string(filho.name()));
    }
  }
  if (!corpoSoap) throw falhaDoCliente("Envelope SOAP sem Body");
  // Headers are checked only once the order is known good, so an ordering error is reported ahead
  // of a mustUnderstand one.
  if (cabecalho) confereCabecalho(cabecalho);

  // Only the Body's first element is the call. Later siblings, such as multi-ref targets, are not
  // read as operations.
  const auto elementoOperacao = primeiroElemento(corpoSoap);
  if (!elementoOperacao) throw falhaDoCliente("Body SOAP sem operação");
  const auto operacao = operacaoChamada(NomeLocal(elementoOperacao.name()));
  // Both the local name and the namespace must match. The fault shows the element as
  // {namespace}local.
  if (!operacao || EspacoDeNomesDe(elementoOperacao) != kNsBalanca)
    throw falhaDoCliente("Operação desconhecida: {" + std::string(EspacoDeNomesDe(elementoOperacao)) + "}" +
                         std::string(NomeLocal(elementoOperacao.name())));
  confereAcao(acaoSoap, *operacao);

  // configuracao keeps its default 0 for every operation except AlteraConfiguracao.
  Pedido pedido{*operacao};
  if (*operacao == OperacaoSoap::AlteraConfiguracao)
    pedido.configuracao = leConfiguracao(corpoSoap, elementoOperacao);
  return pedido;
}

std::string respostaInteiro(OperacaoSoap operacao, int32_t valor) {
  return respostaCom(operacao, "<return xsi:type=\"xsd:int\">" + std::to_string(valor) + "</return>");
}

std::string respostaTexto(OperacaoSoap operacao, std::string_view texto) {
  // The text is escaped, so markup or control characters in it cannot break the answer.
  return respostaCom(operacao, "<return xsi:type=\"xsd:string\">" + escapaXml(texto) + "</return>");
}

std::string respostaVazia(OperacaoSoap operacao) { return respostaCom(operacao, {}); }

std::string respostaFalha(const FalhaSoap& falha) {
  std::string xml(service::AberturaEnvelope());
  xml += service::kAberturaBody;
  // The faultcode is the type's name after the SOAP-ENV prefix, e.g. SOAP-ENV:MustUnderstand. The
  // message is escaped like any answer text.
  xml += "<SOAP-ENV:Fault><faultcode>SOAP-ENV:";
  xml += falha.codigo();
  xml += "</faultcode><faultstring>";
  xml += escapaXml(falha.what());
  xml += "</faultstring></SOAP-ENV:Fault>";
  xml += service::kFechamentoEnvelope;
  return xml;
}

std::string escapaXml(std::string_view bruto) {
  std::string limpo;
  limpo.reserve(bruto.size());
  platform::percorreUtf8(bruto, [&](char32_t c) {
    // The first pass replaces what XML 1.0 cannot carry with U+FFFD: C0 controls other than tab,
    // LF and CR, plus U+FFFE and U+FFFF. It re-encodes the rest as UTF-8 before markup is escaped.
    const bool proibido = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
    platform::acrescentaUtf8(limpo, proibido ? U'\uFFFD' : c);
  });
  std::string saida;
  // The 16 spare bytes absorb a few entity expansions before the string must grow.
  saida.reserve(limpo.size() + 16);
  service::AcrescentaEscapado(saida, limpo);
  return saida;
}

}  // namespace server
