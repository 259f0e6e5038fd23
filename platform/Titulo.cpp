#include "platform/Titulo.h"

#include <cctype>

namespace platform {

std::string tituloAplicacao(std::string_view caminhoPrograma) {
  const auto barra = caminhoPrograma.find_last_of('/');
  std::string_view nome =
      barra == std::string_view::npos ? caminhoPrograma : caminhoPrograma.substr(barra + 1);
  nome = nome.substr(0, nome.find('.'));
  std::string titulo(nome);
  for (std::size_t i = 1; i < titulo.size(); ++i)
    titulo[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(titulo[i])));
  return titulo;
}

std::string textoDoRelatorio(std::string_view mensagem) {
  std::string texto(mensagem);
  // Compared as unsigned bytes: the first byte after an accented letter's
  // lead byte is above "." too, as the letter itself would be.
  if (!texto.empty() && static_cast<unsigned char>(texto.back()) > '.') texto += '.';
  return texto;
}

}  // namespace platform
