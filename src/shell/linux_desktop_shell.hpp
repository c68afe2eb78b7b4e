#pragma once
// The desktop services of the Linux desktop shell: pickers and the opener.
#include <mutex>

#include "runtime/desktop_shell.hpp"
#include "shell/file_picker_standin.hpp"

namespace ostrel::shell {

class LinuxDesktopShell final : public runtime::DesktopShell {
 public:
  runtime::PickerAnswer show_picker(const runtime::PickerDialog& dialog, std::stop_token stop) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  std::expected<void, std::string> reveal_path(const std::filesystem::path& path) override;

  // The desktop window's picker, used once the window runs.
  void set_native_picker(NativePicker picker);

 private:
  std::mutex mutex_;
  NativePicker native_picker_;
};

}  // namespace ostrel::shell
