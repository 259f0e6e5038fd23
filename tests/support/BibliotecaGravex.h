// Our libGravex.so loaded as a program loads it, its functions called by hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "scale/GravexExtensoes.h"

namespace tests {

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
  // GravexLeitura: 0 and an empty struct when there is no reading.
  int32_t leitura(GravexLeituraTipada& l) const {
    l = {};
    l.tamanho = sizeof l;
    return leitura_ ? leitura_(&l) : -1;
  }
  int32_t tara() const { return tara_ ? tara_() : -1; }
  int32_t zero() const { return zero_ ? zero_() : -1; }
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
  int32_t (*leitura_)(GravexLeituraTipada*) = nullptr;
  int32_t (*tara_)() = nullptr;
  int32_t (*zero_)() = nullptr;
};

// `vezes` readings of an open port, each timed in milliseconds into `ms`,
// while each gives `esperado`; false at the first that does not, its text in
// `lido` and its number ms.size() - 1.
bool cronometraLeituras(const Gravex& gravex, int vezes, const std::string& esperado, std::vector<double>& ms,
                        std::string& lido);

}  // namespace tests
