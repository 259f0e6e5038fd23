// The SOAP client proxy: turns the calls of a registered interface into
// SOAP 1.1 requests (RPC style, section-5 encoding) posted over HTTP.
//
// How a window uses it (the owner's rules):
//   - The window owns the proxy, e.g. std::unique_ptr<service::THTTPRIO> HTTPRIO1,
//     and holds at most one interface reference taken from it, e.g.
//     service::ReferenciaContada<NS_IBalanca::IBalanca> Balanca.
//   - Creating the proxy and setting its URL make no network contact; a URL
//     whose scheme is not http or https is refused by defineUrl.
//   - HTTPRIO1->QueryInterface(Balanca) == service::S_OK gives one counted
//     reference; any other result leaves Balanca as it was.
//   - Releasing a reference (Balanca.reset()) never destroys the proxy: only
//     its owner does. Release the reference BEFORE destroying the proxy;
//     referenciasVivas() == 0 tells that it was. (A reference that outlives its
//     proxy stays safe to release, but every call through it fails.)
//   - Each call is one blocking exchange: it returns the result or throws a
//     platform::Falha (ESOAPHTTPException, ERemotableException, or a reader
//     failure); the proxy stays bound and usable after any failure.
//   - One proxy serves one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "service/Invocavel.h"
#include "service/Registro.h"
#include "service/TransporteHttp.h"

namespace service {

class THTTPRIO final : private Chamador {
 public:
  THTTPRIO() = default;
  ~THTTPRIO();
  THTTPRIO(const THTTPRIO&) = delete;
  THTTPRIO& operator=(const THTTPRIO&) = delete;

  // The HTTP settings; the defaults are the ones every proxy must carry.
  THTTPReqResp HTTPWebNode;

  // Sets the endpoint and closes any connection held. Fails with
  // "Invalid url '%s' - only supports 'http' and 'https' schemes".
  void defineUrl(const std::string& url);
  const std::string& url() const { return url_; }

  // The interface iid, when registered: S_OK and one counted reference in
  // *obj. The proxy binds to the first interface it hands out and refuses
  // any other afterwards (E_NOINTERFACE, *obj untouched).
  int32_t QueryInterface(const TGUID& iid, void** obj);
  template <class I>
  int32_t QueryInterface(ReferenciaContada<I>& destino) {
    void* p = nullptr;
    const int32_t r = QueryInterface(I::IID, &p);
    if (r == S_OK) destino.adota(static_cast<I*>(p));
    return r;
  }

  // References to the bound interface still held by callers.
  int32_t referenciasVivas() const;
  // Connections opened by this proxy's calls so far.
  uint64_t conexoesAbertas() const { return transporte_.conexoesAbertas(); }

  // The waits and the answer size limit (see LimitesDeEspera); only tests
  // shorten them.
  void defineLimites(const LimitesDeEspera& limites) { limites_ = limites; }
  const LimitesDeEspera& limites() const { return limites_; }

 private:
  Valor invoca(const Operacao& operacao, const std::vector<Valor>& argumentos) override;

  std::string url_;
  LimitesDeEspera limites_;
  std::optional<EntradaRegistro> entrada_;  // the interface bound to
  std::unique_ptr<TabelaDeChamadas> tabela_;
  TransporteHttp transporte_;
};

}  // namespace service
