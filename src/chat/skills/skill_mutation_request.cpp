/*
 * Builds one skill change in layers, each with a fixed rank over the others. A folder import comes
 * first and fills only what the call leaves open; the given SKILL.md, manifest and file patches go
 * on top; removals then strike from both; last, files that SKILL.md mentions are looked up in the
 * session. Paths are compared in normalized form but stored as their own text. request.files and
 * file_origins are parallel lists, so an entry added to or erased from one must be matched in the
 * other. The import and the patches stop at the first error, while the final lookup just leaves
 * gaps.
 */
#include "chat/skills/skill_mutation_request.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/files/file_walk.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_path_policy.hpp"
#include "tools/files/read/source_index_refusal.hpp"
#include "tools/tool_results/artifact_folder.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Empty segments are dropped, so "a//b/" gives "a" and "b", and an empty path gives none. After a
// trailing "/" the loop runs once more with start equal to the size, finds nothing and ends.
std::vector<std::string> path_segments(std::string_view path) {
  std::vector<std::string> segments;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) segments.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// The segment split and the "assets/" test know only "/", so relative paths take this form before
// they are compared or stored.
std::string slash_text(const fs::path& path) {
  std::string text = infra::path_text(path);
  std::ranges::replace(text, '\\', '/');
  return text;
}

// One covering entry is enough, and an empty list covers nothing.
bool any_removal_matches(const std::vector<std::string>& removals, std::string_view candidate) {
  return std::ranges::any_of(removals,
                             [&](const std::string& removal) { return skill_remove_path_matches_candidate(removal, candidate); });
}

// Patches are added through here rather than by upsert_skill_file_patch alone, so that the origin
// list keeps step with the patch list.
void upsert_with_origin(BuiltSkillMutationRequest& built, std::string path, std::string content,
                        SkillFilePatchOrigin origin) {
  // The path is moved away by the next call, so the lookup after it needs a copy.
  const std::string key = path;
  upsert_skill_file_patch(built.request.files, std::move(path), std::move(content));
  const auto found = std::ranges::find(built.request.files, key, &skills::SkillFilePatch::path);
  const auto index = static_cast<std::size_t>(found - built.request.files.begin());
  // An index inside the list means a replaced patch, whose origin must change along with its text.
  // A new patch stands at the end: with two entries, replacing the first gives index 0, while
  // appending gives index 2 and a third origin.
  if (index < built.file_origins.size()) built.file_origins[index] = origin;
  else built.file_origins.push_back(origin);
}

// A handle reference resolved for reading, outside the internal evidence index.
std::expected<fs::path, std::string> readable_handle_path(const runtime::SessionState& session,
                                                          std::string_view reference) {
  auto resolved = runtime::resolve_handle_ref(session, reference, runtime::FsPathIntent::read);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // The check judges the resolved path, so it can only run after the handle lookup has succeeded.
  if (auto refused = tools::maybe_reject_source_index_internal_read(*resolved)) return std::unexpected(*refused);
  return *resolved;
}

