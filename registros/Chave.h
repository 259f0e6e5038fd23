// The store's key: 32 random bytes in a file of their own (mode 0600, apart
// from the data, never in the database nor in a log), and the digest it
// makes of a record's canonical bytes (HMAC-SHA256).
#pragma once

#include <openssl/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace registros {

class Chave {
 public:
  // The key in `arquivo`, made there (mode 0600) when there is none yet.
  static Chave abreOuCria(const std::filesystem::path& arquivo);
  // The key in `arquivo`; throws Falha when it is missing or readable by
  // others than its owner.
  static Chave abre(const std::filesystem::path& arquivo);

  // HMAC-SHA256 of `bytes`: 32 bytes.
  std::string digere(std::string_view bytes) const;
  // Whether `digest` is the digest of `bytes` (compared in constant time).
  bool confere(std::string_view bytes, std::string_view digest) const;

 private:
  explicit Chave(const std::string& segredo);
  // HMAC-SHA256 keyed once; each digest starts from a copy of it.
  std::shared_ptr<EVP_MAC_CTX> modelo_;
};

}  // namespace registros
