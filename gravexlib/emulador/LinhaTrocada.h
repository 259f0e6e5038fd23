// What a receiver set to another baud rate makes of a sender's bytes: the
// bits the sender puts on the wire, sampled by a UART at the receiver's rate.
// The emulator answers with these when the program's port is set to a baud
// rate that is not the scale's, as a real line would.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

namespace emulador {

// `bytes` sent as 8N1 at `baudEmissor`, as a UART reading 8N1 at
// `baudReceptor` receives them: more bytes (mostly 0x00 and 0xFF-ish) when
// the receiver is faster, fewer when slower, none equal to what was sent
// unless the rates agree.
std::string recebidoComOutraVelocidade(std::string_view bytes, int baudEmissor, int baudReceptor);

// The baud rate of a termios speed (B9600 → 9600); 0 for one not known.
int baudDaVelocidade(speed_t velocidade);

}  // namespace emulador
