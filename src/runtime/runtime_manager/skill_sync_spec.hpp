#pragma once
// A skill's declared dependencies resolved into a sync spec: the normal form,
// the approval refusal, the requirements text and the packaged uv's preview
// of the compiled requirements.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime_manager/skill_runtime.hpp"

namespace ostrel::runtime {

// True for what only an explicit approval may install: the installer
// commands, options, VCS, file and local references of the package rules, and
// any entry holding a line break or another control character (which would
// reach uv as more than one requirement line).
bool dependency_requires_explicit_approval(std::string_view entry);

// Line feed, carriage return and tab as "\n", "\r", "\t", other control
// characters as "\xNN"; everything else as it is.
std::string escape_control_characters(std::string_view text);

// The refusal of the first normalised entry that needs approval, if any; the
// entry is named with its control characters escaped.
std::expected<void, std::string> refuse_dependencies_needing_approval(const std::vector<std::string>& normalized);

// Entries joined with line feeds plus a final one; empty for none.
std::string requirements_input_text(const std::vector<std::string>& normalized);

struct ResolvedSkillSyncSpec {
  SkillRuntimePaths paths;
  std::vector<std::string> dependencies;
  std::string requirements_in;
  std::string requirements_txt;
};

std::expected<ResolvedSkillSyncSpec, std::string> resolve_skill_sync_spec(std::string_view skill_name,
                                                                          std::string_view python_version,
                                                                          std::vector<std::string> dependencies);

// "pip compile -o <folder>/requirements.txt <folder>/requirements.in" with the
// runtime's copy of the packaged uv (made current by `ensure_bootstrap`) in a
// fresh "ostrel_runtime_plan_<uuid>" folder (in the per-user temporary folder,
// with its own uv cache), removed whatever the outcome. A blank input runs
// nothing.
std::expected<std::string, std::string> compile_requirements_preview(std::string_view requirements_in,
                                                                     const std::filesystem::path& working_dir);

}  // namespace ostrel::runtime
