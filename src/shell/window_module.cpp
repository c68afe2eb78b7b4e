/*
 * Opens a shared library, finds its one entry function and checks the table it answers before
 * handing that out. Refusals after the open close the library again; success leaves it open, since
 * the table's function pointer is called into later.
 */
#include "shell/window_module.hpp"

#include <dlfcn.h>

#include <system_error>

#include <fmt/core.h>

namespace ostrel::shell {

std::expected<const WindowModuleTable*, std::string> load_window_module(const std::filesystem::path& path) {
  if (!path.is_absolute()) return std::unexpected(fmt::format("{}: not an absolute path", path.string()));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::unexpected(fmt::format("{}: no such file", path.string()));
  // RTLD_NOW: a symbol the executable lacks fails here, not mid-run.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::unexpected(std::string(::dlerror()));
  auto entry = reinterpret_cast<WindowModuleEntry>(::dlsym(handle, window_module_entry_name));
  if (!entry) {
    ::dlclose(handle);
    return std::unexpected(fmt::format("{}: no entry point {}", path.string(), window_module_entry_name));
  }
  const WindowModuleTable* table = entry();
  // The number is compared before create_front_end is read: with another number the fields behind
  // it may be laid out differently.
  if (!table || table->abi != window_module_abi || !table->create_front_end) {
    ::dlclose(handle);
    return std::unexpected(fmt::format("{}: built for another version of ostrel", path.string()));
  }
  return table;
}

}  // namespace ostrel::shell
