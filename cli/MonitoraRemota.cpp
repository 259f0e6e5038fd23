/*
 * Monitors, from a service, the frames of one port that the service holds. confere normalises
 * --port to upper-case COMn. executa builds the event-stream URL with the port and frames=1, and
 * monitoraRemota listens on it until a signal arrives. Each "frame" event is parsed as JSON, its
 * hex is decoded to bytes, and the result is shown through VistaDoMonitor like local wire bytes,
 * with the weight and state as the frame label. Notices about the path are deduplicated, and a
 * lasting refusal from the service becomes a platform::Falha.
 */
#include "cli/MonitoraRemota.h"
#include "cli/ObservaRemota.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ostream>

#include "cli/Interrupcao.h"
#include "cli/Opcoes.h"
#include "cli/VistaDoMonitor.h"
#include "platform/Erros.h"
#include "platform/Texto.h"
#include "platform/Traducao.h"
#include "service/FluxoDeEventos.h"
#include "service/TransporteHttp.h"

namespace cli {

namespace {

// "0230" as the bytes 0x02 0x30; nothing for text that is no even run of
// hex digits.
std::optional<std::string> dosHex(const std::string& hex) {
  // Odd-length text is refused. Empty text gives an empty byte string, not nullopt.
  if (hex.size() % 2 != 0) return std::nullopt;
  // Turns one hex digit into its value 0–15, or -1 for any other character.
  const auto valor = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int alto = valor(hex[i]), baixo = valor(hex[i + 1]);
    if (alto < 0 || baixo < 0) return std::nullopt;
    // The high digit goes in the upper four bits. For example, "0230" gives 0<<4|2 = 0x02, then
    // 3<<4|0 = 0x30.
    bytes += static_cast<char>(alto << 4 | baixo);
  }
  return bytes;
}


}  // namespace

void MonitorRemoto::acrescenta(CLI::App& app) {
  servico.acrescenta(app);
  opcao(app, "--port", porta, "COMn", _("with --url: a port the service reads (and so holds);\nits frames as the service reads them, one for each\nof its readings"), grupoRemoto());
}

void MonitorRemoto::confere(const std::string& comando, bool semLocal) {
  // The service options are checked first, and then what is specific to the monitor.
  servico.confere(comando, true);
  if (!semLocal)
    throw UsoErrado(comando, _("--url watches a port the service reads: give it with --port COMn, and leave out the "
                               "path, --baud, --format and --protocol"));
  if (!porta) throw UsoErrado(comando, _("--url needs --port COMn: the port of the service to watch"));
  std::string nome = *porta;
  // Upper-casing the name means "com2" is accepted and stored as "COM2".
  std::transform(nome.begin(), nome.end(), nome.begin(), [](unsigned char c) { return std::toupper(c); });
  // The name must be COM followed by a number from 1 to 255. For example, "COM7" passes, while
  // "COM", "COM0" and "COMX" are refused.
  if (nome.size() < 4 || nome.rfind("COM", 0) != 0 || !platform::inteiro(nome.substr(3), 1, 255))
    throw UsoErrado(comando, platform::formata(_("--port takes a port such as COM2, got '%s'"), *porta));
  porta = nome;
}

int MonitorRemoto::executa(const Saida& s) const {
  // The port string goes into the query as it is, and an empty string if --port was never given.
  return monitoraRemota(servico.endereco(), porta.value_or(""), s.saida, s.terminal);
}

int monitoraRemota(const std::string& endereco, const std::string& porta, std::ostream& saida, bool terminal) {
  // Asks the service for this port's events with frames included.
  const std::string url = service::urlDosEventos(endereco) + "?port=" + porta + "&frames=1";
  Interrupcao interrupcao;
  const auto inicio = std::chrono::steady_clock::now();
  VistaDoMonitor vista(saida, terminal, platform::formata(_("%s at %s"), porta, service::urlSemSenha(endereco)));
  // What was last said of the path, so that a port that stays lost is
  // said once, not at every reading.
  std::string dito;
  // Repeats of the same text are dropped, so a port that stays lost produces one notice rather
  // than one per reading.
  const auto avisa = [&](const std::string& texto) {
    if (texto == dito) return;
    dito = texto;
    vista.aviso(std::chrono::steady_clock::now() - inicio, texto);
  };
  // Always returns true, so the stream keeps running. Events that are not frames, and frames whose
  // JSON is not an object, are skipped.
  const auto aoEvento = [&](const service::EventoSse& evento) {
    if (evento.tipo != "frame") return true;  // the readings, the heartbeat
    const auto quando = std::chrono::steady_clock::now() - inicio;
    // Parsed without exceptions, so malformed data is discarded instead of ending the watch.
    const auto j = nlohmann::json::parse(evento.dados, nullptr, false);
    if (!j.is_object()) return true;
    // A service without --scales streams the port its word names, whatever
    // was asked.
    if (const std::string outra = j.value("port", ""); outra != porta) {
      avisa(platform::formata(_("the service reads %s, not %s: without --scales only the port it is configured for"),
                              outra, porta));
      return true;
    }
    const auto bytes = dosHex(j.value("hex", ""));
    // A frame without bytes is reported with its reason, or with its state when it has no reason.
    if (!bytes || bytes->empty()) {
      avisa(platform::formata(_("no frame: %s"), j.value("reason", j.value("state", ""))));
      return true;
    }
    // The first frame after a notice reports the port as back. Clearing dito afterwards lets the
    // next loss be reported again.
    if (!dito.empty()) avisa(platform::formata(_("back: %s"), porta));
    dito.clear();
    vista.bytes(quando, *bytes);
    const std::string peso = j.value("weight", "");
    // The label is the weight, a space, and the state in brackets. For example, weight "1.250"
    // with state "S" gives "1.250 [S]". With no weight, the label is just "[S]".
    vista.quadro(quando, peso + (peso.empty() ? "" : " ") + "[" + j.value("state", "") + "]");
    return true;
  };
  // A failure only produces a notice and returns true, so listening goes on.
  const auto aoFalhar = [&](const std::string& motivo) {
    avisa(motivo);
    return true;
  };
  try {
    // Passes the interruption's descriptor so that SIGINT or SIGTERM ends the listening.
    service::escutaEventos(url, interrupcao.fd(), aoEvento, aoFalhar);
  } catch (const service::RecusaDoFluxo& recusa) {
    // A refusal from the service becomes a lasting failure. motivoDaRecusa is given a message,
    // naming the port and the service's --scales, for the case where the service does not read
    // this port.
    throw platform::Falha(motivoDaRecusa(
        recusa, url,
        platform::formata(_("the service at %s does not read %s (404): its --scales names the ports it reads"),
                          service::urlSemSenha(url), porta)));
  }
  vista.encerra();
  return 0;
}

}  // namespace cli
