// Loopback ports for the real servers the tests start (mosquitto, ser2net).
#pragma once

namespace tests {

// A free TCP port on 127.0.0.1 right now.
int portaLivre();
// True when something accepts a connection on 127.0.0.1:`porta`.
bool aceitaConexao(int porta);

}  // namespace tests
