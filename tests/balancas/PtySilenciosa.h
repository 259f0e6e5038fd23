// A pseudo-terminal nobody answers on: a scale that is plugged in but silent.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace tests {

struct PtySilenciosa {
  PtySilenciosa() {
    char nome[256];
    termios t{};
    cfmakeraw(&t);
    EXPECT_EQ(openpty(&mestre, &escravo, nome, &t, nullptr), 0);
    caminho = nome;
  }
  ~PtySilenciosa() {
    close(mestre);
    close(escravo);
  }
  int mestre = -1, escravo = -1;
  std::string caminho;
};

}  // namespace tests
