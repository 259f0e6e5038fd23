// Model and mode codes are the positions of the rows in the programs' lists.
// The tester and TesteGravex spell some rows differently; each keeps its own.
#pragma once

#include <array>
#include <string_view>

namespace scale {

inline constexpr int kModelos = 7;
inline constexpr int kModos = 2;
inline constexpr int kPortas = 8;

// Rows of GravexMerak's model list, by model code.
inline constexpr std::array<std::string_view, kModelos> kModelosTestador = {
    "MERAK 20 ou 21", "MERAK 8", "MERAK 24 ou TDK VOX", "LS VOX",
    "KS VOX L",       "KS VOX 1", "MERAK D",
};

// Rows of TesteGravex's model list, by model code.
inline constexpr std::array<std::string_view, kModelos> kModelosTesteGravex = {
    "MERAK 20 ou 21", "MERAK 8", "MERAK 24 Ou TDK VOX", "LS VOX",
    "KS VOX L0",      "KS VOX1", "MERAK D",
};

// Rows of GravexMerak's mode list, by mode code (two blanks after "tecla").
inline constexpr std::array<std::string_view, kModos> kModosTestador = {
    "Computador requisita", "Pressionar tecla  \" I \"",
};

// Rows of TesteGravex's mode list, by mode code.
inline constexpr std::array<std::string_view, kModos> kModosTesteGravex = {
    "Computador Requisita", "Pressionar tecla I",
};

// Rows of the tester's port list; position p names "COM<p+1>".
inline constexpr std::array<std::string_view, kPortas> kPortasTestador = {
    "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8",
};

// Rows of TesteGravex's port list.
inline constexpr std::array<std::string_view, 5> kPortasTesteGravex = {
    "COM1", "COM2", "COM3", "COM4", "COM5",
};

// Model codes whose weight text is a long line, shown in small type.
inline constexpr bool modeloDeTextoLongo(int modelo) { return modelo >= 3 && modelo <= 6; }

}  // namespace scale
