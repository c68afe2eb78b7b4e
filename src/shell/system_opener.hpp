#pragma once
// Opening files and folders with the desktop's default application: the
// program `xdg-open` (the setting OSTREL_OPENER_PROGRAM names another),
// started detached and never waited for. Whether it then succeeds is not checked,
// but without a display (and no opener of the setting's own) nothing is started:
// the call fails in words, as nothing could appear.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel::shell {

// Whether the desktop has a display the core can show things on: DISPLAY or WAYLAND_DISPLAY set.
bool desktop_display_present();

std::expected<void, std::string> open_with_system_opener(const std::filesystem::path& path);

// The file manager cannot be asked to select an item through the opener, so
// revealing opens the folder that holds it.
// Opens a web, mail or phone address ("http:", "https:", "mailto:", "tel:"
// followed by a letter or digit) with the system opener; any other address is
// refused, so a page can never start a local file or program this way.
std::expected<void, std::string> open_url_with_system_opener(std::string_view url);

std::expected<void, std::string> reveal_with_system_opener(const std::filesystem::path& path);

}  // namespace ostrel::shell
