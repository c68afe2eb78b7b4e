/*
 * Forwards picker and path requests to free functions, holding only the window's picker as shared
 * state.
 */
#include "shell/linux_desktop_shell.hpp"

#include "shell/file_picker_standin.hpp"
#include "shell/system_opener.hpp"

namespace ostrel::shell {

runtime::PickerAnswer LinuxDesktopShell::show_picker(const runtime::PickerDialog& dialog, std::stop_token stop) {
  NativePicker native;
  {
    // Copies the picker out so the lock is gone while the dialog runs; set_native_picker never
    // waits for it, and a replacement serves the next call.
    std::lock_guard lock(mutex_);
    native = native_picker_;
  }
  return show_file_picker(dialog, stop, native);
}

void LinuxDesktopShell::set_native_picker(NativePicker picker) {
  std::lock_guard lock(mutex_);
  native_picker_ = std::move(picker);
}

std::expected<void, std::string> LinuxDesktopShell::open_path(const std::filesystem::path& path) {
  return open_with_system_opener(path);
}

std::expected<void, std::string> LinuxDesktopShell::reveal_path(const std::filesystem::path& path) {
  return reveal_with_system_opener(path);
}

}  // namespace ostrel::shell
