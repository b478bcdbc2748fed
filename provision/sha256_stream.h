// A running SHA-256 digest on libcrypto, which is opened with dlopen when the first digest is
// started rather than at start-up: mapping and relocating libcrypto costs every launch a few
// milliseconds, and most launches compute no digest.
#pragma once

#include <cstddef>
#include <memory>

#include "common/result.h"
#include "provision/digest.h"

namespace zellport {

class Sha256Stream {
 public:
  // Starts a digest. Fails with "sha256: <why libcrypto.so.3 cannot be loaded>" or
  // "sha256: cannot start the digest".
  static Result<Sha256Stream> start();

  Sha256Stream(Sha256Stream&& other) noexcept;
  Sha256Stream& operator=(Sha256Stream&& other) noexcept;
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  ~Sha256Stream();

  // Adds `size` bytes; fails with "sha256: cannot update the digest".
  Result<void> update(const void* data, size_t size);
  // The digest of everything added; fails with "sha256: cannot finish the digest".
  Result<Sha256Digest> finish();

 private:
  explicit Sha256Stream(void* ctx) : ctx_(ctx) {}
  void* ctx_ = nullptr;  // an EVP_MD_CTX of libcrypto
};

}  // namespace zellport
