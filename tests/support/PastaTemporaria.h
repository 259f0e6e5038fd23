// A folder of its own for one test, and the small file chores tests do in it.
#pragma once

#include <filesystem>
#include <string>

namespace tests {

// A fresh folder (mkdtemp) under the system's temporary folder (TMPDIR is
// honoured), removed with everything in it at the end. Tests never share a
// fixed name, so parallel runs and leftovers of a crashed run cannot meet.
class PastaTemporaria {
 public:
  PastaTemporaria();
  ~PastaTemporaria();
  PastaTemporaria(const PastaTemporaria&) = delete;
  PastaTemporaria& operator=(const PastaTemporaria&) = delete;

  const std::filesystem::path& caminho() const { return caminho_; }
  std::filesystem::path operator/(const std::string& nome) const { return caminho_ / nome; }

  // Writes the port mapping Gravex.conf here with `texto` and points this
  // process's GRAVEX_CONF at it; the file's path.
  std::filesystem::path mapeia(const std::string& texto) const;

 private:
  std::filesystem::path caminho_;
};

std::string leArquivo(const std::filesystem::path& arquivo);
void escreveArquivo(const std::filesystem::path& arquivo, const std::string& texto);

// A port mapping file (portas.conf in `pasta`) that puts the simulated scale
// on COM1 to COM8, for a child process's GRAVEX_CONF.
std::filesystem::path mapaSimulado(const PastaTemporaria& pasta);

}  // namespace tests
