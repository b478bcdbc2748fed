#include "common/http/url.h"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <memory>

#include "common/http/ascii.h"
#include "common/http/curl_library.h"
#include "common/quote.h"

namespace zellport {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlString {
  char* text = nullptr;
  ~CurlString() { curl_free(text); }
};

// curl's texts start with a capital ("Bad hostname"); messages here are lower-case.
std::string urlReason(CURLUcode rc) {
  return lowerAscii(curl_url_strerror(rc));
}

bool getPart(CURLU* u, CURLUPart part, std::string& out, unsigned flags = 0) {
  CurlString s;
  if (curl_url_get(u, part, &s.text, flags) != CURLUE_OK || s.text == nullptr) return false;
  out = s.text;
  return true;
}

bool hasControlChar(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

Result<ParsedUrl> describe(CURLU* u) {
  ParsedUrl parsed;
  std::string port;
  if (!getPart(u, CURLUPART_URL, parsed.url) || !getPart(u, CURLUPART_SCHEME, parsed.scheme) ||
      !getPart(u, CURLUPART_HOST, parsed.host) || parsed.host.empty()) {
    return Error("missing host");
  }
  parsed.scheme = lowerAscii(parsed.scheme);
  // A scheme curl does not know has no default port; the client refuses it anyway.
  if (getPart(u, CURLUPART_PORT, port, CURLU_DEFAULT_PORT)) {
    std::from_chars(port.data(), port.data() + port.size(), parsed.port);
  }
  return parsed;
}

}  // namespace

Result<ParsedUrl> parseURL(std::string_view url) {
  auto fail = [&](const std::string& reason) {
    // A password in the URL stays out of messages.
    return Error("parse " + quote(redactPassword(url)) + ": " + reason);
  };
  // curl's parser would stop at a NUL, so test the whole text here.
  if (hasControlChar(url)) return fail("net/url: invalid control character in URL");
  if (url.find("://") == std::string_view::npos) return fail("missing protocol scheme");
  // The parser is libcurl's, which is opened only now.
  if (auto unavailable = loadCurl()) return fail(*unavailable);
  UrlHandle u(curl_url());
  if (!u) return fail("out of memory");
  // Only what curl accepts for a scheme it does not know is tested; the client refuses schemes
  // other than http and https itself.
  CURLUcode rc =
      curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return fail(urlReason(rc));
  auto parsed = describe(u.get());
  if (!parsed) return fail(parsed.error().message());
  return parsed;
}

Result<ParsedUrl> resolveLocation(const std::string& base, std::string_view location) {
  if (hasControlChar(location)) return Error("invalid control character in URL");
  UrlHandle u(curl_url());
  if (!u) return Error("out of memory");
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc == CURLUE_OK) {
    // Servers do send Locations with blanks; browsers encode them, and so do we.
    rc = curl_url_set(u.get(), CURLUPART_URL, std::string(location).c_str(),
                      CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_URLENCODE);
  }
  if (rc != CURLUE_OK) return Error(urlReason(rc));
  return describe(u.get());
}

std::string redactPassword(std::string_view url) {
  size_t start = url.find("://");
  if (start == std::string_view::npos) return std::string(url);
  start += 3;
  size_t end = url.find_first_of("/?#", start);
  std::string_view authority = url.substr(start, end == std::string_view::npos ? end : end - start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start + colon + 1));
  out += "***";
  out += url.substr(start + at);
  return out;
}

std::string refererForm(const std::string& url) {
  UrlHandle u(curl_url());
  if (!u ||
      curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return url;
  }
  curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_OPTIONS, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
  std::string out;
  return getPart(u.get(), CURLUPART_URL, out) ? out : url;
}

}  // namespace zellport
