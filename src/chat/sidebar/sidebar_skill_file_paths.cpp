/*
 * Turns a path typed or clicked in the sidebar into a file that really lies inside one skill's
 * folder, and decides whether the desktop may open it. The text is judged first, without touching
 * the disk: normalisation, then the skill path policy. Only then is the file looked up, its links
 * resolved and the result compared with the resolved skill folder. Opening adds the skill lookup
 * and manifest check in front and the program test behind, so the first check that fails decides
 * the error text.
 */
#include "chat/sidebar/sidebar_skill_file_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fmt/format.h>
#include <system_error>
#include <vector>

#include "chat/sidebar/sidebar_skill_files.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/local_file_commands.hpp"
#include "skills/skill_path_policy.hpp"

namespace ostrel::chat {
namespace fs = std::filesystem;
namespace {

// Leading code of the errors for a badly formed path and for one that leaves the folder.
constexpr std::string_view forbidden = "SKILL_FILE_PATH_FORBIDDEN";

// Compares whole components, not text: `/skills/foo-old/a.md` begins with the characters of
// `/skills/foo` but is not inside it, because `foo-old` differs from `foo`. Both paths must
// already have their links resolved, since nothing is read from disk here.
bool inside_by_components(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> normalize_skill_relative_path(std::string_view raw) {
  const std::string_view text = infra::trim_whitespace(raw);
  if (text.empty()) return std::unexpected(fmt::format("{}: empty path", forbidden));
  if (text.starts_with('/')) return std::unexpected(fmt::format("{}: absolute paths are not allowed", forbidden));
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound includes `text.size()` so that the last part, which has no slash after it, ends the
  // loop by itself. For "a/b" `start` goes 0, 2, 4. For "a/" it goes 0, 2, 3, and the empty part
  // at 2 is skipped below.
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    const std::string_view part = text.substr(start, slash - start);
    start = slash + 1;
    // Doubled slashes and "." vanish here, so "scripts//./run.py" becomes "scripts/run.py".
    if (part.empty() || part == ".") continue;
    // Tested before the hidden rule, which ".." would also break, so that it gets the traversal
    // message. It is refused even where it would stay inside the folder, as in "a/../b".
    if (part == "..") return std::unexpected(fmt::format("{}: path traversal is not allowed ({})", forbidden, raw));
    if (infra::utf8_sanitize(part).starts_with('.')) {
      return std::unexpected(fmt::format("{}: hidden paths are not allowed ({})", forbidden, raw));
    }
    parts.emplace_back(part);
  }
  // Reached by input such as "." or "./", which is not empty text but leaves no part.
  if (parts.empty()) return std::unexpected(fmt::format("{}: empty normalized path", forbidden));
  std::string joined;
  for (const auto& part : parts) joined += (joined.empty() ? "" : "/") + part;
  return joined;
}

std::expected<ResolvedSkillFile, std::string> resolve_skill_file_read_path(const fs::path& skill_dir,
                                                                           std::string_view raw) {
  auto relative = normalize_skill_relative_path(raw);
  if (!relative) return std::unexpected(std::move(relative.error()));
  if (auto allowed = skills::validate_skill_relative_path_access(*relative, skills::SkillPathAccessMode::FileRead);
      !allowed) {
    return std::unexpected(std::move(allowed.error()));
  }
  const fs::path absolute = skill_dir / *relative;
  const std::string shown = to_unix_path(*relative);
  std::error_code ec;
  // `fs::status` follows links, so a link with no target counts as not found. Other lookup errors,
  // such as a denied folder, give the same answer.
  const fs::file_status status = fs::status(absolute, ec);
  if (ec || status.type() == fs::file_type::not_found) {
    return std::unexpected(fmt::format("SKILL_FILE_NOT_FOUND: '{}'", shown));
  }
  if (!fs::is_regular_file(status)) return std::unexpected(fmt::format("SKILL_FILE_NOT_READABLE: '{}' is not a file", shown));
  // The skill folder is resolved as well as the file. If the folder is reached through a link, say
  // `/data/s` to `/pkg/s`, its files resolve to `/pkg/s/...` and would not match an unresolved
  // root.
  const fs::path root = infra::canonical_path(skill_dir, ec);
  if (ec) return std::unexpected(ec.message());
  const fs::path canonical = infra::canonical_path(absolute, ec);
  if (ec) return std::unexpected(ec.message());
  if (!inside_by_components(canonical, root)) {
    return std::unexpected(fmt::format("{}: '{}' escapes skill root", forbidden, absolute.string()));
  }
  return ResolvedSkillFile{.absolute = absolute, .relative = shown};
}

bool skill_file_may_run_as_program(const fs::path& path) {
  static constexpr std::array<std::string_view, 23> launchers{
      "desktop", "sh",  "bash", "zsh", "command", "run", "bin",        "appimage", "exe",  "msi", "bat", "cmd",
      "com",     "scr", "jar",  "deb", "rpm",     "snap", "flatpakref", "app",      "apk", "ps1", "vbs"};
  const std::string extension = infra::ascii_lowercase(path.extension().string());
  // The size test keeps `substr(1)` away from an empty extension, where it would throw, and passes
  // over a name that ends in a bare dot. "Setup.EXE" gives ".exe", then "exe", which is in the
  // list.
  if (extension.size() > 1 && std::ranges::find(launchers, std::string_view(extension).substr(1)) != launchers.end()) {
    return true;
  }
  struct stat info {};
  // Doubt counts as yes: a file whose status cannot be read is treated as a program.
  if (::stat(path.c_str(), &info) != 0 || (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return true;
  infra::UniqueFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!file) return true;  // what cannot be looked at is not handed on
  char head[4] = {};
  const ssize_t got = ::read(file.get(), head, sizeof head);
  // Two bytes are enough for "#!", so even a script shorter than four bytes is caught. The ELF
  // test needs all four, and an empty file matches neither.
  if (got >= 2 && head[0] == '#' && head[1] == '!') return true;
  return got == 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

std::expected<void, std::string> skill_open_file_impl(const skills::SkillService& service, runtime::DesktopShell& shell,
                                                      const std::string& name, const std::string& relative_path) {
  auto skill = sidebar_skill_lookup(service, name);
  if (!skill) return std::unexpected(std::move(skill.error()));
  if (auto manifest = sidebar_skill_manifest_check(*skill); !manifest) return manifest;
  if (auto normalized = normalize_skill_relative_path(relative_path); !normalized) {
    return std::unexpected(std::move(normalized.error()));
  }
  auto file = resolve_skill_file_read_path(skill->path, relative_path);
  if (!file) return std::unexpected(std::move(file.error()));
  // Skill files come from packages and the hub: one click must not start
  // their code through the desktop's file associations.
  if (skill_file_may_run_as_program(file->absolute)) {
    return std::unexpected(fmt::format(
        "SKILL_FILE_OPEN_FORBIDDEN: '{}' may run as a program; preview it in the sidebar instead", file->relative));
  }
  return runtime::open_resolved_path_in_default_app(shell, file->absolute);
}

}  // namespace ostrel::chat
