/*
 * Creates a unique temporary folder per test and removes it with its contents on destruction, and
 * gives helpers that write and read whole files. mapeia and mapaSimulado write port mapping files
 * into that folder; only mapeia also points this process's GRAVEX_CONF at its file.
 */
#include "tests/support/PastaTemporaria.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tests {

PastaTemporaria::PastaTemporaria() {
  std::string modelo = (std::filesystem::temp_directory_path() / "gravex-teste-XXXXXX").string();
  // mkdtemp fills in the XXXXXX inside the string's own buffer, so modelo holds the created name
  // afterwards.
  if (!mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp " + modelo);
  caminho_ = modelo;
}

PastaTemporaria::~PastaTemporaria() {
  // A test may have taken the owner's rights away to make a write fail.
  std::error_code erro;
  // Owner rights go back first so remove_all can enter and delete; errors land in erro because a
  // destructor must not throw.
  std::filesystem::permissions(caminho_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, erro);
  std::filesystem::remove_all(caminho_, erro);
}

std::filesystem::path PastaTemporaria::mapeia(const std::string& texto) const {
  const auto arquivo = caminho_ / "Gravex.conf";
  escreveArquivo(arquivo, texto);
  // Overwrite 1 replaces an earlier value, so the last call wins; children started afterwards
  // inherit it.
  setenv("GRAVEX_CONF", arquivo.c_str(), 1);
  return arquivo;
}

std::string leArquivo(const std::filesystem::path& arquivo) {
  std::ifstream entrada(arquivo, std::ios::binary);
  std::ostringstream texto;
  texto << entrada.rdbuf();
  return texto.str();
}

void escreveArquivo(const std::filesystem::path& arquivo, const std::string& texto) {
  // Truncation replaces any earlier content.
  std::ofstream saida(arquivo, std::ios::binary | std::ios::trunc);
  saida << texto;
}

std::filesystem::path mapaSimulado(const PastaTemporaria& pasta) {
  const auto arquivo = pasta / "portas.conf";
  std::string texto;
  // Gives eight lines, COM1=sim through COM8=sim.
  for (int i = 1; i <= 8; ++i) texto += "COM" + std::to_string(i) + "=sim\n";
  escreveArquivo(arquivo, texto);
  return arquivo;
}

}  // namespace tests
