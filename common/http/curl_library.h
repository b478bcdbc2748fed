// libcurl, loaded when the first request is made rather than at start-up.
//
// libcurl and what it pulls in (OpenSSL, nghttp2, ssh, LDAP, Kerberos: about 30 shared objects)
// cost a launch several milliseconds to map and relocate, although most launches make no
// request at all. So the launcher does not link libcurl: curl_library.cc defines the few curl_*
// functions the client calls and forwards each to libcurl.so.4, opened with dlopen on first use.
// The rest of the client calls the curl API as usual.
#pragma once

#include <optional>
#include <string>

namespace zellport {

// Opens libcurl.so.4 and resolves its functions, once per process (later calls return the
// first outcome). Returns nullopt when libcurl is ready, otherwise why it is not, e.g.
// "libcurl.so.4: cannot open shared object file: No such file or directory". While libcurl is
// not available the forwarded curl_* functions fail (null handles, CURLE_FAILED_INIT), so call
// this before using them.
std::optional<std::string> loadCurl();

}  // namespace zellport
