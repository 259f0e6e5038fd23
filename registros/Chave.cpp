/*
 * Loads or creates the store's key file and turns its secret into a keyed HMAC-SHA256 context.
 * abreOuCria makes the file exclusively and then reads it back through abre, so both paths end in
 * the same checks. abre refuses a file that others can read, or one that does not hold exactly 32
 * bytes written as hex. The constructor keys one EVP_MAC context; digere and confere each work on
 * a copy of it, so the keyed context itself is never changed.
 */
#include "registros/Chave.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>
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

// Bytes of secret; the file holds them as 64 lower-case hex digits and a newline.
constexpr std::size_t kTamanho = 32;

std::string textoDoErro(int erro) { return std::strerror(erro); }

// formato is translated here, so callers only mark it with N_; erro is passed in because errno may
// change before the message is built.
Falha falhaDe(const char* formato, const std::filesystem::path& arquivo, int erro) {
  return Falha(std::string(_(formato)) + ": " + arquivo.string() + " (" + textoDoErro(erro) + ")");
}

}  // namespace

Chave Chave::abreOuCria(const std::filesystem::path& arquivo) {
  unsigned char segredo[kTamanho];
  // O_EXCL makes creation fail when the file exists, so an existing key is never overwritten, even
  // by two processes starting at once.
  const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return abre(arquivo);
    throw falhaDe(N_("the records' key could not be made"), arquivo, errno);
  }
  // On failure the just-created empty file is removed, so the next start makes a fresh key instead
  // of failing on an empty one.
  if (RAND_bytes(segredo, kTamanho) != 1) {
    ::close(fd);
    ::unlink(arquivo.c_str());
    throw Falha(_("no random bytes for the records' key"));
  }
  const std::string texto = hex(std::string_view(reinterpret_cast<const char*>(segredo), kTamanho)) + "\n";
  // The raw secret is wiped from the stack as soon as its hex text exists.
  OPENSSL_cleanse(segredo, kTamanho);
  const bool escrita = ::write(fd, texto.data(), texto.size()) == static_cast<ssize_t>(texto.size()) && ::fsync(fd) == 0;
  // errno is read before close, which could change it.
  const int erro = errno;
  ::close(fd);
  // A short or unsynced key file is removed so it cannot be read back later as a key.
  if (!escrita) {
    ::unlink(arquivo.c_str());
    throw falhaDe(N_("the records' key could not be written"), arquivo, erro);
  }
  // Reading back what was just written puts the new key through the same mode and format checks as
  // an existing one.
  return abre(arquivo);
}

Chave Chave::abre(const std::filesystem::path& arquivo) {
  const int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw falhaDe(N_("the records' key could not be read"), arquivo, errno);
  struct stat info {};
  // Any group or other permission bit (mask 077) refuses the key; for example, mode 0640 is
  // refused.
  if (::fstat(fd, &info) != 0 || (info.st_mode & 077) != 0) {
    ::close(fd);
    throw Falha(platform::formata(_("the records' key %s may be read by others: it must be mode 0600"),
                                  arquivo.string()));
  }
  // 66 bytes: 64 digits, the newline, and one byte more, so a longer file reads past 65 bytes and
  // then fails the size check below.
  char buffer[2 * kTamanho + 2];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  // A read error (n < 0) gives empty text, which then fails as not a key.
  std::string_view texto(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (texto.ends_with('\n')) texto.remove_suffix(1);
  auto segredo = deHex(texto);
  if (!segredo || segredo->size() != kTamanho)
    throw Falha(platform::formata(_("the records' key %s is not a key"), arquivo.string()));
  Chave chave(*segredo);
  OPENSSL_cleanse(segredo->data(), segredo->size());
  return chave;
}

Chave::Chave(const std::string& segredo) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  EVP_MAC_free(mac);
  char digest[] = "SHA256";
  const OSSL_PARAM parametros[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                   OSSL_PARAM_construct_end()};
  // A missing HMAC algorithm and a failed keying both end here, and the context is freed before
  // the throw.
  if (!ctx || EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>(segredo.data()), segredo.size(), parametros) != 1) {
    EVP_MAC_CTX_free(ctx);
    throw Falha(_("HMAC-SHA256 is not available"));
  }
  // Copies of Chave share this one keyed context.
  modelo_.reset(ctx, EVP_MAC_CTX_free);
}

std::string Chave::digere(std::string_view bytes) const {
  // Each digest works on a duplicate, so the keyed context starts unchanged for every call.
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_dup(modelo_.get()), EVP_MAC_CTX_free);
  unsigned char saida[EVP_MAX_MD_SIZE];
  size_t tamanho = 0;
  if (!ctx || EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1 ||
      EVP_MAC_final(ctx.get(), saida, &tamanho, sizeof saida) != 1)
    throw Falha(_("HMAC-SHA256 failed"));
  return std::string(reinterpret_cast<const char*>(saida), tamanho);
}

bool Chave::confere(std::string_view bytes, std::string_view digest) const {
  const std::string certo = digere(bytes);
  // The length is checked first; CRYPTO_memcmp then takes the same time wherever the bytes differ.
  return digest.size() == certo.size() && CRYPTO_memcmp(certo.data(), digest.data(), certo.size()) == 0;
}

}  // namespace registros
