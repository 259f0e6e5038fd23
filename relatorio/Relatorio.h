// The installation report for the customer: one PDF page after another,
// drawn with Qt's own PDF writer from a verification run, with the SHA-256
// of the run's JSON on every page, so that a printed report can be matched
// to its file.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "verificacao/Ensaio.h"

class QGuiApplication;

namespace relatorio {

// The SHA-256 of `bytes`, 64 lowercase hexadecimal digits (sha256sum's).
std::string sha256(std::string_view bytes);

// The PDF could not be written (the folder, the disk).
class RelatorioFalhou : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Qt's painting needs a QGuiApplication: this makes one when the process has
// none, on the offscreen platform when there is no display, and lets it go
// at its end. Make one before escrevePdf in a program without windows.
class AmbienteGrafico {
 public:
  AmbienteGrafico();
  ~AmbienteGrafico();
  AmbienteGrafico(const AmbienteGrafico&) = delete;
  AmbienteGrafico& operator=(const AmbienteGrafico&) = delete;

 private:
  std::unique_ptr<QGuiApplication> aplicacao_;
};

// Writes the report of `ensaio` to `destino`, in the language of the
// program's messages. `json` is the run's JSON file as it stands beside the
// report: its SHA-256 goes on every page. Needs a QGuiApplication (see
// AmbienteGrafico). Throws RelatorioFalhou when the file cannot be written.
void escrevePdf(const verificacao::Ensaio& ensaio, std::string_view json, const std::filesystem::path& destino);

}  // namespace relatorio
