/*
 * Finds a skill's runnable scripts on disk and gives each an id by which it can be looked up
 * again. Collecting walks the scripts folder, normalises and filters the relative paths, sorts
 * them, removes repeats and hands the list to the id assignment. A lookup by id runs that whole
 * collection again and keeps nothing between calls. An id therefore depends on the other paths
 * present: adding a file that shares a base id can change the id of its neighbour.
 */
#include "runtime/skill_script_ids.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "infra/files/file_walk.hpp"
#include "infra/files/path_status.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::runtime {

std::string_view skill_script_runner_name(SkillScriptRunnerKind runner) {
  return runner == SkillScriptRunnerKind::node ? "node" : "python";
}
namespace {

// The text after the last "." of the last "/"-separated component; a leading
// "." does not start an extension. None when there is no extension.
std::optional<std::string_view> path_extension(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Without this test ".." would pass the check below, as its last dot is at index 1, and would
  // count as having an empty extension.
  if (name == "..") return std::nullopt;
  // A trailing dot gives an empty extension, not none: "run." yields "", while ".py" yields none.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

std::expected<SkillScriptRunnerKind, std::string> skill_script_runner_kind_from_path(std::string_view path) {
  auto extension = path_extension(path);
  // The message here quotes no extension, so it also serves for bytes that are not valid UTF-8;
  // the later message can then quote the extension as text.
  if (!extension || !infra::is_valid_utf8(*extension)) {
    return std::unexpected("SKILL_SCRIPT_UNSUPPORTED_EXTENSION: run_script requires .js, .mjs, .cjs, or .py");
  }
  std::string lower = infra::ascii_lowercase(*extension);
  if (lower == "py") return SkillScriptRunnerKind::python;
  if (lower == "js" || lower == "mjs" || lower == "cjs") return SkillScriptRunnerKind::node;
  return std::unexpected("SKILL_SCRIPT_UNSUPPORTED_EXTENSION: run_script supports .js, .mjs, .cjs, and .py files, got ." +
                         lower);
}

std::string skill_script_id_from_relative_path(std::string_view relative_path) {
  std::string_view text = infra::trim_whitespace(relative_path);
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  // Leading slashes have to go first, or "/scripts/a.py" would keep its prefix. The prefix is
  // removed once only, so a nested "scripts/scripts/a.py" becomes "scripts_a".
  if (text.starts_with("scripts/")) text.remove_prefix(8);
  if (auto extension = path_extension(text)) text.remove_suffix(extension->size() + 1);

  std::string id;
  // A separator is only remembered here and written when the next kept character arrives, so an id
  // neither starts nor ends with "_" and a run gives a single one. "scripts/Build--All.v2.js" is
  // cut to "Build--All.v2" and becomes "build_all_v2".
  bool pending_separator = false;
  for (char c : text) {
    char lower = infra::ascii_lower(c == '\\' ? '/' : c);
    bool keep = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9');
    if (!keep) {
      pending_separator = true;
      continue;
    }
    if (pending_separator && !id.empty()) id.push_back('_');
    pending_separator = false;
    id.push_back(lower);
  }
  return id.empty() ? "script" : id;
}

std::vector<SkillRunnableScript> assign_runnable_script_ids(const std::vector<std::string>& listed_paths) {
  std::map<std::string, std::size_t> paths_per_base_id;
  std::vector<std::string> base_ids;
  base_ids.reserve(listed_paths.size());
  // Base ids are counted over the whole list before any id is given, including paths that have no
  // runner. With "scripts/run.py" and "scripts/run.sh" listed, the first becomes "run_py" although
  // the second gets no entry.
  for (const auto& path : listed_paths) {
    base_ids.push_back(skill_script_id_from_relative_path(path));
    ++paths_per_base_id[base_ids.back()];
  }

  std::vector<SkillRunnableScript> scripts;
  std::map<std::string, std::size_t> candidate_uses;
  for (std::size_t i = 0; i < listed_paths.size(); ++i) {
    const std::string& path = listed_paths[i];
    auto runner = skill_script_runner_kind_from_path(path);
    if (!runner) continue;
    std::string candidate = base_ids[i];
    if (paths_per_base_id[candidate] > 1) {
      auto extension = path_extension(path);
      if (extension && !extension->empty() && infra::is_valid_utf8(*extension)) {
        candidate += "_" + infra::ascii_lowercase(*extension);
      } else {
        candidate += "_script";
      }
    }
    // Uses are counted per finished candidate, not per base id. "scripts/a-b.py" and
    // "scripts/a_b.py" share the base "a_b", so both become "a_b_py" and the second is numbered
    // "a_b_py_2".
    std::size_t use = ++candidate_uses[candidate];
    std::string id = use == 1 ? candidate : candidate + "_" + std::to_string(use);
    scripts.push_back(SkillRunnableScript{std::move(id), path, *runner});
  }
  return scripts;
}

bool is_supported_skill_script_relative_path(std::string_view relative_path) {
  std::size_t components = 0;
  // The bound is inclusive so that an empty path or a trailing slash still produces one last empty
  // component, which is refused: "scripts/a.py/" fails here.
  for (std::size_t start = 0; start <= relative_path.size();) {
    auto end = std::min(relative_path.find('/', start), relative_path.size());
    std::string_view component = relative_path.substr(start, end - start);
    if (component.empty() || component == "." || component == "..")
      return false;
    if (components++ == 0 && component != "scripts") return false;
    start = end + 1;
  }
  return components >= 2 && skill_script_runner_kind_from_path(relative_path).has_value();
}

std::vector<SkillRunnableScript> collect_runnable_skill_scripts(const std::filesystem::path& skill_dir) {
  const auto scripts_dir = skill_dir / "scripts";
  if (!infra::is_existing_dir(scripts_dir)) return {};
  std::vector<std::string> paths;
  for (const auto& file : infra::regular_files_below(scripts_dir)) {
    std::string relative = infra::utf8_sanitize(file.lexically_relative(skill_dir).generic_string());
    // Must come before the filters below, which recognise only "/" as a separator.
    std::ranges::replace(relative, '\\', '/');
    if (relative.find("/__pycache__/") != std::string::npos || relative.ends_with(".pyc")) continue;
    if (!is_supported_skill_script_relative_path(relative)) continue;
    paths.push_back(std::move(relative));
  }
  // Sorting fixes the order in which colliding ids are numbered and puts equal paths side by side,
  // which std::unique needs. Repeats can arise because sanitising and replacing backslashes may
  // turn two file names into the same text.
  std::ranges::sort(paths);
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return assign_runnable_script_ids(paths);
}

std::optional<SkillRunnableScript> find_runnable_skill_script_by_id(const std::filesystem::path& skill_dir,
                                                                    std::string_view script_id) {
  const std::string_view wanted = infra::trim_whitespace(script_id);
  if (wanted.empty()) return std::nullopt;
  // The collected vector lives until the loop ends, so the match can be moved out of it. The first
  // match in path order wins.
  for (SkillRunnableScript& script : collect_runnable_skill_scripts(skill_dir)) {
    if (script.id == wanted) return std::move(script);
  }
  return std::nullopt;
}

}  // namespace ostrel::runtime