// The import of a session folder: SKILL.md and the manifest unless given or
// removed, every other file unless a `files` entry or a removal covers it.
std::expected<void, std::string> import_source_dir(const runtime::SessionState& session, std::string_view reference,
                                                   const SkillMutationInputs& inputs,
                                                   const std::set<std::string>& file_hints,
                                                   BuiltSkillMutationRequest& built) {
  // The caller has already trimmed the reference, so a leading blank does not cause this refusal.
  if (!reference.starts_with('@'))
    return std::unexpected(
        fmt::format("PATH_HANDLE_REQUIRED: source_dir_ref '{}' must use a handle reference", reference));
  auto folder = readable_handle_path(session, reference);
  if (!folder) return std::unexpected(std::move(folder.error()));
  std::error_code error;
  if (!fs::is_directory(*folder, error))
    return std::unexpected(fmt::format(
        "SKILL_SOURCE_DIR_REF_INVALID: '{}' resolves to a file; source_dir_ref must point to a directory", reference));

  std::vector<std::pair<std::string, fs::path>> found;
  for (const fs::path& file : infra::regular_files_below(*folder))
    found.emplace_back(slash_text(file.lexically_relative(*folder)), file);
  // Sorting by relative path makes the patch order, and which of several bad files is reported,
  // independent of the order in which the disk lists them.
  std::ranges::sort(found, {}, &std::pair<std::string, fs::path>::first);

  // Removals are applied again once everything is collected. Looking at them here as well means a
  // removed file is not even read, so a binary file below a removed folder does not fail the
  // import.
  const std::vector<std::string> removals = inputs.remove_paths.value_or(std::vector<std::string>{});
  for (const auto& [relative, absolute] : found) {
    const auto path_class = skills::classify_skill_relative_path(relative);
    // SKILL.md and the manifest have fields of their own in the request, so both branches end in
    // continue and neither becomes a file patch.
    if (path_class == skills::SkillRelativePathClass::SkillMd) {
      if (inputs.skill_md || any_removal_matches(removals, "SKILL.md")) continue;
      auto text = read_skill_source_dir_text_file(reference, relative, absolute);
      if (!text) return std::unexpected(std::move(text.error()));
      built.request.skill_md = std::move(*text);
      continue;
    }
    if (path_class == skills::SkillRelativePathClass::Manifest) {
      // A broken manifest in the folder is an error only if it would be used: with a manifest
      // given in the call it is passed over before parsing.
      if (inputs.skill_manifest || any_removal_matches(removals, "skill.manifest.json")) continue;
      auto text = read_skill_source_dir_text_file(reference, relative, absolute);
      if (!text) return std::unexpected(std::move(text.error()));
      auto manifest = skills::SkillManifestDocument::read_from_json_text(*text);
      if (!manifest)
        return std::unexpected(fmt::format("SKILL_SOURCE_DIR_MANIFEST_INVALID: '{}' from '{}' is not valid JSON: {}",
                                           relative, reference, manifest.error()));
      built.request.skill_manifest = std::move(*manifest);
      continue;
    }
    // Hints are compared because the upsert matches path text exactly. A `files` entry
    // "/scripts/run.py" and the folder's "scripts/run.py" would otherwise end up as two patches
    // for one file.
    const auto hint = normalize_skill_mutation_path_hint(relative);
    if ((hint && file_hints.contains(*hint)) || any_removal_matches(removals, relative)) continue;
    // A path that may not be written refuses the whole import instead of being skipped, and does
    // so before the file is read.
    if (auto allowed = skills::validate_skill_relative_path_access(relative, skills::SkillPathAccessMode::MutationWrite);
        !allowed)
      return std::unexpected(std::move(allowed.error()));
    auto text = read_skill_source_dir_text_file(reference, relative, absolute);
    if (!text) return std::unexpected(std::move(text.error()));
    upsert_with_origin(built, relative, std::move(*text), SkillFilePatchOrigin::source_dir);
  }
  return {};
}

// A `files` entry that passed its checks, with its path trimmed and its text already in memory.
struct FilePatchText {
  std::string path;
  std::string content;
  SkillFilePatchOrigin origin;
};

// Takes the text from exactly one of content and source_ref; both or neither is a schema error.
// The path itself is only trimmed and tested for being empty here.
std::expected<FilePatchText, std::string> read_file_patch(const runtime::SessionState& session,
                                                          const skills::SkillMutationFile& file) {
  const std::string path(infra::trim_whitespace(file.path));
  if (path.empty()) return std::unexpected("SKILL_FILE_PATCH_SCHEMA_ERROR: file patch path is required");
  if (file.content && file.source_ref)
    return std::unexpected(
        fmt::format("SKILL_FILE_PATCH_SCHEMA_ERROR: file patch '{}' cannot include both content and source_ref", path));
  // Presence decides, not length: empty content gives a patch with empty text, whereas an empty
  // source_ref is refused further down.
  if (file.content) return FilePatchText{path, *file.content, SkillFilePatchOrigin::given_content};
  if (!file.source_ref)
    return std::unexpected(
        fmt::format("SKILL_FILE_PATCH_SCHEMA_ERROR: file patch '{}' requires content or source_ref", path));
  const std::string reference(infra::trim_whitespace(*file.source_ref));
  if (reference.empty())
    return std::unexpected(fmt::format("SKILL_FILE_PATCH_SCHEMA_ERROR: file patch '{}' has empty source_ref", path));
  if (!reference.starts_with('@'))
    return std::unexpected(
        fmt::format("PATH_HANDLE_REQUIRED: file patch source_ref '{}' must use a handle reference", reference));
  auto source = readable_handle_path(session, reference);
  if (!source) return std::unexpected(std::move(source.error()));
  std::error_code error;
  if (fs::is_directory(*source, error))
    return std::unexpected(fmt::format(
        "SKILL_FILE_PATCH_SOURCE_REF_INVALID: '{}' resolves to a directory; source_ref must point to a text file",
        reference));
  auto text = infra::read_file_to_string(*source);
  // Bad UTF-8 is turned into a read error so that both failures share the message below, which
  // names the reference and the target path.
  if (text && !infra::is_valid_utf8(*text)) text = std::unexpected(std::string("stream did not contain valid UTF-8"));
  if (!text)
    return std::unexpected(fmt::format("SKILL_FILE_PATCH_SOURCE_READ_FAILED: failed to read '{}' for '{}': {}",
                                       reference, path, text.error()));
  return FilePatchText{path, std::move(*text), SkillFilePatchOrigin::source_ref};
}

