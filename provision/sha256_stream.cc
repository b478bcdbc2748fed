/*
 * Loads libcrypto on the first start() and resolves the EVP functions a SHA-256 digest needs into
 * a table that lives for the whole process; a failed load is kept and returned by every later
 * start(). Each Sha256Stream owns one EVP_MD_CTX, which the move operations hand over and the
 * destructor frees. Callers run start(), then update() any number of times, then finish().
 */
#include "provision/sha256_stream.h"

#include <openssl/evp.h>

#include <optional>
#include <string>
#include <utility>

#include "common/dynamic_library.h"

namespace zellport {
namespace {

// The functions of libcrypto that a digest needs, with their own prototypes.
struct CryptoFunctions {
  decltype(&::EVP_MD_CTX_new) ctxNew = nullptr;
  decltype(&::EVP_MD_CTX_free) ctxFree = nullptr;
  decltype(&::EVP_sha256) sha256 = nullptr;
  decltype(&::EVP_DigestInit_ex) init = nullptr;
  decltype(&::EVP_DigestUpdate) update = nullptr;
  decltype(&::EVP_DigestFinal_ex) final = nullptr;
};

struct Library {
  CryptoFunctions fn;
  std::optional<std::string> failure;
};

Library open() {
  Library lib;
  // Kept open for the rest of the process: libcrypto cannot be unloaded.
  void* h = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    lib.failure = dynamicLibraryFailure("libcrypto.so.3");
    return lib;
  }
  CryptoFunctions& f = lib.fn;
  // The && chain stops at the first missing symbol and leaves the later pointers null; the
  // recorded failure then makes start() refuse, so those pointers are never called.
  bool ok = resolveSymbol(h, "EVP_MD_CTX_new", f.ctxNew) &&
            resolveSymbol(h, "EVP_MD_CTX_free", f.ctxFree) &&
            resolveSymbol(h, "EVP_sha256", f.sha256) &&
            resolveSymbol(h, "EVP_DigestInit_ex", f.init) &&
            resolveSymbol(h, "EVP_DigestUpdate", f.update) &&
            resolveSymbol(h, "EVP_DigestFinal_ex", f.final);
  if (!ok) lib.failure = dynamicLibraryFailure("libcrypto.so.3");
  return lib;
}

const Library& library() {
  // A function-local static runs open() once, even across threads, and keeps the result, success
  // or failure, for the life of the process.
  static const Library lib = open();
  return lib;
}

// Only called on a stream that start() made, so libcrypto is loaded.
const CryptoFunctions& crypto() {
  return library().fn;
}

EVP_MD_CTX* context(void* ctx) {
  return static_cast<EVP_MD_CTX*>(ctx);
}

}  // namespace

Result<Sha256Stream> Sha256Stream::start() {
  const Library& lib = library();
  if (lib.failure) return Error("sha256: " + *lib.failure);
  // From here the stream owns the context, so the error return below frees it through the
  // destructor.
  Sha256Stream stream(lib.fn.ctxNew());
  if (stream.ctx_ == nullptr || lib.fn.init(context(stream.ctx_), lib.fn.sha256(), nullptr) != 1) {
    return Error("sha256: cannot start the digest");
  }
  return stream;
}

Sha256Stream::Sha256Stream(Sha256Stream&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)) {}

Sha256Stream& Sha256Stream::operator=(Sha256Stream&& other) noexcept {
  if (this != &other) {
    // The context being replaced is freed first; the source is left null so its destructor frees
    // nothing.
    if (ctx_ != nullptr) crypto().ctxFree(context(ctx_));
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

Sha256Stream::~Sha256Stream() {
  if (ctx_ != nullptr) crypto().ctxFree(context(ctx_));
}

Result<void> Sha256Stream::update(const void* data, size_t size) {
  if (crypto().update(context(ctx_), data, size) != 1) {
    return Error("sha256: cannot update the digest");
  }
  return ok();
}

Result<Sha256Digest> Sha256Stream::finish() {
  Sha256Digest digest{};
  unsigned int size = 0;
  // The call also fails when libcrypto reports a digest length other than the size Sha256Digest
  // holds.
  if (crypto().final(context(ctx_), digest.data(), &size) != 1 || size != digest.size()) {
    return Error("sha256: cannot finish the digest");
  }
  return digest;
}

}  // namespace zellport
