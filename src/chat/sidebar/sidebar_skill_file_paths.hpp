#pragma once
// A skill file named by the sidebar: its relative path normalised (no
// "..", no hidden component), held to the sidebar's read rule, resolved inside
// the skill folder and refused when, links resolved, it leaves the folder.
// Also `skill_open_file`, which hands such a file to the desktop's opener
// unless it may run as a program.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/desktop_shell.hpp"
#include "skills/skill_service.hpp"

namespace ostrel::chat {

// "SKILL_FILE_PATH_FORBIDDEN: ..." texts; `raw` is quoted untrimmed.
std::expected<std::string, std::string> normalize_skill_relative_path(std::string_view raw);

struct ResolvedSkillFile {
  std::filesystem::path absolute;  // the skill folder joined with `relative` (links kept)
  std::string relative;            // normalised, "/" separated
};
std::expected<ResolvedSkillFile, std::string> resolve_skill_file_read_path(const std::filesystem::path& skill_dir,
                                                                           std::string_view raw);

// Whether the desktop could start the file as a program: any execute bit, a
// head beginning "#!" or the ELF magic, or an extension of a launcher,
// script, installer or executable.
bool skill_file_may_run_as_program(const std::filesystem::path& path);

std::expected<void, std::string> skill_open_file_impl(const skills::SkillService& service, runtime::DesktopShell& shell,
                                                      const std::string& name, const std::string& relative_path);

}  // namespace ostrel::chat
