/*
 * Works out what a run left on disk and folds it into the run's result object. The output folder
 * is walked once before the script starts and once after, and a file counts as output when its
 * path is new or its size or time differs. Those files and the ones a skill's manifest names pass
 * through the same two merge steps, which add to what the result already lists. The root check
 * then compares canonical paths with canonical roots, and the count reads both fields as they
 * stand at that moment.
 */
#include "tools/python/python_outputs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include <fmt/core.h>

#include "infra/files/confined_folders.hpp"
#include "infra/files/file_walk.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "tools/files/search/glob_pattern.hpp"
#include "tools/python/python_run_args.hpp"
#include "tools/tool_context/output_paths.hpp"

namespace fs = std::filesystem;

namespace ostrel::tools {
namespace {

using infra::Json;

// The regular files below `folder` with their status, found as
// infra::regular_files_below finds them (no link listed or entered, entries
// that cannot be read skipped), one fstatat per entry. The folder is walked
// through its canonical form, so every path handed on is already canonical;
// when it cannot be canonicalised the paths stay as walked. A file the listing
// calls regular whose status cannot be read ends the walk with the system's
// text. One folder is open at a time.
template <class Visit>
std::expected<void, std::string> walk_regular_files_with_status(const fs::path& folder, Visit&& visit) {
  // Opened as named first: beneath a session folder a link there that leads out walks nothing.
  if (!infra::open_for_reading(folder, O_RDONLY | O_DIRECTORY)) return {};
  std::error_code ec;
  fs::path canonical = infra::canonical_path(folder, ec);
  // Folders still to be visited, used as a stack, so the deepest folders found last are walked
  // first and no recursion is needed.
  std::vector<std::string> pending{ec ? folder.native() : canonical.native()};
  bool top = true;
  while (!pending.empty()) {
    std::string dir = std::move(pending.back());
    pending.pop_back();
    // Only the starting folder may be a link itself. A subfolder was listed as a real folder, so
    // if it has become a link by the time it is opened, O_NOFOLLOW makes the open fail and it is
    // skipped.
    int flags = O_RDONLY | O_DIRECTORY | (top ? 0 : O_NOFOLLOW);
    top = false;
    // Beneath a session folder no link on the way leads the walk out.
    auto opened = infra::open_for_reading(dir, flags);
    if (!opened) continue;
    // The descriptor changes owner here: once fdopendir succeeds, closedir closes it too, and only
    // the failure branch has to close it by hand.
    const int fd = opened->release();
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
      ::close(fd);
      continue;
    }
    // Subfolders and a failure are kept until the stream is closed, so both ways out of the read
    // loop reach closedir and no second folder is opened meanwhile.
    std::vector<std::string> subfolders;
    std::optional<std::string> failure;
    while (const dirent* entry = ::readdir(stream)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (entry->d_type == DT_DIR) {
        subfolders.push_back(dir + '/' + entry->d_name);
        continue;
      }
      // Links, sockets and devices stop here. DT_UNKNOWN goes on because some file systems give no
      // type in the listing; the mode read below then tells folder from file.
      if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
      struct stat info {};
      // Looked up relative to the open folder rather than by full path, so the status belongs to
      // an entry of this folder even if its path is renamed meanwhile.
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only a known regular file makes this fatal, since leaving it out would falsify the
        // comparison of the two walks. An entry of unknown type may be no file at all and is
        // skipped.
        if (entry->d_type == DT_REG) {
          // errno is turned into text at once, before closedir can overwrite it.
          failure = std::error_code(errno, std::system_category()).message();
          break;
        }
        continue;
      }
      std::string path = dir + '/' + entry->d_name;
      if (S_ISDIR(info.st_mode)) {
        subfolders.push_back(std::move(path));
      } else if (S_ISREG(info.st_mode)) {
        visit(std::move(path), info);
      }
    }
    ::closedir(stream);
    if (failure) return std::unexpected(std::move(*failure));
    for (auto& sub : subfolders) pending.push_back(std::move(sub));
  }
  return {};
}

// The nanoseconds are cut to whole milliseconds: 12 s and 345,678,901 ns give 12 * 1000 + 345 =
// 12345. Negative seconds would wrap to a huge number in the unsigned cast, so such a time is left
// empty and those files compare by size.
OutputFileFingerprint fingerprint_of(const struct stat& info) {
  OutputFileFingerprint fingerprint{.size_bytes = static_cast<std::uint64_t>(info.st_size)};
  if (info.st_mtim.tv_sec >= 0) {
    fingerprint.modified_unix_ms = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
                                   static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
  }
  return fingerprint;
}

