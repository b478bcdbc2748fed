#include "common/http/curl_library.h"

#include <cstdarg>

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include "common/dynamic_library.h"

namespace zellport {
namespace {

// The functions of libcurl that the client uses, with their own prototypes.
struct CurlFunctions {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_strerror) url_strerror = nullptr;
  decltype(&::curl_free) free = nullptr;
};

struct Library {
  CurlFunctions fn;
  std::optional<std::string> failure;
};

Library open() {
  Library lib;
  // Kept open for the rest of the process: OpenSSL, which libcurl loads, cannot be unloaded.
  // RTLD_LAZY binds the functions of libcurl's thirty-odd dependencies when first called, as
  // for a linked library; binding all of them at once costs a request about a millisecond.
  // The functions used here are resolved below, so a missing one still fails at once.
  void* h = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_LOCAL);
  if (h == nullptr) {
    lib.failure = dynamicLibraryFailure("libcurl.so.4");
    return lib;
  }
  CurlFunctions& f = lib.fn;
  bool ok =
      resolveSymbol(h, "curl_global_init", f.global_init) &&
      resolveSymbol(h, "curl_easy_init", f.easy_init) &&
      resolveSymbol(h, "curl_easy_setopt", f.easy_setopt) &&
      resolveSymbol(h, "curl_easy_perform", f.easy_perform) &&
      resolveSymbol(h, "curl_easy_getinfo", f.easy_getinfo) &&
      resolveSymbol(h, "curl_easy_cleanup", f.easy_cleanup) &&
      resolveSymbol(h, "curl_easy_strerror", f.easy_strerror) &&
      resolveSymbol(h, "curl_slist_append", f.slist_append) &&
      resolveSymbol(h, "curl_slist_free_all", f.slist_free_all) &&
      resolveSymbol(h, "curl_url", f.url) && resolveSymbol(h, "curl_url_cleanup", f.url_cleanup) &&
      resolveSymbol(h, "curl_url_set", f.url_set) && resolveSymbol(h, "curl_url_get", f.url_get) &&
      resolveSymbol(h, "curl_url_strerror", f.url_strerror) &&
      resolveSymbol(h, "curl_free", f.free);
  if (!ok) {
    lib.failure = dynamicLibraryFailure("libcurl.so.4");
    lib.fn = CurlFunctions{};
  }
  return lib;
}

const Library& library() {
  static const Library lib = open();
  return lib;
}

// The loaded functions, or nullptr while libcurl is not available.
const CurlFunctions* curl() {
  const Library& lib = library();
  return lib.failure ? nullptr : &lib.fn;
}

constexpr const char* kUnavailable = "libcurl is not available";

}  // namespace

std::optional<std::string> loadCurl() {
  return library().failure;
}

}  // namespace zellport

// The forwarders. They carry libcurl's own names and prototypes (declared by <curl/curl.h>),
// so the client's calls reach them without a change; the executable does not export them.
using zellport::curl;

// libcurl's prototypes end their named parameters with an enum before "..."; its values fit an
// int, so the promotion that clang warns about changes nothing.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) {
  return curl() ? curl()->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  return curl() ? curl()->easy_init() : nullptr;
}

// The third argument's type follows from the option's number, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  if (!curl()) return CURLE_FAILED_INIT;
  auto set = curl()->easy_setopt;
  va_list args;
  va_start(args, option);
  CURLcode rc;
  int kind = static_cast<int>(option);
  if (kind < CURLOPTTYPE_OBJECTPOINT) {
    rc = set(handle, option, va_arg(args, long));
  } else if (kind < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = set(handle, option, va_arg(args, void*));
  } else if (kind < CURLOPTTYPE_OFF_T) {
    rc = set(handle, option, va_arg(args, void (*)()));
  } else if (kind < CURLOPTTYPE_BLOB) {
    rc = set(handle, option, va_arg(args, curl_off_t));
  } else {
    rc = set(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

CURLcode curl_easy_perform(CURL* handle) {
  return curl() ? curl()->easy_perform(handle) : CURLE_FAILED_INIT;
}

// Every kind of information is returned through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  if (!curl()) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  CURLcode rc = curl()->easy_getinfo(handle, info, va_arg(args, void*));
  va_end(args);
  return rc;
}

void curl_easy_cleanup(CURL* handle) {
  if (curl()) curl()->easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  return curl() ? curl()->easy_strerror(code) : zellport::kUnavailable;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return curl() ? curl()->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (curl()) curl()->slist_free_all(list);
}

CURLU* curl_url() {
  return curl() ? curl()->url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
  if (curl()) curl()->url_cleanup(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  return curl() ? curl()->url_set(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  return curl() ? curl()->url_get(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode code) {
  return curl() ? curl()->url_strerror(code) : zellport::kUnavailable;
}

void curl_free(void* p) {
  if (curl()) curl()->free(p);
}

}  // extern "C"
