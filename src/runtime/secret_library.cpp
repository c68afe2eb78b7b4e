/*
 * Opens libsecret at run time and fills a table of function pointers from it. The table is all or
 * nothing: one symbol that cannot be resolved turns the whole load into an error.
 */
#include "runtime/secret_library.hpp"

#include "infra/dynamic_library.hpp"

namespace ostrel::runtime {
namespace {

std::expected<SecretLibrary, std::string> load() {
  auto handle = infra::open_library("libsecret-1.so.0");
  if (!handle) return std::unexpected("the Secret Service library could not be loaded: " + handle.error());
  SecretLibrary library;
#define OSTREL_SECRET_RESOLVE(name)                                                                \
  if (auto address = infra::library_symbol(*handle, #name)) {                                      \
    library.name = reinterpret_cast<decltype(library.name)>(*address);                              \
  } else {                                                                                         \
    return std::unexpected("the Secret Service library could not be loaded: " + address.error()); \
  }
  OSTREL_SECRET_FUNCTIONS(OSTREL_SECRET_RESOLVE)
#undef OSTREL_SECRET_RESOLVE
  return library;
}

}  // namespace

const std::expected<SecretLibrary, std::string>& secret_library() {
  // Initialized once, even when threads arrive together. A failure is kept as well, so the load is
  // not tried again in this process.
  static const std::expected<SecretLibrary, std::string> library = load();
  return library;
}

}  // namespace ostrel::runtime
