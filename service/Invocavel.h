// The base of every interface the SOAP client can call, and the counted
// reference through which callers hold one.
//
// Interfaces follow the COM rules: QueryInterface, AddRef and Release come
// first; a successful QueryInterface hands out one reference already counted
// for the caller; every reference is given back with Release. Interfaces are
// never deleted through a pointer to them: their lifetime belongs to whoever
// implements them (for the SOAP client, the proxy THTTPRIO).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/Erros.h"

namespace service {

// Interface identifier, in the usual {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} form.
struct TGUID {
  uint32_t D1;
  uint16_t D2;
  uint16_t D3;
  uint8_t D4[8];

  friend bool operator==(const TGUID&, const TGUID&) = default;
  std::string Texto() const;  // "{3985CFE4-68A7-...}"
};

// Results of QueryInterface.
inline constexpr int32_t S_OK = 0;
inline constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);

class IInterface {
 public:
  static constexpr TGUID IID = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

  // S_OK and one counted reference in *obj, or E_NOINTERFACE and *obj untouched.
  virtual int32_t QueryInterface(const TGUID& iid, void** obj) = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;

 protected:
  ~IInterface() = default;
};

// Adds nothing: it marks an interface that the SOAP client can call.
class IInvokable : public IInterface {
 protected:
  ~IInvokable() = default;
};

// A counted reference, as an interface variable: copying it counts one more
// reference (AddRef), resetting or destroying it gives one back (Release).
// Releasing never destroys a THTTPRIO: the proxy belongs to its owner.
template <class I>
class ReferenciaContada {
 public:
  ReferenciaContada() = default;
  ReferenciaContada(const ReferenciaContada& outra) : p_(outra.p_) {
    if (p_) p_->AddRef();
  }
  ReferenciaContada(ReferenciaContada&& outra) noexcept : p_(outra.p_) { outra.p_ = nullptr; }
  ReferenciaContada& operator=(ReferenciaContada outra) noexcept {
    std::swap(p_, outra.p_);
    return *this;
  }
  ~ReferenciaContada() { reset(); }

  // Takes over a reference that is already counted (what QueryInterface gave).
  void adota(I* jaContada) {
    reset();
    p_ = jaContada;
  }
  // Gives the reference back and leaves this one empty.
  void reset() {
    I* p = p_;
    p_ = nullptr;
    if (p) p->Release();
  }

  I* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // An empty reference fails with a message instead of crashing the program.
  I* operator->() const {
    if (!p_) throw platform::Falha("Interface not assigned");
    return p_;
  }

 private:
  I* p_ = nullptr;
};

}  // namespace service
