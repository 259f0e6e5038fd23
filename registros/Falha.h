// What the store says when it cannot do what was asked: one sentence,
// translated, naming the file; a weighing it throws for is not stored.
#pragma once

#include <stdexcept>
#include <string>

namespace registros {

class Falha : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace registros
