/*
 * A background thread polls the parsed mapping every interval. When a new mapping object appears,
 * confere rereads the file's text, extracts each port's line and sends pesagens_ one "mapping"
 * audit entry per changed port. visto_ and linhas_ are filled before the thread starts and
 * afterwards touched only by it. The destructor stops that thread and joins it.
 */
#include "server/AuditoriaDoMapeamento.h"

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/Traducao.h"
#include "server/Pesagens.h"

namespace server {

namespace {

std::string textoDe(const std::string& arquivo) {
  std::ifstream f(arquivo, std::ios::binary);
  std::ostringstream texto;
  texto << f.rdbuf();
  return texto.str();
}

// Who changed it, as far as the file tells: its owner.
std::string quem(const std::string& arquivo) {
  struct stat e {};
  // An empty path or a failed stat still yields an author, just without the uid.
  if (arquivo.empty() || ::stat(arquivo.c_str(), &e) != 0) return "file";
  return "file (uid " + std::to_string(e.st_uid) + ")";
}

}  // namespace

LinhasDoMapeamento linhasDo(const gravexlib::Mapeamento& mapa, const std::string& texto) {
  std::vector<std::string> linhas;
  std::istringstream entrada(texto);
  for (std::string linha; std::getline(entrada, linha);) {
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    linhas.push_back(std::move(linha));
  }
  LinhasDoMapeamento porPorta;
  for (const auto& [porta, destino] : mapa.portas) {
    const auto n = static_cast<std::size_t>(destino.linhaDoArquivo);
    // linhaDoArquivo counts from 1, so 3 picks linhas[2]; 0 or a number past the end gives "".
    porPorta[porta] = n >= 1 && n <= linhas.size() ? linhas[n - 1] : "";
  }
  return porPorta;
}

std::vector<std::string> mudancas(const LinhasDoMapeamento& antes, const LinhasDoMapeamento& agora) {
  const auto texto = [](const LinhasDoMapeamento& m, const std::string& porta) {
    const auto it = m.find(porta);
    // A missing port and an empty line both read "(none)", so going from one to the other is not
    // reported as a change.
    return it == m.end() || it->second.empty() ? std::string(_("(none)")) : it->second;
  };
  std::set<std::string> portas;
  for (const auto& par : antes) portas.insert(par.first);
  for (const auto& par : agora) portas.insert(par.first);
  std::vector<std::string> lista;
  for (const auto& porta : portas) {
    const std::string velha = texto(antes, porta), nova = texto(agora, porta);
    if (velha != nova) lista.push_back(porta + ": " + velha + " -> " + nova);
  }
  return lista;
}

AuditoriaDoMapeamento::AuditoriaDoMapeamento(Pesagens& pesagens, std::chrono::milliseconds intervalo)
    : pesagens_(pesagens), intervalo_(intervalo) {
  // What the service starts with is the first thing seen, not a change.
  visto_ = gravexlib::mapeamentoAtual();
  linhas_ = linhasDo(*visto_, textoDe(visto_->arquivo));
  vigia_ = std::thread([this] {
    std::unique_lock trava(mutex_);
    // The predicate makes wait_for return false on a plain timeout, which runs confere, and true
    // once parando_ is set. confere runs unlocked so the destructor can take the mutex meanwhile.
    while (!vez_.wait_for(trava, intervalo_, [this] { return parando_; })) {
      trava.unlock();
      confere();
      trava.lock();
    }
  });
}

AuditoriaDoMapeamento::~AuditoriaDoMapeamento() {
  {
    std::lock_guard trava(mutex_);
    // Setting the flag under the mutex keeps the waiting thread from missing it between its check
    // and its wait.
    parando_ = true;
  }
  vez_.notify_all();
  vigia_.join();
}

void AuditoriaDoMapeamento::confere() {
  auto agora = gravexlib::mapeamentoAtual();
  // The same file unchanged gives the same parse: nothing to compare.
  if (agora == visto_) return;
  auto linhas = linhasDo(*agora, textoDe(agora->arquivo));
  for (const auto& mudanca : mudancas(linhas_, linhas)) pesagens_.audita("mapping", mudanca, quem(agora->arquivo));
  visto_ = std::move(agora);
  linhas_ = std::move(linhas);
}

}  // namespace server
