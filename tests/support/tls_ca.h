// A certificate authority made by a test, and a server certificate it signed for 127.0.0.1
// and localhost, written as PEM files: point SSL_CERT_FILE at caFile and give certFile and
// keyFile to httplib::SSLServer.
#pragma once

#include <string>

namespace zellport::testing {

struct TestCertificates {
  std::string caFile;    // the CA's certificate
  std::string certFile;  // the server's certificate (127.0.0.1, ::1, localhost)
  std::string keyFile;   // the server's private key
};

// Makes a fresh CA and server certificate (P-256 keys, valid from a day ago for a day) and
// writes them into `dir` as ca.pem, server.pem and server-key.pem. Fails the current test and
// returns empty paths on error.
TestCertificates makeTestCertificates(const std::string& dir);

}  // namespace zellport::testing
