/*
 * Table tests for two text helpers: tituloAplicacao keeps the file name after the last slash, cuts
 * it at its first dot and lowers every letter but the first; textoDoRelatorio adds a period only
 * when the last character sorts above '.'.
 */
#include <gtest/gtest.h>

#include "platform/Titulo.h"

using platform::textoDoRelatorio;
using platform::tituloAplicacao;

TEST(TituloAplicacao, NomeDoArquivoAtePrimeiroPontoComMinusculas) {
  const std::pair<const char*, const char*> casos[] = {
      {"/opt/x/GravexMerak", "Gravexmerak"},
      {"GravexMerak.exe", "Gravexmerak"},
      {"/a.b/TesteGravexPorta", "Testegravexporta"},
      {"./TesteGravex.v2.bin", "Testegravex"},
      {"gravex", "gravex"},  // the first letter stays as it is
      {"GRAVEX", "Gravex"},
      {"", ""},
  };
  for (const auto& [caminho, titulo] : casos) EXPECT_EQ(tituloAplicacao(caminho), titulo) << caminho;
}

TEST(TextoDoRelatorio, PontoFinalSoDepoisDeCaractereAcimaDoPonto) {
  const std::pair<const char*, const char*> casos[] = {
      {"Invalid filename", "Invalid filename."},
      {"I/O error 32", "I/O error 32."},
      {"Pronto.", "Pronto."},
      {"Cuidado!", "Cuidado!"},
      {"termina em -", "termina em -"},  // "-" is below "."
      {"termina em /", "termina em /."},  // "/" is above "."
      {"não disponível", "não disponível."},
      {"Atenção", "Atenção."},  // multibyte last letter
      {"", ""},
  };
  // '/' is 0x2F, just above '.' at 0x2E, so it gets a period; '-' at 0x2D and '!' at 0x21 do not.
  for (const auto& [mensagem, texto] : casos) EXPECT_EQ(textoDoRelatorio(mensagem), texto) << mensagem;
}
