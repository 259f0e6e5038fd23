// Failures are exceptions that carry the text the user is shown.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Any failure with a message; what() is the text shown to the user.
class Falha : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The silent abort: a failure without a message, which nobody shows.
class EAbort : public Falha {
 public:
  EAbort() : Falha("") {}
};

// A failed file operation, with the system's error code behind it.
class EInOutError : public Falha {
 public:
  EInOutError(int codigo, const std::string& texto) : Falha(texto), codigo_(codigo) {}
  int codigo() const { return codigo_; }

 private:
  int codigo_;
};

}  // namespace platform
