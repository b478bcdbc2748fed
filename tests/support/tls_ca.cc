/*
 * Generates a short-lived two-level certificate chain for TLS tests: a self-signed CA and a server
 * certificate it signs, each on a new P-256 key and valid from one day before now to one day
 * after. makeCert builds each certificate and adds extensions through addExtension.
 * makeTestCertificates writes the CA, the server certificate and the server key as PEM files in
 * `dir` through writePem. Keys and certificates are held in unique_ptrs with OpenSSL's free
 * functions, so every early return releases them. Any failure marks the test failed and returns
 * empty file names.
 */
#include "tests/support/tls_ca.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace zellport::testing {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// The issuer in the context lets "keyid" copy the issuer's subject key identifier. That is why the
// CA gets a "hash" identifier. X509_add_ext copies the extension, so ext is freed whether or not
// adding it worked.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for `key` named `commonName`, signed by `issuerKey` (itself when `issuer` is
// null).
Cert makeCert(EVP_PKEY* key, const char* commonName, long serial, X509* issuer,
              EVP_PKEY* issuerKey) {
  Cert cert(X509_new());
  if (!cert) return nullptr;
  // Version value 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // One day on each side of now keeps the certificate valid despite small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // Without an issuer the certificate signs itself, so its issuer name equals its subject name.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  bool ok =
      issuer == nullptr
          ? addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
                addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                addExtension(cert.get(), signer, NID_subject_key_identifier, "hash")
          : addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
                addExtension(cert.get(), signer, NID_subject_alt_name,
                             "IP:127.0.0.1,IP:::1,DNS:localhost") &&
                addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
                addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
  if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) return nullptr;
  return cert;
}

bool writePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  // Exactly one of cert and key is written. The key is written unencrypted so a server can load it
  // without a passphrase.
  bool ok = cert != nullptr
                ? PEM_write_X509(f, cert) == 1
                : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // The fclose result counts, because buffered data may only fail to write when the file is
  // closed.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

TestCertificates makeTestCertificates(const std::string& dir) {
  Key caKey(EVP_EC_gen("P-256"));
  Key serverKey(EVP_EC_gen("P-256"));
  if (!caKey || !serverKey) {
    ADD_FAILURE() << "cannot make test keys";
    return {};
  }
  Cert ca = makeCert(caKey.get(), "zellport test CA", 1, nullptr, caKey.get());
  // The server certificate is attempted only if the CA was made, and it is signed with the CA key.
  Cert server = ca ? makeCert(serverKey.get(), "127.0.0.1", 2, ca.get(), caKey.get()) : nullptr;
  TestCertificates files{dir + "/ca.pem", dir + "/server.pem", dir + "/server-key.pem"};
  if (!server || !writePem(files.caFile, ca.get(), nullptr) ||
      !writePem(files.certFile, server.get(), nullptr) ||
      !writePem(files.keyFile, nullptr, serverKey.get())) {
    ADD_FAILURE() << "cannot make test certificates in " << dir;
    return {};
  }
  return files;
}

}  // namespace zellport::testing
