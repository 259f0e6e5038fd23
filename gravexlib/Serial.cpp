#include "gravexlib/Serial.h"

#include "gravexlib/portas/QuemSegura.h"
#include "platform/Texto.h"
#include "platform/Traducao.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace gravexlib {

namespace {

speed_t velocidade(int baud) {
  switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    default: return B9600;
  }
}

std::string motivoDoErro(int erro, const std::string& caminho) {
  switch (erro) {
    case ENOENT:
      return platform::formata(_("no such device: %s does not exist (is the adapter plugged in? see ls /dev/ttyUSB* /dev/ttyACM*)"), caminho);
    case ENXIO:
    case ENODEV:
    case EIO:
      return platform::formata(_("no such device: %s exists but no serial hardware answers there"), caminho);
    case EACCES:
    case EPERM:
      return platform::formata(_("permission denied on %s: add your user to the dialout group (sudo usermod -aG dialout $USER), then log out and in again"), caminho);
    case EBUSY:
    case EWOULDBLOCK:
      return platform::formata(_("device busy: %s is open in %s; close it there first"), caminho,
                               portas::quemSegura(caminho));
    default:
      return platform::formata(_("%s cannot be opened: %s"), caminho, std::strerror(erro));
  }
}

// Raw 8-bit input and output with the mapping's line settings; a read
// returns whatever has come (VMIN 1 with O_NONBLOCK: EAGAIN when nothing,
// 0 only at hang-up).
termios linhaCrua(termios t, const LinhaSerial& linha) {
  cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  switch (linha.bitsDeDados) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  if (linha.paridade != 'N') {
    t.c_cflag |= PARENB;
    if (linha.paridade == 'O') t.c_cflag |= PARODD;
    t.c_iflag |= INPCK;
  }
  if (linha.bitsDeParada == 2) t.c_cflag |= CSTOPB;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, velocidade(linha.baud));
  cfsetospeed(&t, velocidade(linha.baud));
  return t;
}

// The majors that are ttys on every Linux, for when /proc cannot be read:
// BSD ptys, the serial and console lines, pty slaves, ACM modems, USB
// serial adapters, low-density serial ports (ttyAMA and the like).
bool majorDeTerminalConhecido(unsigned maior) {
  return maior == 2 || maior == 3 || maior == 4 || maior == 5 || (maior >= 136 && maior <= 143) ||
         maior == 166 || maior == 188 || maior == 204;
}

}  // namespace

bool dispositivoDeTerminal(dev_t dispositivo) {
  const unsigned maior = major(dispositivo);
  const unsigned menor = minor(dispositivo);
  // Each line: driver, node, major, minors ("64" or "64-111"), kind. Drivers
  // with majors of their own (many USB serial ones) are found here too.
  std::ifstream drivers("/proc/tty/drivers");
  if (!drivers) return majorDeTerminalConhecido(maior);
  for (std::string linha; std::getline(drivers, linha);) {
    std::istringstream campos(linha);
    std::string nome, no, menores;
    unsigned maiorDoDriver = 0;
    if (!(campos >> nome >> no >> maiorDoDriver >> menores) || maiorDoDriver != maior) continue;
    const auto traco = menores.find('-');
    const auto primeiro = platform::inteiro(menores.substr(0, traco), 0, UINT32_MAX);
    const auto ultimo = traco == std::string::npos ? primeiro : platform::inteiro(menores.substr(traco + 1), 0, UINT32_MAX);
    if (primeiro && ultimo && menor >= *primeiro && menor <= *ultimo) return true;
  }
  return false;
}

void confereDispositivoSerial(const std::string& caminho, struct stat& dados) {
  if (stat(caminho.c_str(), &dados) != 0) throw FalhaAbertura(motivoDoErro(errno, caminho));
  if (!S_ISCHR(dados.st_mode))
    throw FalhaAbertura(platform::formata(_("%s is not a serial device: not a character device, left unopened"), caminho));
  if (!dispositivoDeTerminal(dados.st_rdev))
    throw FalhaAbertura(platform::formata(_("%s is not a serial device: a character device of another kind, left unopened"), caminho));
}