// Only a file whose name ends one of the wanted paths can belong to it, so
// every other file is passed over before any path work.
using NameFilter = std::set<std::string, std::less<>>;

// The tests run from cheap to costly: a set lookup on the name, then path arithmetic, and the disk
// is asked only about what is left.
bool is_candidate_file(const fs::path& session_dir, const fs::path& path, const NameFilter& names) {
  std::error_code error;
  return names.contains(path.filename().native()) && session_skill_staging_relative_path(session_dir, path) &&
         fs::is_regular_file(path, error);
}

// This request's stored tool results that finished: their output paths, and
// the "path" and "dest" of a files-tool result.
std::vector<fs::path> candidates_from_request_results(const runtime::SessionState& session,
                                                      std::string_view request_id, const NameFilter& names) {
  std::vector<fs::path> candidates;
  std::error_code error;
  // A missing folder sets the error at once and gives an empty list; an error while advancing ends
  // the walk and keeps what was found so far.
  for (fs::directory_iterator it(tools::tool_results_folder(session), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The folder name is what the loaders below take to find the result, so an entry that is no
    // directory or has a name that is not UTF-8 is skipped.
    if (!infra::is_valid_utf8(name) || !it->is_directory(error)) continue;
    auto manifest = tools::load_tool_result_manifest(session, name);
    if (!manifest || manifest->request_id != request_id ||
        (manifest->status != "completed" && manifest->status != "partial"))
      continue;
    // A copy, because the paths of a files result are appended to it.
    std::vector<fs::path> named(manifest->output_paths.begin(), manifest->output_paths.end());
    if (infra::ascii_lowercase(manifest->tool_name) == "files") {
      // If this raw result cannot be loaded or is no object, the output paths from the manifest
      // still count.
      if (auto raw = tools::load_tool_result_source(session, name, tools::ToolResultRawSource::wire_result);
          raw && raw->is_object()) {
        for (const char* key : {"path", "dest"})
          if (const auto value = raw->find(key); value != raw->end() && value->is_string())
            named.emplace_back(value->get<std::string>());
      }
    }
    // These paths are only what a tool reported, so each must still lie in an allowed part of the
    // session folder and be an existing regular file.
    for (fs::path& path : named)
      if (is_candidate_file(session.session_dir, path, names)) candidates.push_back(std::move(path));
  }
  return candidates;
}

std::vector<fs::path> gather_candidates(const runtime::SessionState& session,
                                        std::optional<std::string_view> request_id, const NameFilter& names) {
  if (request_id) {
    const std::string_view id = infra::trim_whitespace(*request_id);
    // A blank id gives no candidates; it does not fall back to the search through the whole
    // session, which is for calls without an id.
    if (id.empty()) return {};
    return candidates_from_request_results(session, id, names);
  }
  std::vector<fs::path> candidates;
  // NameFilter has a transparent comparator, so a string_view is looked up without building a
  // string.
  const auto wanted = [&](std::string_view name) { return names.contains(name); };
  for (fs::path& file : infra::regular_files_below_named(session.session_dir, wanted))
    if (session_skill_staging_relative_path(session.session_dir, file)) candidates.push_back(std::move(file));
  return candidates;
}

// The files SKILL.md names that no patch supplies, each filled from the one
// session file whose path ends with it; never an error.
void fill_referenced_files(const runtime::SessionState& session, std::optional<std::string_view> request_id,
                           BuiltSkillMutationRequest& built) {
  // A change that carries no SKILL.md, such as one with a single script patch, has no references
  // to follow.
  if (!built.request.skill_md) return;
  // Normalized, so that a patch for "scripts\run.py" counts as supplying "scripts/run.py".
  std::set<std::string> supplied;
  for (const auto& patch : built.request.files)
    if (auto hint = normalize_skill_mutation_path_hint(patch.path)) supplied.insert(*hint);
  std::vector<std::string> wanted;
  for (const std::string& referenced : skills::SkillManager::collect_referenced_skill_paths(*built.request.skill_md)) {
    auto hint = normalize_skill_mutation_path_hint(referenced);
    // A path under removal must not come back from the session, and a repeated reference is wanted
    // only once.
    if (!hint || *hint == "SKILL.md" || *hint == "skill.manifest.json" || supplied.contains(*hint) ||
        any_removal_matches(built.request.remove_paths, *hint) || std::ranges::find(wanted, *hint) != wanted.end())
      continue;
    wanted.push_back(*hint);
  }
  if (wanted.empty()) return;

  // Last segments only: "scripts/run.py" contributes "run.py", which lets the search discard files
  // by name before it looks at their folders.
  NameFilter names;
  for (const std::string& referenced : wanted)
    if (auto segments = path_segments(referenced); !segments.empty()) names.insert(segments.back());
  std::vector<std::pair<std::vector<std::string>, fs::path>> candidates;
  for (fs::path& path : gather_candidates(session, request_id, names)) {
    // Worked out before the path is moved into the list, and split once here because each wanted
    // path is compared with every candidate.
    auto relative = session_skill_staging_relative_path(session.session_dir, path);
    if (relative) candidates.emplace_back(path_segments(slash_text(*relative)), std::move(path));
  }
  for (const std::string& referenced : wanted) {
    const std::vector<std::string> tail = path_segments(referenced);
    const fs::path* match = nullptr;
    std::size_t matches = 0;
    for (const auto& [segments, path] : candidates) {
      // Whole segments are compared from the end: "scripts/run.py" matches "out/scripts/run.py"
      // but not "out/myscripts/run.py". The size test must come first, since std::equal would read
      // past the start of a shorter candidate.
      if (segments.size() < tail.size() || !std::equal(tail.rbegin(), tail.rend(), segments.rbegin())) continue;
      ++matches;
      match = &path;
    }
    // With no match there is nothing to take, and with two, say "a/scripts/run.py" and
    // "b/scripts/run.py", nothing tells which is meant, so the reference stays unfilled.
    if (matches != 1) continue;
    auto text = infra::read_file_to_string(*match);
    // An unreadable or non-text file is skipped here, unlike in a patch or an import, because the
    // call did not ask for this file by name.
    if (!text || !infra::is_valid_utf8(*text)) continue;
    upsert_with_origin(built, referenced, std::move(*text), SkillFilePatchOrigin::session_file);
  }
}

}  // namespace

