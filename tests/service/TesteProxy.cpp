/*
 * Checks the SOAP client proxy THTTPRIO against a scripted local server: how it keeps and uses its
 * URL, its client defaults, and the references it hands out. References obtained through
 * QueryInterface are counted on the proxy and read back through referenciasVivas. Every test that
 * asks the proxy for IBalanca registers that interface first. References are reset before their
 * proxy is destroyed, except in one test where a reference outlives its proxy on purpose so the
 * call fails with a message. A second interface, IEco, shows that a proxy stays bound to the first
 * interface it hands out.
 */
#include <gtest/gtest.h>

#include "tests/service/ClienteTeste.h"

using NS_IBalanca::IBalanca;
using service::ReferenciaContada;
using service::THTTPRIO;
using tests::MensagemDe;

TEST(Proxy, UrlGuardadaComoDadaECaminhoComConsultaPostado) {
  NS_IBalanca::registraIBalanca();
  tests::ServidorSoapTeste servidor;
  const std::string hospedeiro = "127.0.0.1:" + std::to_string(servidor.Porta());
  struct Caso {
    std::string url;
    const char* alvo;
  };
  // A URL with no path posts to "/", and the scheme is accepted whatever its case; the URL itself
  // still reads back exactly as given.
  for (const auto& c : {Caso{"http://" + hospedeiro + "/scripts/merak.exe/soap/IBalanca",
                             "/scripts/merak.exe/soap/IBalanca"},
                        Caso{"http://" + hospedeiro + "/soap?x=1", "/soap?x=1"},
                        Caso{"HTTP://" + hospedeiro, "/"}}) {
    SCOPED_TRACE(c.url);
    THTTPRIO rio;
    rio.defineUrl(c.url);
    EXPECT_EQ(rio.url(), c.url);
    ReferenciaContada<IBalanca> balanca;
    ASSERT_EQ(rio.QueryInterface(balanca), service::S_OK);
    balanca->LeConfiguracao();
    // LeConfiguracao makes one request, so the last request the server logged holds this call's
    // target, with the query kept.
    EXPECT_EQ(servidor.Requisicoes().back().alvo, c.alvo);
  }
  // An https URL is taken alike (the call itself is TrocaHttps's).
  THTTPRIO rio;
  rio.defineUrl("https://balanca.local/soap");
  EXPECT_EQ(rio.url(), "https://balanca.local/soap");
}

TEST(Proxy, EsquemaQueNaoEHttpERecusadoAoDefinirAUrl) {
  THTTPRIO rio;
  rio.defineUrl("http://127.0.0.1:1/antes");
  for (std::string url : {"ftp://balanca.local/soap", "", "balanca.local:8080/soap", "file:///etc/passwd"}) {
    SCOPED_TRACE(url);
    // Each refused URL raises a Falha whose message quotes it, the empty URL included.
    EXPECT_EQ(MensagemDe([&] { rio.defineUrl(url); }),
              "Invalid url '" + url + "' - only supports 'http' and 'https' schemes");
    EXPECT_EQ(rio.url(), "http://127.0.0.1:1/antes");  // the refused one is not kept
  }
}

TEST(Proxy, PadroesDoCliente) {
  THTTPRIO rio;
  EXPECT_EQ(rio.HTTPWebNode.Agent, "Borland SOAP 1.1");
  EXPECT_FALSE(rio.HTTPWebNode.UseUTF8InHeader);
  EXPECT_EQ(rio.limites().conexao, std::chrono::seconds(15));
  EXPECT_EQ(rio.limites().semDados, std::chrono::seconds(30));
  EXPECT_EQ(rio.limites().total, std::chrono::seconds(60));
  EXPECT_EQ(rio.limites().taxaMinima, 10);
  EXPECT_EQ(rio.limites().tempoTaxaMinima, std::chrono::seconds(30));
  EXPECT_EQ(rio.limites().corpoMaximo, 1u << 20);
}

TEST(Proxy, ReferenciasContadasNuncaDestroemOProxy) {
  NS_IBalanca::registraIBalanca();
  tests::ServidorSoapTeste servidor;
  servidor.DefineConfiguracao(41);
  THTTPRIO rio;
  rio.defineUrl(servidor.Url());

  ReferenciaContada<IBalanca> balanca;
  ASSERT_EQ(rio.QueryInterface(balanca), service::S_OK);
  EXPECT_EQ(rio.referenciasVivas(), 1);
  {
    ReferenciaContada<IBalanca> copia = balanca;
    EXPECT_EQ(rio.referenciasVivas(), 2);
    void* base = nullptr;
    // Asking the interface itself for the base interface also counts a reference on the proxy; the
    // Release below gives it back, so only the copy's reference remains until the block ends.
    ASSERT_EQ(copia->QueryInterface(service::IInterface::IID, &base), service::S_OK);
    EXPECT_EQ(rio.referenciasVivas(), 3);
    static_cast<service::IInterface*>(base)->Release();
  }
  EXPECT_EQ(rio.referenciasVivas(), 1);
  balanca.reset();
  EXPECT_EQ(rio.referenciasVivas(), 0);
  EXPECT_FALSE(balanca);
  // A reset reference is empty, and calling through it raises a Falha instead of reaching the
  // proxy.
  EXPECT_EQ(MensagemDe([&] { balanca->Gravex(); }), "Interface not assigned");

  // All references given back: the proxy lives on and serves again.
  ASSERT_EQ(rio.QueryInterface(balanca), service::S_OK);
  // The 41 comes from the scripted server, so this answer shows the proxy still reaches it after
  // its count fell to zero.
  EXPECT_EQ(balanca->LeConfiguracao(), 41);
  balanca.reset();
}

