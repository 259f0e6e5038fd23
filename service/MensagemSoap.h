// The messages of a call, bytes in and bytes out, apart from any transport:
// the request that is posted and the reading of the answer that comes back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Registro.h"

namespace soap {

inline constexpr const char* kNsEnvelope = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kNsCodificacao = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr const char* kNsXsd = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char* kNsXsi = "http://www.w3.org/2001/XMLSchema-instance";

// The request of one call, RPC style with section-5 encoding, as UTF-8 bytes
// without white space at either end:
// <?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=...
//  xmlns:xsd=... xmlns:xsi=... xmlns:SOAP-ENC=...><SOAP-ENV:Body
//  SOAP-ENV:encodingStyle="..."><NS1:Op xmlns:NS1="ns"><Param
//  xsi:type="xsd:int">41</Param></NS1:Op></SOAP-ENV:Body></SOAP-ENV:Envelope>
std::string EscreveRequisicao(const std::string& espacoDeNomes, const Operacao& operacao,
                              const std::vector<Valor>& argumentos);

// Reads the answer of one call. Returns the result (std::monostate for a
// procedure), or fails: ERemotableException for a Fault, plataforma::Falha
// with the reader's message for anything else. The XML reader neither
// fetches nor expands entities other than the five predefined ones and
// character references.
Valor LeResposta(std::string_view corpo, const Operacao& operacao);

}  // namespace soap
