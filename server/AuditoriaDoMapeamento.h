// The audit trail's record of the mapping file (Gravex.conf): every change
// of a port's line the service sees, one entry per port, "COM1: old line ->
// new line", by "file" (with the file's owner). The service reads the file
// again whenever it changes; this looks at what it reads once a second and
// compares it, port by port, with what it saw before.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gravexlib/Mapeamento.h"

namespace server {

class Pesagens;

// Each port's line as the file has it ("" for a port on its default).
using LinhasDoMapeamento = std::map<std::string, std::string>;
LinhasDoMapeamento linhasDo(const gravexlib::Mapeamento& mapa, const std::string& texto);
// The changed ports, "COM1: old -> new" each ("(none)" where there was no line).
std::vector<std::string> mudancas(const LinhasDoMapeamento& antes, const LinhasDoMapeamento& agora);

class AuditoriaDoMapeamento {
 public:
  AuditoriaDoMapeamento(Pesagens& pesagens, std::chrono::milliseconds intervalo = std::chrono::seconds(1));
  ~AuditoriaDoMapeamento();
  AuditoriaDoMapeamento(const AuditoriaDoMapeamento&) = delete;
  AuditoriaDoMapeamento& operator=(const AuditoriaDoMapeamento&) = delete;

 private:
  void confere();

  Pesagens& pesagens_;
  std::chrono::milliseconds intervalo_;
  std::shared_ptr<const gravexlib::Mapeamento> visto_;
  LinhasDoMapeamento linhas_;
  std::mutex mutex_;
  std::condition_variable vez_;
  bool parando_ = false;
  std::thread vigia_;
};

}  // namespace server
