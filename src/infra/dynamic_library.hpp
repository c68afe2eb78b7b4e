#pragma once
// System libraries opened at run time on first use, so that start-up does not
// pay for loading them (and everything they depend on) before it is needed.
#include <expected>
#include <string>

namespace ostrel::infra {

// Opens `name` (an soname such as "libcurl.so.4", or an absolute path) with
// every symbol bound now, so a missing one fails here rather than mid-call.
// The library stays loaded for the life of the process.
std::expected<void*, std::string> open_library(const std::string& name);

// The address of `symbol` in the library or one it depends on; an error
// naming the symbol when it is absent.
std::expected<void*, std::string> library_symbol(void* library, const char* symbol);

}  // namespace ostrel::infra
