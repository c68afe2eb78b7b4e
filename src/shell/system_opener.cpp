/*
 * Starts one outside program to open a file, a folder or an address. Paths are made absolute and
 * addresses must pass a check of scheme and first character; both then go to start_opener, which
 * picks the program and starts it detached. Revealing an item means opening the folder that holds
 * it. Errors come back as texts for the user.
 */
#include "shell/system_opener.hpp"

#include <cctype>
#include <system_error>

#include "infra/config/environment.hpp"
#include "infra/process/process.hpp"
#include "infra/process/child_environment.hpp"

namespace ostrel::shell {

using infra::child_process_environment;

namespace {

std::expected<void, std::string> start_opener(std::string argument) {
  infra::ProcessSpec spec;
  auto program = infra::environment_value("OSTREL_OPENER_PROGRAM");
  // An empty variable counts as unset. A program named here is started even without a display;
  // only xdg-open needs that check.
  const bool own_opener = program && !program->empty();
  if (!own_opener && !desktop_display_present()) {
    return std::unexpected(std::string(
        "Nothing can be opened on the core's desktop: the core runs without a display (neither DISPLAY nor "
        "WAYLAND_DISPLAY is set)"));
  }
  spec.program = own_opener ? *program : "xdg-open";
  spec.arguments = {std::move(argument)};
  spec.environment = child_process_environment();
  return infra::spawn_detached(spec);
}

bool is_openable_address(std::string_view url) {
  for (std::string_view prefix : {"https://", "http://", "mailto:", "tel:"}) {
    // Also guards the read of the character after the prefix further down.
    if (url.size() <= prefix.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < prefix.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(url[i])) == prefix[i];
    }
    unsigned char first = static_cast<unsigned char>(url[prefix.size()]);
    if (same && (std::isalnum(first) || first == '_')) return true;
  }
  return false;
}

}  // namespace

// One non-empty variable is enough; one set to an empty text counts as missing.
bool desktop_display_present() {
  auto has = [](const char* name) {
    auto value = infra::environment_value(name);
    return value && !value->empty();
  };
  return has("DISPLAY") || has("WAYLAND_DISPLAY");
}

std::expected<void, std::string> open_with_system_opener(const std::filesystem::path& path) {
  // Absolute, so a name starting with "-" can never read as an option.
  std::error_code ec;
  // ec is set only when absolute() fails, and then the path is used as it was given.
  std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
  return start_opener((ec ? path : absolute).native());
}

std::expected<void, std::string> open_url_with_system_opener(std::string_view url) {
  if (!is_openable_address(url)) {
    return std::unexpected(std::string("Only http, https, mailto and tel addresses can be opened"));
  }
  return start_opener(std::string(url));
}

std::expected<void, std::string> reveal_with_system_opener(const std::filesystem::path& path) {
  std::filesystem::path item = path;
  // "/a/b/" becomes "/a/b", so its folder is "/a"; without this step "/a/b" itself would be
  // opened. The root "/" has no relative part and stays as it is.
  if (item.filename().empty() && item.has_relative_path()) item = item.parent_path();  // "/a/b/" names b
  std::filesystem::path folder = item.parent_path();
  return open_with_system_opener(folder.empty() ? item : folder);
}

}  // namespace ostrel::shell
