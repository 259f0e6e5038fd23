// The messages of a call, bytes in and bytes out, apart from any transport:
// the request that is posted and the reading of the answer that comes back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "service/Registro.h"

namespace service {

// The request of one call, RPC style with section-5 encoding, as UTF-8 bytes
// without white space at either end:
// <?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=...
//  xmlns:xsd=... xmlns:xsi=... xmlns:SOAP-ENC=...><SOAP-ENV:Body
//  SOAP-ENV:encodingStyle="..."><NS1:Op xmlns:NS1="ns"><Param
//  xsi:type="xsd:int">41</Param></NS1:Op></SOAP-ENV:Body></SOAP-ENV:Envelope>
std::string escreveRequisicao(const std::string& espacoDeNomes, const Operacao& operacao,
                              const std::vector<Valor>& argumentos);

// Reads the answer of one call. Returns the result (std::monostate for a
// procedure), or fails: ERemotableException for a Fault, platform::Falha
// with the reader's message for anything else.
//
// The body must be well-formed XML: one document element, no text beside it,
// the XML declaration only at the very start, every prefix declared, no
// attribute twice in an element; else
// the failure is "XML parse error: <what> at offset <n>". An empty body, or
// one with nothing but the declaration, is "Invalid SOAP Response". A body
// in another encoding than UTF-8 (windows-1252, ISO-8859-1, ...), named by
// its XML declaration or, when that names none, by the charset of
// `tipoDoConteudo` (the answer's Content-Type), is decoded first; every text returned is UTF-8. The reader neither fetches
// nor expands entities other than the five predefined ones and character
// references.
Valor leResposta(std::string_view corpo, const Operacao& operacao, std::string_view tipoDoConteudo = {});

}  // namespace service
