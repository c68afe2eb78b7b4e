/*
 * Wraps the dynamic loader so that failures come back as error text instead of null pointers.
 */
#include "infra/dynamic_library.hpp"

#include <dlfcn.h>

namespace ostrel::infra {

std::expected<void*, std::string> open_library(const std::string& name) {
  // RTLD_LOCAL keeps these symbols from resolving references in libraries loaded later.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    return std::unexpected(reason ? std::string(reason) : name + ": cannot be loaded");
  }
  return handle;
}

std::expected<void*, std::string> library_symbol(void* library, const char* symbol) {
  ::dlerror();
  void* address = ::dlsym(library, symbol);
  // A symbol whose address is null also counts as missing.
  if (!address) return std::unexpected(std::string("missing symbol ") + symbol);
  return address;
}

}  // namespace ostrel::infra
