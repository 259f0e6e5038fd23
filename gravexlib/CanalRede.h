// A scale behind a TCP port: raw bytes (an Ethernet scale, a device server in
// raw mode) or telnet with RFC 2217, where the line settings travel as
// COM-PORT-OPTION commands to the device server's serial port.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gravexlib/Canal.h"
#include "gravexlib/EnderecoRede.h"
#include "gravexlib/Telnet.h"

namespace gravexlib {

class CanalRede : public Canal {
 public:
  // Connects before `prazo`; over RFC 2217 our side of the telnet options
  // goes out at once. Throws FalhaAbertura saying why (refused, no answer,
  // unknown host).
  static std::unique_ptr<CanalRede> conecta(const EnderecoRede& endereco, Prazo prazo);
  ~CanalRede() override;
  CanalRede(const CanalRede&) = delete;
  CanalRede& operator=(const CanalRede&) = delete;

  Espera aguardaBytes(Prazo prazo) override;
  bool recolhe(std::string& destino) override;
  bool inundado() const override { return inundado_; }
  Espera envia(std::string_view bytes, Prazo prazo) override;
  void descarta() override;
  // Raw TCP: nothing to set. RFC 2217: the settings go out as commands, not
  // waited for (device servers in front of a pty leave some unanswered).
  void ajustaLinha(const LinhaSerial& linha) override;
  std::string descricao() const override { return endereco_.texto(); }

  // The line the server said it set, once it has answered all four
  // settings (a server may leave them unanswered).
  std::optional<LinhaSerial> linhaDoServidor() const;

 private:
  CanalRede(EnderecoRede endereco, int fd);
  // Writes what is pending without waiting; false when the connection is gone.
  bool escoa();
  void trata(const telnet::Comando& comando);

  EnderecoRede endereco_;
  int fd_;
  // Bytes for the server not yet taken by the socket: our answers to its
  // telnet commands stop at kRespostasPendentes (a server that asks and
  // never reads gets no more), our own data at kPendenteMaximo.
  static constexpr std::size_t kRespostasPendentes = 4096;
  static constexpr std::size_t kPendenteMaximo = 64 * 1024;
  std::string pendente_;
  bool inundado_ = false;
  telnet::LeitorTelnet leitor_;
  telnet::Negociador negociador_;
  LinhaSerial doServidor_;
  unsigned respondidos_ = 0;  // a bit for each setting the server answered
};

}  // namespace gravexlib
