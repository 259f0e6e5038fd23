// Edits of the port mapping file (Gravex.conf) that change one port's line
// and nothing else: comments, blank lines, other ports and line ends stay as
// they were, and the file is replaced as a whole or not at all.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gravexlib/Mapeamento.h"
#include "platform/Arquivos.h"

namespace portas {

// The right-hand side of a mapping line for `destino`: "sim", or
// "/dev/ttyUSB0 9600 8N1" with " timeout=MS" when it has one, then its
// protocol, then name= and place= when it has them (quoted when needed).
std::string textoDoDestino(const gravexlib::Destino& destino);

// Whether `palavra` is name=TEXT or place=TEXT.
bool palavraDeTexto(const std::string& palavra);

// The line "PORT=DEVICE [settings]" for `porta` and the words the user gave
// (DEVICE, then any of BAUD, 8N1, timeout=MS, protocol options, name=TEXT,
// place=TEXT, where TEXT is as typed, blanks and quotes included, and an
// empty one is left out), checked by the mapping's own parser; nullopt with
// the parser's complaint in `erro`.
std::optional<std::string> linhaDeMapeamento(const std::string& porta, const std::vector<std::string>& palavras,
                                             std::string& erro);

// `palavras` for `porta`'s line with the name and place `mapa` gives it
// now added where the words give none: a new device or new settings keep
// the scale's name (an empty name= takes it away).
std::vector<std::string> palavrasComNomes(const gravexlib::Mapeamento& mapa, const std::string& porta,
                                          std::vector<std::string> palavras);

// The line that gives `porta`, as `mapa` maps it now (its line or its
// default), the name and place of `palavras` (name=TEXT, place=TEXT; an
// empty TEXT takes it away; one not given stays), its device and settings
// as they are. What the command line and the workbench both write.
std::optional<std::string> linhaNomeada(const gravexlib::Mapeamento& mapa, const std::string& porta,
                                        const std::vector<std::string>& palavras, std::string& erro);

// `texto` with `porta` mapped by `linha`: its first line (the one in force)
// replaced in place, or the line added at the end. With no `linha`, every
// line of `porta` removed. Line ends follow the file's own (CRLF or LF).
// `mudou` tells whether anything changed.
std::string editaMapeamento(const std::string& texto, const std::string& porta,
                            const std::optional<std::string>& linha, bool& mudou);

// Replaces `arquivo` with `muda(its bytes)` (an absent file reads as empty;
// its folder is created); nothing is written when `muda` gives nullopt. Refuses a file without any write permission (also
// for root), one that is not a regular file, one over 1 MiB, and a link or
// file someone else could have redirected; a link we may follow is written
// through, so the link stays. "" when done, else why not; the file is then
// left as it was.
// `grava` puts the new bytes in place (an errno, 0 when done): the file
// system's own refusals, such as a read-only mount, come from there.
using GravaArquivo = std::function<int(const std::filesystem::path&, std::string_view, mode_t,
                                       std::optional<platform::Dono>)>;
std::string gravaMapeamento(const std::filesystem::path& arquivo,
                            const std::function<std::optional<std::string>(const std::string&)>& muda,
                            const GravaArquivo& grava = platform::gravaAoLado);

}  // namespace portas
