// Optional shared libraries opened on first use (dlopen), so that runs which never need them
// do not pay for loading them.
#pragma once

#include <dlfcn.h>

#include <string>

namespace zellport {

// The dynamic loader's last failure, or "<soname>: cannot be loaded" when it has none.
inline std::string dynamicLibraryFailure(const char* soname) {
  const char* text = dlerror();
  return text != nullptr ? text : std::string(soname) + ": cannot be loaded";
}

// Looks up the function `name` in `handle` into `out`; false when the library lacks it.
template <typename F>
bool resolveSymbol(void* handle, const char* name, F& out) {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) return false;
  out = reinterpret_cast<F>(symbol);
  return true;
}

}  // namespace zellport