TEST(Proxy, ReferenciaQueSobreviveAoProxyFalhaSemTocarMemoriaLiberada) {
  NS_IBalanca::registraIBalanca();
  auto rio = std::make_unique<THTTPRIO>();
  rio->defineUrl("http://127.0.0.1:1/soap");
  ReferenciaContada<IBalanca> balanca;
  ASSERT_EQ(rio->QueryInterface(balanca), service::S_OK);
  ReferenciaContada<IBalanca> outra = balanca;
  rio.reset();  // wrong order on purpose
  EXPECT_EQ(MensagemDe([&] { balanca->Gravex(); }),
            "Interface used after its SOAP client proxy was destroyed");
  balanca.reset();
  outra.reset();  // the last one frees the call table (LeakSanitizer would tell)
}

namespace {

// A second callable interface, to see the proxy keep to its first one.
class IEco : public service::IInvokable {
 public:
  static constexpr service::TGUID IID = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 5, 5, 5, 5}};
  virtual std::string eco() = 0;

 protected:
  // Protected and non-virtual, so an IEco pointer cannot be deleted directly; its lifetime goes
  // through Release.
  ~IEco() = default;
};

class ChamadasEco final : public IEco, public service::TabelaDeChamadas {
 public:
  int32_t QueryInterface(const service::TGUID& iid, void** obj) override {
    // Interface counts a reference only when it returns an object, so a refused iid leaves both
    // the count and *obj untouched.
    void* p = Interface(iid);
    if (!p) return service::E_NOINTERFACE;
    *obj = p;
    return service::S_OK;
  }
  int32_t AddRef() override { return contaReferencia(); }
  int32_t Release() override { return devolveReferencia(); }
  // Index 0 is Eco, the only method in the type info registered below; std::get throws if the
  // call's result does not hold text.
  std::string eco() override { return std::get<std::string>(chama(0)); }
  void* Interface(const service::TGUID& iid) override {
    if (iid != IEco::IID && iid != service::IInterface::IID) return nullptr;
    contaReferencia();
    return static_cast<IEco*>(this);
  }
};

void RegistraEco() {
  static const service::InfoDeTipo info{"IEco", "IInvokable", IEco::IID, {{"Eco", {}, service::Tipo::Texto}},
                                     []() -> std::unique_ptr<service::TabelaDeChamadas> {
                                       return std::make_unique<ChamadasEco>();
                                     }};
  service::registroDeInvocaveis().registraInterface(info, "urn:Eco", "");
  service::registroDeInvocaveis().registraAcaoSoapPadrao(IEco::IID, "urn:Eco#%operationName%");
}

}  // namespace

TEST(Proxy, PrendeSeAPrimeiraInterfaceQueEntrega) {
  NS_IBalanca::registraIBalanca();
  RegistraEco();
  THTTPRIO rio;
  ReferenciaContada<IBalanca> balanca;
  ReferenciaContada<IEco> eco;
  ASSERT_EQ(rio.QueryInterface(balanca), service::S_OK);
  // Any non-null value will do here: it shows whether a refused QueryInterface writes to the
  // output pointer.
  void* antes = &eco;
  void* saida = antes;
  EXPECT_EQ(rio.QueryInterface(IEco::IID, &saida), service::E_NOINTERFACE);
  EXPECT_EQ(saida, antes);
  EXPECT_EQ(rio.QueryInterface(eco), service::E_NOINTERFACE);
  EXPECT_FALSE(eco);
  ReferenciaContada<IBalanca> segunda;
  EXPECT_EQ(rio.QueryInterface(segunda), service::S_OK);  // the same interface again: yes
  EXPECT_EQ(segunda.get(), balanca.get());
  // Both references to the same interface are counted on the one proxy.
  EXPECT_EQ(rio.referenciasVivas(), 2);

  THTTPRIO outro;  // a fresh proxy takes whichever registered interface comes first
  EXPECT_EQ(outro.QueryInterface(eco), service::S_OK);
  EXPECT_EQ(outro.QueryInterface(balanca), service::E_NOINTERFACE);
  // outro is declared last and is therefore destroyed first, so eco must be reset before it or it
  // would outlive its proxy.
  eco.reset();
  balanca.reset();
  segunda.reset();
}