namespace {

// Closes a descriptor on every early way out of the opening.
struct Descritor {
  int fd;
  ~Descritor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::unique_ptr<DispositivoSerial> DispositivoSerial::abre(const std::string& caminho,
                                                           const LinhaSerial& linha) {
  // Opening a device is already an act (a watchdog arms itself): only a
  // terminal device is opened at all.
  struct stat antes {};
  confereDispositivoSerial(caminho, antes);
  Descritor d{open(caminho.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
  if (d.fd < 0) throw FalhaAbertura(motivoDoErro(errno, caminho));
  // A link switched between the look and the open is not used either.
  struct stat aberto {};
  if (fstat(d.fd, &aberto) != 0 || !S_ISCHR(aberto.st_mode) || aberto.st_rdev != antes.st_rdev)
    throw FalhaAbertura(platform::formata(_("%s changed while it was being opened"), caminho));
  if (!isatty(d.fd)) throw FalhaAbertura(platform::formata(_("%s is not a serial device"), caminho));
  // TIOCEXCL keeps other programs out but not root; the lock also covers
  // root among programs on this library, and an exclusive port that root
  // could still open counts as busy too.
  if (flock(d.fd, LOCK_EX | LOCK_NB) != 0) throw FalhaAbertura(motivoDoErro(errno, caminho));
  int exclusivo = 0;
  if (ioctl(d.fd, TIOCGEXCL, &exclusivo) == 0 && exclusivo)
    throw FalhaAbertura(motivoDoErro(EBUSY, caminho));
  termios original{};
  if (tcgetattr(d.fd, &original) != 0) throw FalhaAbertura(motivoDoErro(errno, caminho));
  const termios crua = linhaCrua(original, linha);
  if (tcsetattr(d.fd, TCSANOW, &crua) != 0) throw FalhaAbertura(motivoDoErro(errno, caminho));
  ioctl(d.fd, TIOCEXCL);
  // DTR and RTS up, as Linux leaves them at an opening unless a program set
  // the line to 0 baud before: some scales (and adapters powered from
  // them) say nothing until both are raised. A pty has no such lines.
  const int modem = TIOCM_DTR | TIOCM_RTS;
  ioctl(d.fd, TIOCMBIS, &modem);
  // Whatever came before the port was opened is not for us.
  tcflush(d.fd, TCIOFLUSH);
  std::unique_ptr<DispositivoSerial> dispositivo(new DispositivoSerial(d.fd, original));
  d.fd = -1;
  return dispositivo;
}

DispositivoSerial::~DispositivoSerial() {
  // On a device that is gone these fail, and closing is all that is left.
  tcsetattr(fd_, TCSANOW, &original_);
  ioctl(fd_, TIOCNXCL);
  close(fd_);
}

void DispositivoSerial::ajusta(const LinhaSerial& linha) {
  termios atual{};
  if (tcgetattr(fd_, &atual) != 0) throw FalhaAbertura(std::strerror(errno));
  const termios crua = linhaCrua(atual, linha);
  if (tcsetattr(fd_, TCSANOW, &crua) != 0) throw FalhaAbertura(std::strerror(errno));
}

std::unique_ptr<CanalSerial> CanalSerial::abre(const std::string& caminho, const LinhaSerial& linha) {
  return std::make_unique<CanalSerial>(DispositivoSerial::abre(caminho, linha), caminho);
}

Espera CanalSerial::aguarda(short eventos, Prazo prazo) {
  for (;;) {
    const auto falta = prazo - std::chrono::steady_clock::now();
    if (falta <= std::chrono::nanoseconds::zero()) return Espera::Prazo;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(falta).count();
    const timespec limite{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pollfd p{dispositivo_->fd(), eventos, 0};
    const int n = ppoll(&p, 1, &limite, nullptr);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Espera::Perdido;
    }
    if (n == 0) continue;  // the deadline is checked at the top
    // Data that came before a hang-up is still read; the read then reports it.
    if (p.revents & eventos) return Espera::Pronto;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return Espera::Perdido;
  }
}

bool CanalSerial::recolhe(std::string& destino) {
  char bytes[512];
  inundado_ = false;
  for (std::size_t tomados = 0;;) {
    if (tomados >= kRecolhaMaxima) {
      int esperando = 0;
      inundado_ = ioctl(dispositivo_->fd(), FIONREAD, &esperando) == 0 && esperando > 0;
      return true;
    }
    const ssize_t n = read(dispositivo_->fd(), bytes, std::min(sizeof bytes, kRecolhaMaxima - tomados));
    if (n > 0) {
      tomados += static_cast<std::size_t>(n);
      destino.append(bytes, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // 0 is a hang-up; EIO and the like, a device gone
  }
}

Espera CanalSerial::envia(std::string_view bytes, Prazo prazo) {
  while (!bytes.empty()) {
    const ssize_t n = write(dispositivo_->fd(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (const Espera e = aguarda(POLLOUT, prazo); e != Espera::Pronto) return e;
      continue;
    }
    return Espera::Perdido;
  }
  return Espera::Pronto;
}

void CanalSerial::descarta() {
  // What the kernel holds, and whatever a read would still bring now.
  tcflush(dispositivo_->fd(), TCIFLUSH);
  std::string resto;
  recolhe(resto);
}

void CanalSerial::ajustaLinha(const LinhaSerial& linha) { dispositivo_->ajusta(linha); }

}  // namespace gravexlib
