/*
 * Builds the bytes a telnet client sends over an RFC 2217 link and reads the server's stream back.
 * Outgoing data is escaped by doubling IAC, and line settings become COM-PORT-OPTION
 * subnegotiations. LeitorTelnet is a byte-at-a-time state machine whose state survives between
 * calls, so a command cut across two reads is still parsed. Negociador keeps per-option flags so
 * that each answer goes out only on a change of state.
 */
#include "gravexlib/Telnet.h"

namespace gravexlib::telnet {

namespace {

std::string comando(uint8_t verbo, uint8_t opcao) {
  return {static_cast<char>(kIAC), static_cast<char>(verbo), static_cast<char>(opcao)};
}

// ofertamos includes COM-PORT-OPTION but aceitamos does not, so the server's WILL COM-PORT-OPTION
// is refused with DONT.
bool ofertamos(uint8_t opcao) { return opcao == kBinario || opcao == kSemGoAhead || opcao == kPortaCom; }
bool aceitamos(uint8_t opcao) { return opcao == kBinario || opcao == kSemGoAhead; }

}  // namespace

std::string escapa(std::string_view dados) {
  std::string saida;
  saida.reserve(dados.size());
  for (char c : dados) {
    saida += c;
    // Doubling 0xFF keeps a data byte from being read as the start of a command: the value 0xFF
    // 0x00 goes out as 0xFF 0xFF 0x00.
    if (static_cast<uint8_t>(c) == kIAC) saida += c;
  }
  return saida;
}

std::string comandoPortaCom(uint8_t comando, std::string_view valor) {
  std::string saida{static_cast<char>(kIAC), static_cast<char>(kSB), static_cast<char>(kPortaCom),
                    static_cast<char>(comando)};
  // Only the value is escaped; the closing IAC SE must stay single to be seen as the end.
  saida += escapa(valor);
  saida += static_cast<char>(kIAC);
  saida += static_cast<char>(kSE);
  return saida;
}

std::string comandosDaLinha(const LinhaSerial& linha) {
  const auto baud = static_cast<uint32_t>(linha.baud);
  // Baud goes as four bytes, most significant first: 9600 (0x00002580) is sent as 00 00 25 80.
  const char valorBaud[4] = {static_cast<char>(baud >> 24), static_cast<char>(baud >> 16),
                             static_cast<char>(baud >> 8), static_cast<char>(baud)};
  // Parity: 1 none, 2 odd, 3 even; stop bits: 1 one, 2 two; control: 1 none.
  const char paridade = linha.paridade == 'O' ? 2 : linha.paridade == 'E' ? 3 : 1;
  // The five subnegotiations are joined into one string. Any parity other than 'O' or 'E' goes out
  // as none, and any stop-bit count other than 2 goes out as one.
  return comandoPortaCom(kAjustaBaud, std::string_view(valorBaud, 4)) +
         comandoPortaCom(kAjustaBitsDeDados, std::string(1, static_cast<char>(linha.bitsDeDados))) +
         comandoPortaCom(kAjustaParidade, std::string(1, paridade)) +
         comandoPortaCom(kAjustaParada, std::string(1, static_cast<char>(linha.bitsDeParada == 2 ? 2 : 1))) +
         comandoPortaCom(kAjustaControle, std::string(1, '\x01'));
}

void LeitorTelnet::recebe(std::string_view bytes, std::string& dados, std::vector<Comando>& comandos) {
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    switch (estado_) {
      case Estado::Dados:
        // A lone IAC waits for the next byte, which may arrive in the next call; estado_ carries
        // that across.
        if (b == kIAC) estado_ = Estado::Iac;
        else dados += c;
        break;
      case Estado::Iac:
        // IAC IAC is an escaped 0xFF data byte.
        if (b == kIAC) {
          dados += c;
          estado_ = Estado::Dados;
        } else if (b == kDO || b == kDONT || b == kWILL || b == kWONT || b == kSB) {
          verbo_ = b;
          estado_ = Estado::Opcao;
        } else {
          estado_ = Estado::Dados;  // NOP, GA, AYT and the like: nothing to do
        }
        break;
      case Estado::Opcao:
        if (verbo_ == kSB) {
          // sub_ starts with the option byte, which SE later splits off as Comando::opcao.
          sub_.assign(1, c);
          subLonga_ = false;
          estado_ = Estado::Sub;
        } else {
          comandos.push_back({verbo_, b, {}});
          estado_ = Estado::Dados;
        }
        break;
      case Estado::Sub:
        // sub_ holds the option plus up to kSubMaxima bytes. Past that, bytes are dropped and
        // subLonga_ marks the whole subnegotiation for discarding when it ends.
        if (b == kIAC) estado_ = Estado::SubIac;
        else if (sub_.size() < kSubMaxima + 1) sub_ += c;
        else subLonga_ = true;
        break;
      case Estado::SubIac:
        if (b == kIAC) {
          // A doubled IAC inside a subnegotiation is a single 0xFF of its data.
          if (sub_.size() < kSubMaxima + 1) sub_ += c;
          else subLonga_ = true;
          estado_ = Estado::Sub;
        } else {
          // SE ends it; any other command inside a subnegotiation is a
          // broken one, ended here too.
          if (b == kSE && !subLonga_)
            comandos.push_back({kSB, static_cast<uint8_t>(sub_[0]), sub_.substr(1)});
          sub_.clear();
          estado_ = Estado::Dados;
        }
        break;
    }
  }
}

// nosso_ and deles_ are set before any answer arrives, so the server's matching DO or WILL replies
// get no answer back. The result is three WILLs then two DOs, 15 bytes.
std::string Negociador::abertura() {
  std::string saida;
  for (uint8_t opcao : {kBinario, kSemGoAhead, kPortaCom}) {
    nosso_[opcao] = true;
    saida += comando(kWILL, opcao);
  }
  for (uint8_t opcao : {kBinario, kSemGoAhead}) {
    deles_[opcao] = true;
    saida += comando(kDO, opcao);
  }
  return saida;
}

std::string Negociador::responde(const Comando& c) {
  const uint8_t o = c.opcao;
  switch (c.verbo) {
    case kDO:
      if (ofertamos(o)) {
        // Already WILL: repeating it would start a loop, so nothing is said.
        if (nosso_[o]) return "";
        nosso_[o] = true;
        return comando(kWILL, o);
      }
      // An option we do not offer gets WONT the first time only; a server that keeps sending DO
      // gets silence.
      if (recusamosNosso_[o]) return "";
      recusamosNosso_[o] = true;
      return comando(kWONT, o);
    case kDONT:
      // This is recorded even when we never said WILL, since it tells that the server will not set
      // the line.
      if (o == kPortaCom) portaComRecusada_ = true;
      if (!nosso_[o]) return "";
      nosso_[o] = false;
      return comando(kWONT, o);
    case kWILL:
      if (aceitamos(o)) {
        if (deles_[o]) return "";
        deles_[o] = true;
        return comando(kDO, o);
      }
      if (recusamosDeles_[o]) return "";
      recusamosDeles_[o] = true;
      return comando(kDONT, o);
    case kWONT:
      // A WONT for an option we never asked for, or already dropped, needs no answer.
      if (!deles_[o]) return "";
      deles_[o] = false;
      return comando(kDONT, o);
    default:
      return "";
  }
}

}  // namespace gravexlib::telnet