// Everything but given_content counts as imported, so a new origin value would be included by
// default.
std::vector<std::string> BuiltSkillMutationRequest::imported_paths() const {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < request.files.size() && i < file_origins.size(); ++i)
    if (file_origins[i] != SkillFilePatchOrigin::given_content) paths.push_back(request.files[i].path);
  return paths;
}

// Works on the text alone: "." and ".." segments stay, so "./a" and "a" remain different. For
// example, " \scripts\run.py/ " becomes "scripts/run.py".
std::optional<std::string> normalize_skill_mutation_path_hint(std::string_view text) {
  std::string normalized(infra::trim_whitespace(text));
  std::ranges::replace(normalized, '\\', '/');
  std::string_view view = normalized;
  while (view.starts_with('/')) view.remove_prefix(1);
  while (view.ends_with('/')) view.remove_suffix(1);
  view = infra::trim_whitespace(view);
  if (view.empty()) return std::nullopt;
  // The view points into the local string, so the result has to be a copy.
  return std::string(view);
}

bool skill_remove_path_matches_candidate(std::string_view removal, std::string_view candidate) {
  const auto removed = normalize_skill_mutation_path_hint(removal);
  const auto path = normalize_skill_mutation_path_hint(candidate);
  // A blank removal covers nothing, rather than everything.
  if (!removed || !path) return false;
  // The index is in range: equal paths were accepted before it, so a path that starts with the
  // removal is longer by at least one character.
  return *path == *removed || (path->starts_with(*removed) && (*path)[removed->size()] == '/');
}

std::optional<fs::path> session_skill_staging_relative_path(const fs::path& session_dir, const fs::path& path) {
  // Purely lexical, without touching the disk. The session folder itself gives "." and a sibling
  // gives "..", both refused below; paths that cannot be related give an empty result.
  const fs::path relative = path.lexically_relative(session_dir);
  if (relative.empty() || relative.is_absolute()) return std::nullopt;
  const std::string first = relative.begin()->string();
  if (first.empty() || first == "." || first == ".." || first == "/") return std::nullopt;
  // Only the first segment is tested, so "tool_results/x" is refused while "out/tool_results/x"
  // passes.
  if (infra::is_one_of(first, {"payload_dumps", "tool_results", "skill-drafts"})) return std::nullopt;
  return relative;
}

