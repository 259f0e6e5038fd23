/*
 * Prints a monitor session as a scrolling log. bytes, quadro and aviso each build timestamped
 * lines through linha, and on a terminal they then redraw the reverse-video status line.
 * statusNaTela_ records whether that status line sits on the cursor's row, so linha, encerra and
 * the destructor erase it before writing. Down a pipe there is no status line, and each log line
 * is flushed at once.
 */
#include "cli/VistaDoMonitor.h"

#include <cstdio>
#include <ostream>

#include "platform/Visivel.h"
#include "platform/Traducao.h"

namespace cli {

namespace {

std::string emBytes(uint64_t n) { return platform::formata(platform::plural("%s byte", "%s bytes", n), n); }
std::string emQuadros(uint64_t n) { return platform::formata(platform::plural("%s frame", "%s frames", n), n); }

}  // namespace

std::string tempoDoMonitor(VistaDoMonitor::Duracao quando) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(quando).count();
  char texto[32];
  // 12345 ms gives "      12.345": whole seconds padded to eight columns, then three digits of
  // milliseconds.
  std::snprintf(texto, sizeof texto, "%8lld.%03lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  return texto;
}

VistaDoMonitor::VistaDoMonitor(std::ostream& saida, bool terminal, std::string titulo)
    : saida_(saida), terminal_(terminal), titulo_(std::move(titulo)) {
  if (terminal_) status();
}

VistaDoMonitor::~VistaDoMonitor() {
  if (statusNaTela_) saida_ << "\r\x1b[K" << std::flush;
}

void VistaDoMonitor::bytes(Duracao quando, std::string_view bytes) {
  totalBytes_ += bytes.size();
  static constexpr char kHex[] = "0123456789abcdef";
  // Each chunk of up to 16 bytes is one row; 20 bytes give a row of 16 and a row of 4.
  for (std::size_t inicio = 0; inicio < bytes.size(); inicio += kBytesPorLinha) {
    const auto parte = bytes.substr(inicio, kBytesPorLinha);
    std::string hex, texto;
    for (char c : parte) {
      const auto b = static_cast<uint8_t>(c);
      hex += kHex[b >> 4];
      hex += kHex[b & 15];
      hex += ' ';
      texto += (b >= 0x20 && b < 0x7F) ? c : '.';
    }
    // Pads a short last row's hex to 48 columns, so its text column lines up with the full rows.
    hex.resize(kBytesPorLinha * 3, ' ');
    linha(tempoDoMonitor(quando) + "  " + hex + " |" + texto + "|");
  }
  if (terminal_) status();
}

void VistaDoMonitor::quadro(Duracao quando, std::string_view leitura) {
  ++quadros_;
  linha(platform::formata(_("%s  == frame: %s"), tempoDoMonitor(quando), platform::visivel(leitura)));
  if (terminal_) status();
}

void VistaDoMonitor::aviso(Duracao quando, std::string_view texto) {
  linha(tempoDoMonitor(quando) + "  -- " + platform::visivel(texto));
  if (terminal_) status();
}

void VistaDoMonitor::linha(const std::string& texto) {
  if (statusNaTela_) saida_ << "\r\x1b[K";
  statusNaTela_ = false;
  saida_ << texto << '\n';
  // On a terminal the flush is left to status(), which follows each linha call there and flushes.
  if (!terminal_) saida_ << std::flush;
}

void VistaDoMonitor::status() {
  saida_ << "\r\x1b[K\x1b[7m "
         << platform::formata(_("%s  %s  %s  Ctrl-C stops"), platform::visivel(titulo_), emBytes(totalBytes_), emQuadros(quadros_))
         << " \x1b[0m" << std::flush;
  statusNaTela_ = true;
}

void VistaDoMonitor::encerra() {
  if (statusNaTela_) saida_ << "\r\x1b[K";
  statusNaTela_ = false;
  saida_ << platform::formata(_("stopped: %s, %s\n"), emBytes(totalBytes_), emQuadros(quadros_)) << std::flush;
}

}  // namespace cli
