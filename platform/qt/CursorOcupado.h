// The scale library and the service are called on the window's own thread,
// so the window cannot answer while a call runs: the busy cursor says so.
#pragma once

#include <QGuiApplication>

namespace platform {

// The busy cursor from construction until `libera` or the end of the scope,
// also when the call fails.
class CursorOcupado {
 public:
  CursorOcupado() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~CursorOcupado() { libera(); }
  CursorOcupado(const CursorOcupado&) = delete;
  CursorOcupado& operator=(const CursorOcupado&) = delete;

  // The normal cursor back before the call's outcome is shown in a box.
  void libera() {
    if (!ativo_) return;
    ativo_ = false;
    QGuiApplication::restoreOverrideCursor();
  }

 private:
  bool ativo_ = true;
};

}  // namespace platform
