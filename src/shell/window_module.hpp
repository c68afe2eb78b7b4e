#pragma once
// The desktop window as a loadable module. The window layer (GTK + WebKitGTK)
// is built as `ostrel_window.so` beside the executable and opened only when a
// window is wanted, so a headless run never maps the toolkit. The module
// exports one C function answering its function table; it resolves the core's
// symbols against the executable, so both share one copy of every global.
//
// Adding to the table: append a field at the end and raise
// `window_module_abi`; the loader refuses a module built against another one.
// A change to the window layer's calls changes the module's virtual tables,
// so it raises the number too.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "shell/desktop_front_end.hpp"

namespace ostrel::shell {

inline constexpr std::uint32_t window_module_abi = 4;

struct WindowModuleTable {
  std::uint32_t abi = window_module_abi;
  // A new front end, owned by the caller; null when GTK cannot start (no
  // display, or none that answers).
  DesktopFrontEnd* (*create_front_end)() = nullptr;
};

// The module's file name and its one exported function.
inline constexpr const char* window_module_file_name = "ostrel_window.so";
inline constexpr const char* window_module_entry_name = "ostrel_window_module";
using WindowModuleEntry = const WindowModuleTable* (*)();

// Opens the module at `path` (an absolute path: never a search path) and
// answers its table; the module stays loaded for the rest of the process.
// The error says what failed: a missing file, a library that cannot be
// loaded, a missing entry, or a table of another version.
std::expected<const WindowModuleTable*, std::string> load_window_module(const std::filesystem::path& path);

}  // namespace ostrel::shell
