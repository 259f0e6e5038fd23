#include "registros/Chave.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Traducao.h"
#include "registros/Falha.h"
#include "registros/Registro.h"

namespace registros {

namespace {

constexpr std::size_t kTamanho = 32;

std::string textoDoErro(int erro) { return std::strerror(erro); }

Falha falhaDe(const char* formato, const std::filesystem::path& arquivo, int erro) {
  return Falha(std::string(_(formato)) + ": " + arquivo.string() + " (" + textoDoErro(erro) + ")");
}

}  // namespace

Chave Chave::abreOuCria(const std::filesystem::path& arquivo) {
  unsigned char segredo[kTamanho];
  const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return abre(arquivo);
    throw falhaDe(N_("the records' key could not be made"), arquivo, errno);
  }
  if (RAND_bytes(segredo, kTamanho) != 1) {
    ::close(fd);
    ::unlink(arquivo.c_str());
    throw Falha(_("no random bytes for the records' key"));
  }
  const std::string texto = hex(std::string_view(reinterpret_cast<const char*>(segredo), kTamanho)) + "\n";
  OPENSSL_cleanse(segredo, kTamanho);
  const bool escrita = ::write(fd, texto.data(), texto.size()) == static_cast<ssize_t>(texto.size()) && ::fsync(fd) == 0;
  const int erro = errno;
  ::close(fd);
  if (!escrita) {
    ::unlink(arquivo.c_str());
    throw falhaDe(N_("the records' key could not be written"), arquivo, erro);
  }
  return abre(arquivo);
}

Chave Chave::abre(const std::filesystem::path& arquivo) {
  const int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw falhaDe(N_("the records' key could not be read"), arquivo, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || (info.st_mode & 077) != 0) {
    ::close(fd);
    throw Falha(platform::formata(_("the records' key %s may be read by others: it must be mode 0600"),
                                  arquivo.string()));
  }
  char buffer[2 * kTamanho + 2];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  std::string_view texto(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (texto.ends_with('\n')) texto.remove_suffix(1);
  auto segredo = deHex(texto);
  if (!segredo || segredo->size() != kTamanho)
    throw Falha(platform::formata(_("the records' key %s is not a key"), arquivo.string()));
  return Chave(std::move(*segredo));
}

std::string Chave::digere(std::string_view bytes) const {
  unsigned char saida[EVP_MAX_MD_SIZE];
  unsigned int tamanho = 0;
  HMAC(EVP_sha256(), segredo_.data(), static_cast<int>(segredo_.size()),
       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), saida, &tamanho);
  return std::string(reinterpret_cast<const char*>(saida), tamanho);
}

bool Chave::confere(std::string_view bytes, std::string_view digest) const {
  const std::string certo = digere(bytes);
  return digest.size() == certo.size() && CRYPTO_memcmp(certo.data(), digest.data(), certo.size()) == 0;
}

}  // namespace registros
