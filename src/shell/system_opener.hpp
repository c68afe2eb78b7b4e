#pragma once
// Opening files and folders with the desktop's default application: the
// program `xdg-open` (the setting OSTREL_OPENER_PROGRAM names another),
// started detached and never waited for. Whether it then succeeds is not checked.
#include <expected>
#include <filesystem>
#include <string>

namespace ostrel::shell {

std::expected<void, std::string> open_with_system_opener(const std::filesystem::path& path);

// The file manager cannot be asked to select an item through the opener, so
// revealing opens the folder that holds it.
std::expected<void, std::string> reveal_with_system_opener(const std::filesystem::path& path);

}  // namespace ostrel::shell