// Follows links, so a link to an existing folder passes. The error code form keeps a denied lookup
// from throwing; both callers then answer with an empty result instead of an error.
bool folder_metadata_readable(const fs::path& folder) {
  std::error_code ec;
  auto status = fs::status(folder, ec);
  return !ec && fs::exists(status);
}

// std::unique removes only equal neighbours, so the sort has to come first.
void sort_and_dedupe(std::vector<fs::path>& paths) {
  std::ranges::sort(paths);
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = infra::canonical_path(path, ec);
  return ec ? path : canonical;
}

// With no roots the answer is false, which makes every existing absolute path count as outside.
bool under_any_root(const fs::path& path, const std::vector<fs::path>& roots) {
  return std::ranges::any_of(roots, [&](const fs::path& root) { return infra::path_starts_with(path, root); });
}

// The plain name wins if it is free, else counting starts at 2: with "plot" and "plot_2" taken the
// result is "plot_3". Callers pass an object, whose keys are the taken names.
std::string free_name(const std::string& base, const Json& taken) {
  std::string name = base;
  for (std::size_t counter = 2; taken.contains(name); ++counter) name = fmt::format("{}_{}", base, counter);
  return name;
}

// A manifest output's text as a pattern relative to the workspace, or none
// when it names no file there.
std::optional<std::string> normalize_output_pattern(const std::optional<std::string>& entry) {
  if (!entry) return std::nullopt;
  std::string text(infra::trim_whitespace(*entry));
  // Done before the tests below, so that "\out\a.csv" is recognised as absolute just like
  // "/out/a.csv".
  std::ranges::replace(text, '\\', '/');
  if (text.empty() || text.starts_with('/') || text.starts_with('@') || text.find("://") != std::string::npos) {
    return std::nullopt;
  }
  std::string joined;
  std::string_view rest = text;
  // Rebuilds the path from trimmed segments without empty ones and ".", so "./out// a.csv" becomes
  // "out/a.csv". A ".." rejects the whole text instead of being resolved against the segment
  // before it.
  while (true) {
    auto slash = rest.find('/');
    std::string_view segment = infra::trim_whitespace(rest.substr(0, slash));
    if (segment == "..") return std::nullopt;
    if (!segment.empty() && segment != ".") {
      if (!joined.empty()) joined += '/';
      joined += segment;
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // A text needs a slash, a dot or a glob character to count as a file: "report" is passed over,
  // while "report.csv" and "out/report" are kept.
  if (joined.empty() || joined.find_first_of("/.*?[{") == std::string::npos) return std::nullopt;
  return joined;
}

bool is_glob(std::string_view pattern) { return pattern.find_first_of("*?[{") != std::string_view::npos; }

}  // namespace

std::vector<std::string> collect_warning_messages(const Json* value) { return collect_output_path_strings(value); }

// A null pointer or a value that is no object gives an empty list, so a member lookup can be
// passed in unchecked.
std::vector<std::string> collect_result_file_path_strings(const Json* value) {
  if (value == nullptr || !value->is_object()) return {};
  std::vector<std::string> texts;
  for (const auto& [name, entry] : value->items()) {
    if (auto text = infra::nonempty_text(&entry)) texts.push_back(std::move(*text));
  }
  return texts;
}

std::optional<fs::path> canonicalize_existing_local_output_path(std::string_view text) {
  return canonicalize_existing_absolute_output_path(text);
}

// Unlike the folder walk this follows a link, so for a link the size and time are those of its
// target.
std::expected<OutputFileFingerprint, std::string> collect_output_dir_file_fingerprint(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::unexpected(std::error_code(errno, std::system_category()).message());
  return fingerprint_of(info);
}

std::expected<OutputDirSnapshot, std::string> snapshot_output_dir_files(const fs::path& folder) {
  OutputDirSnapshot snapshot;
  if (!folder_metadata_readable(folder)) return snapshot;
  auto walked = walk_regular_files_with_status(
      folder, [&](std::string path, const struct stat& info) { snapshot.emplace(std::move(path), fingerprint_of(info)); });
  if (!walked) return std::unexpected(walked.error());
  return snapshot;
}

std::expected<std::vector<fs::path>, std::string> discover_changed_output_dir_files(const fs::path& folder,
                                                                                    const OutputDirSnapshot& before) {
  std::vector<fs::path> changed;
  if (!folder_metadata_readable(folder)) return changed;
  auto walked = walk_regular_files_with_status(folder, [&](std::string path, const struct stat& info) {
    // The keys match because both walks start from the folder's canonical form. A file of 10 bytes
    // stamped 5000 ms before and 5001 ms after is reported. A file deleted since the snapshot is
    // not, as only present files are visited.
    auto earlier = before.find(path);
    if (earlier != before.end() && earlier->second == fingerprint_of(info)) return;
    changed.emplace_back(std::move(path));
  });
  if (!walked) return std::unexpected(walked.error());
  // The walk yields files in listing order, which the file system decides; sorting makes the
  // result repeatable.
  sort_and_dedupe(changed);
  return changed;
}

// A skill-scoped run without a skill context gets no base root at all, leaving just the output
// folder and the binding folders.
std::vector<fs::path> collect_python_output_roots(bool is_skill_scope, const fs::path& session_dir,
                                                  const SkillPythonContext* skill,
                                                  const std::optional<fs::path>& output_dir,
                                                  const std::vector<PythonRunOutputBinding>& bindings) {
  std::vector<fs::path> candidates;
  if (!is_skill_scope) {
    candidates.push_back(session_dir);
  } else if (skill) {
    candidates.push_back(skill->workspace_dir);
  }
  if (output_dir) candidates.push_back(*output_dir);
  for (const PythonRunOutputBinding& binding : bindings) candidates.push_back(binding.parent_dir);

  std::vector<fs::path> roots;
  for (const fs::path& candidate : candidates) {
    // Made canonical before the search for repeats, so two spellings of one folder give one root,
    // at the place of the first.
    fs::path root = canonical_or_same(candidate);
    if (std::ranges::find(roots, root) == roots.end()) roots.push_back(std::move(root));
  }
  return roots;
}

std::expected<std::vector<fs::path>, std::string> discover_skill_output_paths(
    const std::vector<std::optional<std::string>>& output_patterns, const fs::path& workspace) {
  std::vector<std::string> patterns;
  for (const auto& entry : output_patterns) {
    auto pattern = normalize_output_pattern(entry);
    // Repeats are compared after normalising, so "./a.csv" and "a.csv" are looked up once.
    if (pattern && std::ranges::find(patterns, *pattern) == patterns.end()) patterns.push_back(std::move(*pattern));
  }
  std::vector<fs::path> found;
  // A file can be reached by a literal and a glob, or by two paths with one canonical form; the
  // set lets it in once.
  std::set<fs::path> added;
  auto add = [&](fs::path path) {
    if (added.insert(path).second) found.push_back(std::move(path));
  };

  // Globs are compiled first and matched together, so the workspace is walked once for all of them
  // and not at all when every pattern is literal. One that fails to compile also discards the
  // literals found so far.
  std::vector<GlobPattern> globs;
  for (const std::string& pattern : patterns) {
    if (is_glob(pattern)) {
      auto glob = compile_glob(pattern);
      if (!glob) return std::unexpected(fmt::format("Invalid skill output pattern '{}': {}", pattern, glob.error()));
      globs.push_back(std::move(*glob));
      continue;
    }
    fs::path joined = workspace / pattern;
    std::error_code ec;
    // A literal that names nothing, or a folder, adds nothing and is no error.
    if (fs::is_regular_file(fs::status(joined, ec))) add(canonical_or_same(joined));
  }
  if (!globs.empty()) {
    for (const fs::path& file : infra::regular_files_below(workspace)) {
      // Patterns are relative to the workspace, so the file must be too: below /w, the file
      // /w/out/a.csv is matched as "out/a.csv".
      std::string relative = infra::path_text(file.lexically_relative(workspace));
      std::ranges::replace(relative, '\\', '/');
      if (std::ranges::any_of(globs, [&](const GlobPattern& glob) { return glob.matches(relative); })) {
        add(canonical_or_same(file));
      }
    }
  }
  std::ranges::sort(found);
  return found;
}

Json build_skill_result_files(const std::vector<fs::path>& paths, const fs::path& base) {
  Json files = Json::object();
  for (const fs::path& path : paths) {
    std::string source;
    if (infra::path_starts_with(path, base)) {
      source = infra::path_text(path.lexically_relative(base));
      std::ranges::replace(source, '\\', '/');
    } else if (std::string last = path.filename().string(); !last.empty() && infra::is_valid_utf8(last)) {
      source = std::move(last);
    } else {
      // Reached when the last component is empty or not valid UTF-8.
      source = infra::path_text(path);
    }
    // The object being filled also serves as the list of taken names, so the order of `paths`
    // decides which of two clashing files keeps the plain name.
    files[free_name(infra::sanitize_path_segment(source), files)] = infra::path_text(path);
  }
  return files;
}

void merge_output_paths(Json& result, const std::vector<fs::path>& paths) {
  // With nothing to add, the field stays exactly as it was, even if missing or not a list.
  if (paths.empty()) return;
  // Reading the old value this way turns a lone text into the first element: "a.csv" plus /w/b.csv
  // becomes ["a.csv", "/w/b.csv"]. Blanks and values that are not text are lost in the rewrite.
  std::vector<std::string> listed = collect_warning_messages(infra::json_member(result, "output_paths"));
  for (const fs::path& path : paths) {
    std::string text = infra::path_text(path);
    if (std::ranges::find(listed, text) == listed.end()) listed.push_back(std::move(text));
  }
  result["output_paths"] = listed;
}

void merge_result_files(Json& result, Json entries) {
  if (!entries.is_object() || entries.empty()) return;
  // Indexing creates a null member when there is none, which the next step makes an object. The
  // early return above keeps an empty merge from creating the field.
  Json& files = result["result_files"];
  if (files.is_null()) files = Json::object();
  if (!files.is_object()) return;
  for (auto& [name, value] : entries.items()) {
    // Only names are compared, not paths, so a file already listed under another name gets a
    // second entry.
    std::string key = free_name(name, files);
    files[key] = std::move(value);
  }
}

void merge_discovered_python_outputs(Json& result, std::vector<std::string>& warnings,
                                     const std::optional<fs::path>& output_dir, const OutputDirSnapshot& before,
                                     const SkillPythonContext* skill) {
  if (output_dir) {
    auto changed = discover_changed_output_dir_files(*output_dir, before);
    // A failure here costs only this discovery; the manifest's outputs are still looked for below.
    if (!changed) {
      warnings.push_back(fmt::format("Output directory discovery skipped: {}", changed.error()));
    } else {
      merge_output_paths(result, *changed);
      merge_result_files(result, build_skill_result_files(*changed, *output_dir));
    }
  }
  if (!skill) return;
  // Discovery returns canonical paths, so the base must be canonical as well for names to come out
  // relative to the workspace.
  const fs::path workspace = canonical_or_same(skill->workspace_dir);
  if (!skill->manifest) return;
  auto named = discover_skill_output_paths(skill->manifest->output_patterns, workspace);
  if (!named) {
    warnings.push_back(fmt::format("Skill output discovery skipped: {}", named.error()));
    return;
  }
  merge_output_paths(result, *named);
  merge_result_files(result, build_skill_result_files(*named, workspace));
}

void sanitize_python_local_output_fields(Json& result, const std::vector<fs::path>& roots,
                                         std::vector<std::string>& warnings) {
  std::vector<std::string> kept;
  for (std::string& text : collect_warning_messages(infra::json_member(result, "output_paths"))) {
    std::string keep = text;
    if (auto canonical = canonicalize_existing_local_output_path(text)) {
      // The canonical form is judged, not the spelling: with /w as the sole root, an existing
      // "/w/../data/x.csv" resolves to /data/x.csv and is dropped.
      if (!under_any_root(*canonical, roots)) {
        warnings.push_back(fmt::format("Ignored python output path outside allowed output roots: {}", text));
        continue;
      }
      keep = infra::path_text(*canonical);
    }
    // Checked after canonicalising, so two spellings of one file leave a single entry.
    if (std::ranges::find(kept, keep) == kept.end()) kept.push_back(std::move(keep));
  }
  result["output_paths"] = kept;

  auto files = result.find("result_files");
  if (files == result.end() || !files->is_object()) return;
  // Names are copied first, because erasing an entry while iterating over the object would
  // invalidate the iterator.
  std::vector<std::string> names;
  for (const auto& [name, value] : files->items()) names.push_back(name);
  for (const std::string& name : names) {
    Json& value = (*files)[name];
    if (!value.is_string()) continue;
    auto canonical = canonicalize_existing_local_output_path(value.get_ref<const std::string&>());
    if (!canonical) continue;
    if (under_any_root(*canonical, roots)) {
      value = infra::path_text(*canonical);
    } else {
      // The warning has to be built before the erase, since `value` refers into the entry that is
      // removed.
      warnings.push_back(fmt::format("Ignored python result file outside allowed output roots: {}",
                                     value.get_ref<const std::string&>()));
      files->erase(name);
    }
  }
}

// Compares exact texts without asking the disk: paths [a, b] and files {x: b, y: c} count as 3.
// Two spellings of one file count twice unless they were made canonical before.
std::size_t count_python_output_artifacts(const Json& result) {
  std::set<std::string> distinct;
  for (std::string& text : collect_warning_messages(infra::json_member(result, "output_paths"))) {
    distinct.insert(std::move(text));
  }
  for (std::string& text : collect_result_file_path_strings(infra::json_member(result, "result_files"))) {
    distinct.insert(std::move(text));
  }
  return distinct.size();
}

}  // namespace ostrel::tools
