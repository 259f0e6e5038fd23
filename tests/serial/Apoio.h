// What the serial tests stand on: the scale emulator as a real process on a
// real pseudo-terminal, our libGravex.so loaded as a program loads it, and a
// port mapping file in a temporary folder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace teste {

// gravex-scale-emulator running with the given options until destroyed.
class Emulador {
 public:
  explicit Emulador(std::vector<std::string> opcoes);
  ~Emulador();
  Emulador(const Emulador&) = delete;
  Emulador& operator=(const Emulador&) = delete;

  const std::string& caminho() const { return caminho_; }
  // Waits (generously) for the emulator's report line `linha` (--report).
  bool esperaRelato(const std::string& linha);
  // Stops the emulator now; its pseudo-terminal hangs up.
  void encerra();

 private:
  std::string linha();
  pid_t pid_ = -1;
  int saida_ = -1;
  std::string lido_;
  std::string caminho_;
};

// One instance of the library, from its own file so that two instances keep
// separate states (like two programs).
class Gravex {
 public:
  explicit Gravex(const std::filesystem::path& arquivo);
  ~Gravex();
  Gravex(const Gravex&) = delete;
  Gravex& operator=(const Gravex&) = delete;

  void modelo(int32_t m) const { alteraModelo_(m); }
  void modo(int32_t m) const { alteraModo_(m); }
  int32_t abre(const char* porta) const { return abre_(porta); }
  std::string le() const;
  void fecha() const { fecha_(); }
  std::string motivo() const { return motivo_(); }
  std::string avisos() const { return avisos_(); }
  // Unloads the library now, whatever it still holds.
  void descarrega();
  bool carregada() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
  std::filesystem::path arquivo_;
  void (*alteraModelo_)(int32_t) = nullptr;
  void (*alteraModo_)(int32_t) = nullptr;
  int32_t (*abre_)(const char*) = nullptr;
  const char* (*gravex_)() = nullptr;
  void (*fecha_)() = nullptr;
  const char* (*motivo_)() = nullptr;
  const char* (*avisos_)() = nullptr;
};

// A temporary folder, removed with everything in it.
class Pasta {
 public:
  Pasta();
  ~Pasta();
  const std::filesystem::path& caminho() const { return caminho_; }
  // Writes Gravex.conf with `texto` and points GRAVEX_CONF at it.
  std::filesystem::path mapeia(const std::string& texto) const;

 private:
  std::filesystem::path caminho_;
};

}  // namespace teste