std::expected<std::string, std::string> read_skill_source_dir_text_file(std::string_view source_dir_ref,
                                                                        std::string_view relative_path,
                                                                        const fs::path& absolute_path) {
  auto text = infra::read_file_to_string(absolute_path);
  if (!text)
    return std::unexpected(fmt::format("SKILL_SOURCE_DIR_READ_FAILED: failed to read '{}' from '{}': {}",
                                       relative_path, source_dir_ref, text.error()));
  if (!infra::is_valid_utf8(*text)) {
    // The prefix test expects "/" separators, which the import provides. It changes only the error
    // code and the advice; a binary file is refused either way.
    const bool asset = relative_path.starts_with("assets/");
    return std::unexpected(fmt::format(
        "{}: '{}' from '{}' is not a UTF-8 text file. {}",
        asset ? "SKILL_SOURCE_DIR_BINARY_ASSET_UNSUPPORTED" : "SKILL_SOURCE_DIR_TEXT_REQUIRED", relative_path,
        source_dir_ref,
        asset ? "source_dir_ref only imports UTF-8 text files. Use asset_upload_dir plus upload/copy flows for binary "
                "assets."
              : "source_dir_ref only imports UTF-8 text files."));
  }
  return text;
}

// Matches the path text exactly, without normalizing. A replaced patch keeps its position and a
// new one goes to the end, which upsert_with_origin relies on to find the matching origin.
void upsert_skill_file_patch(std::vector<skills::SkillFilePatch>& files, std::string path, std::string content) {
  const auto found = std::ranges::find(files, path, &skills::SkillFilePatch::path);
  if (found != files.end()) found->content = std::move(content);
  else files.push_back({std::move(path), std::move(content)});
}

std::expected<BuiltSkillMutationRequest, std::string> build_skill_mutation_request_from_inputs(
    const runtime::SessionState& session, std::optional<std::string_view> request_id,
    const SkillMutationInputs& inputs) {
  // Collected before the import, which must know which folder files the call replaces.
  std::set<std::string> file_hints;
  for (const auto& file : inputs.files.value_or(std::vector<skills::SkillMutationFile>{}))
    if (auto hint = normalize_skill_mutation_path_hint(file.path)) file_hints.insert(*hint);

  BuiltSkillMutationRequest built;
  if (inputs.source_dir_ref) {
    const std::string_view reference = infra::trim_whitespace(*inputs.source_dir_ref);
    // A blank reference counts as none given, not as an error.
    if (!reference.empty())
      if (auto imported = import_source_dir(session, reference, inputs, file_hints, built); !imported)
        return std::unexpected(std::move(imported.error()));
  }
  if (inputs.skill_md) built.request.skill_md = inputs.skill_md;
  if (inputs.skill_manifest) built.request.skill_manifest = inputs.skill_manifest;

  // All entries are read before the first is placed. Entries with the same path text then replace
  // each other in order, so the last one wins.
  std::vector<FilePatchText> patches;
  for (const auto& file : inputs.files.value_or(std::vector<skills::SkillMutationFile>{})) {
    auto patch = read_file_patch(session, file);
    if (!patch) return std::unexpected(std::move(patch.error()));
    patches.push_back(std::move(*patch));
  }
  for (FilePatchText& patch : patches)
    upsert_with_origin(built, std::move(patch.path), std::move(patch.content), patch.origin);

  // The removals also stay in the request, besides being applied to the collected parts below.
  built.request.remove_paths = inputs.remove_paths.value_or(std::vector<std::string>{});
  built.request.edits = inputs.edits.value_or(std::vector<skills::SkillEdit>{});

  const auto& removals = built.request.remove_paths;
  // Runs after everything given or imported is in place, so a removal wins even over a SKILL.md,
  // manifest or file patch in the same call.
  if (any_removal_matches(removals, "SKILL.md")) built.request.skill_md.reset();
  if (any_removal_matches(removals, "skill.manifest.json")) built.request.skill_manifest.reset();
  // Walks backwards so that an erase does not shift entries still to be visited; both lists lose
  // the same index. The test reads i before lowering it, so the loop ends at 0 without an unsigned
  // wrap.
  for (std::size_t i = built.request.files.size(); i-- > 0;) {
    if (!any_removal_matches(removals, built.request.files[i].path)) continue;
    built.request.files.erase(built.request.files.begin() + static_cast<std::ptrdiff_t>(i));
    built.file_origins.erase(built.file_origins.begin() + static_cast<std::ptrdiff_t>(i));
  }

  // Has to be last: it needs the final SKILL.md and the final patches to know which references are
  // still open.
  fill_referenced_files(session, request_id, built);
  return built;
}

}  // namespace ostrel::chat
