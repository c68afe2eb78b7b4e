/*
 * Turns the text of a local-file command into one existing path or an error to show. The main
 * resolver tries forms in a fixed order: path handle, absolute or "~" path, then a relative path
 * searched under base folders and general roots. The helpers answer in three ways: an error ends
 * the whole lookup, an empty optional passes control to the next form, and a path is a result.
 * Each path the main resolver returns has first gone through the check for links that leave a
 * session folder. No state is kept between calls.
 */
#include "runtime/local_path_resolution.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include <fmt/core.h>

#include "infra/files/confined_folders.hpp"
#include "infra/image_types.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "infra/files/path_status.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;

bool is_session_folder_token(std::string_view token) { return infra::equals_ignore_ascii_case(token, "@session"); }

// The system reads a path only up to its first NUL, so "a.txt\0.png" would
// name a.txt while looking like an image.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Blank text counts as absent, so a base folder of "  " behaves like none given. The result points
// into `text`, which has to outlive it.
std::optional<std::string_view> non_blank_view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = infra::trim_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string session_workspace_required(std::string_view reference) {
  return fmt::format("Session handle '{}' requires a session workspace", reference);
}

std::string session_workspace_not_absolute(const fs::path& root) {
  return fmt::format("Session workspace must be an absolute path, got '{}'", infra::path_text(root));
}

std::size_t component_count(const fs::path& path) {
  std::size_t count = 0;
  for (const auto& part : path) {
    // A trailing slash yields an empty last part, so "img/" counts as 1 component and "img/a.png"
    // as 2.
    if (!part.empty()) ++count;
  }
  return count;
}

fs::path user_data_root_or_fallback() {
  auto root = infra::user_data_root_dir();
  return root ? *root : fallback_user_data_root();
}

fs::path home_or_root() {
  auto home = infra::home_dir();
  return home ? *home : fs::path("/");
}

void append_if_new(std::vector<fs::path>& dirs, std::set<std::string>& seen, const fs::path& dir) {
  if (seen.insert(infra::path_text(dir)).second) dirs.push_back(dir);
}

// The folder a base reference contributes, or none to skip it.
std::expected<std::optional<fs::path>, std::string> base_ref_folder(std::string_view reference,
                                                                   const LocalPathBases& bases,
                                                                   const ToolSessionState* session) {
  // A handle is tried first, then an absolute or "~" path, and last a name looked up under the
  // interface's own folders. Folders gained from other references are not searched here, so the
  // order of the references does not change what one of them means.
  auto handle = resolve_preview_handle_path(reference, session, bases.base_dir);
  if (!handle) return std::unexpected(handle.error());
  std::optional<fs::path> named = *handle;
  if (!named) {
    fs::path expanded = expand_tilde_path(reference);
    if (expanded.is_absolute()) {
      named = expanded;
    } else {
      auto matched = resolve_relative_path_against_candidate_dirs(
          reference, normalize_preview_base_dirs(bases.base_dir, bases.base_dirs));
      if (!matched) return std::unexpected(matched.error());
      if (!*matched) return std::nullopt;
      named = **matched;
    }
  }
  // A folder contributes itself and anything else its parent: "/w/docs/a.md" gives "/w/docs", even
  // when a.md is gone. The caller checks that the parent exists.
  if (infra::is_existing_dir(*named)) return named;
  fs::path parent = named->parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

// The path found, unless it lies in a session folder and a link on its way leads out.
std::expected<fs::path, std::string> unless_leading_out(fs::path found, std::string_view reference) {
  if (!infra::confined_place_of(found)) return found;
  // Only the error matters here. The resolved path is dropped and `found` goes back as it was
  // spelled, links included.
  if (auto beneath = resolved_unless_leading_out(found, infra::trim_whitespace(reference)); !beneath)
    return std::unexpected(std::move(beneath.error()));
  return found;
}

}  // namespace

std::string link_out_refusal(std::string_view path) {
  return fmt::format("Refused {}: {}", path, infra::file_error_text(EXDEV));
}

std::expected<fs::path, std::string> resolved_unless_leading_out(const fs::path& path, std::string_view shown) {
  auto beneath = infra::canonical_beneath(path);
  if (!beneath && beneath.error() == EXDEV) return std::unexpected(link_out_refusal(shown));
  return beneath ? *beneath : path;
}

// Refusals are told from other failures by their text alone, so the prefix and ending tested here
// must stay in step with the format in link_out_refusal.
bool is_path_refusal(std::string_view error) {
  return error == kPathWithNulError ||
         (error.starts_with("Refused ") && error.ends_with(infra::file_error_text(EXDEV)));
}

std::expected<ParsedHandleRef, std::string> parse_preview_handle_ref(std::string_view reference) {
  return parse_handle_ref(reference);
}

std::expected<fs::path, std::string> validate_preview_handle_suffix(std::string_view suffix) {
  return validate_handle_suffix(suffix);
}

std::expected<std::optional<fs::path>, std::string> resolve_preview_handle_path(
    std::string_view reference, const ToolSessionState* session, const std::optional<std::string>& base_dir) {
  std::string_view trimmed = infra::trim_whitespace(reference);
  if (trimmed.empty() || trimmed.front() != '@') return std::nullopt;
  auto parsed = parse_preview_handle_ref(trimmed);
  if (!parsed) return std::unexpected(parsed.error());

  if (session) {
    auto resolved = resolve_handle_ref(*session, trimmed, FsPathIntent::read);
    if (resolved) return std::optional<fs::path>(std::move(*resolved));
    if (!is_session_folder_token(parsed->token)) return std::unexpected(resolved.error());
  } else if (!is_session_folder_token(parsed->token)) {
    return std::unexpected(
        fmt::format("Unsupported local preview handle: {} (session context required)", parsed->token));
  }

  // "@session" without a registry answer: the interface's folder stands in.
  fs::path root;
  // The interface's folder wins over the session's own one. With neither there is nothing to stand
  // in, and the handle fails.
  if (auto base = non_blank_view(base_dir)) {
    root = expand_tilde_path(*base);
  } else if (session) {
    root = session->session_dir;
  } else {
    return std::unexpected(session_workspace_required(trimmed));
  }
  if (!root.is_absolute()) return std::unexpected(session_workspace_not_absolute(root));
  // A bare "@session" names the folder itself. With root "/w/s1", a suffix "img/a.png" gives
  // "/w/s1/img/a.png", whether or not it exists.
  if (!parsed->suffix) return std::optional<fs::path>(root);
  auto relative = validate_preview_handle_suffix(*parsed->suffix);
  if (!relative) return std::unexpected(relative.error());
  return std::optional<fs::path>(root / *relative);
}

std::vector<fs::path> normalize_preview_base_dirs(const std::optional<std::string>& first,
                                                  const std::vector<std::string>& dirs) {
  std::vector<fs::path> result;
  std::set<std::string> seen;
  // Blank and relative entries are dropped without an error, so one bad folder does not spoil the
  // rest of the list.
  auto take = [&](std::string_view text) {
    std::string_view trimmed = infra::trim_whitespace(text);
    if (trimmed.empty()) return;
    fs::path expanded = expand_tilde_path(trimmed);
    if (!expanded.is_absolute()) return;
    append_if_new(result, seen, expanded);
  };
  if (first) take(*first);
  for (const auto& dir : dirs) take(dir);
  return result;
}

std::expected<std::optional<fs::path>, std::string> resolve_relative_path_against_candidate_dirs(
    std::string_view relative_path, const std::vector<fs::path>& dirs) {
  std::string_view trimmed = infra::trim_whitespace(relative_path);
  if (trimmed.empty()) return std::nullopt;
  std::vector<fs::path> matches;
  std::set<std::string> seen;
  for (const auto& dir : dirs) {
    // The text has to be relative: joining an absolute path would discard `dir`.
    fs::path joined = dir / fs::path(std::string(trimmed));
    if (!infra::path_exists(joined)) continue;
    // In a session folder the links are resolved beneath it.
    auto canonical = resolved_unless_leading_out(joined, trimmed);
    // A refusal ends the search at once, even if another folder holds a usable match.
    if (!canonical) return std::unexpected(std::move(canonical.error()));
    // Repeats are judged on the resolved path, so a file and a link to it in another folder make
    // one match, not an ambiguity.
    append_if_new(matches, seen, *canonical);
  }
  if (matches.empty()) return std::nullopt;
  if (matches.size() > 1) {
    return std::unexpected(
        fmt::format("Relative path '{}' is ambiguous across multiple local roots", trimmed));
  }
  return std::optional<fs::path>(matches.front());
}

// Walks the tree with an explicit stack instead of recursion. Visiting order does not affect the
// answer, because a match is returned only after the whole bounded walk has shown it to be the
// only one.
std::optional<fs::path> find_unique_handle_fallback_path(const fs::path& root, const fs::path& relative) {
  std::vector<fs::path> wanted;
  for (const auto& part : relative) {
    if (!part.empty()) wanted.push_back(part);
  }
  if (wanted.empty()) return std::nullopt;

  struct Pending {
    fs::path dir;
    std::size_t depth;  // 1 for the root's own entries
  };
  // Holds the latest match, so it is meaningful only while `matches` is 1.
  std::optional<fs::path> found;
  std::size_t matches = 0;
  std::size_t entries = 0;
  std::vector<Pending> pending{{root, 1}};
  while (!pending.empty()) {
    Pending next = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(next.dir, ec);
    if (ec) continue;  // unreadable folders are skipped
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // Past the entry bound the answer could be wrong either way, so there is none.
      if (++entries > kFallbackSearchMaxEntries) return std::nullopt;
      std::error_code type_ec;
      // The entry's own type is read, not its target's. A link to a folder is therefore not
      // entered, which also rules out endless loops, and a link to a file is not a match.
      fs::file_status status = it->symlink_status(type_ec);
      if (type_ec) continue;
      if (fs::is_directory(status)) {
        // Depth equals the number of components an entry has below the root. With a bound of 12, a
        // file 12 components down can still be found, but folders at that level are not opened.
        if (next.depth < kFallbackSearchMaxDepth) pending.push_back({it->path(), next.depth + 1});
        continue;
      }
      if (!fs::is_regular_file(status) || it->path().filename() != wanted.back()) continue;
      // Compare components from the end: the file's path below the root must end with `wanted`.
      std::vector<fs::path> parts;
      // Taking the path relative to the root keeps the root's own name out of the comparison: for
      // root "/w/img", the file "/w/img/a.png" has the single part "a.png" and does not match
      // "img/a.png".
      for (const auto& part : it->path().lexically_relative(root)) parts.push_back(part);
      // std::equal below is given no end for `parts`, so a shorter list would be read out of
      // bounds without this check.
      if (parts.size() < wanted.size()) continue;
      // Whole components are compared: "out/img/a.png" ends with "img/a.png", while
      // "out/myimg/a.png" does not.
      bool same = std::equal(wanted.rbegin(), wanted.rend(), parts.rbegin(),
                             [](const fs::path& a, const fs::path& b) { return a.native() == b.native(); });
      if (same) {
        ++matches;
        found = it->path();
      }
    }
  }
  if (matches != 1) return std::nullopt;
  return found;
}

std::expected<std::optional<fs::path>, std::string> resolve_relative_preview_image_fallback_path(
    std::string_view reference, const fs::path& root) {
  std::string_view trimmed = infra::trim_whitespace(reference);
  if (trimmed.empty() || trimmed.front() == '@' || fs::path(std::string(trimmed)).is_absolute()) {
    return std::nullopt;
  }
  // Judged by the name alone; the file is not opened. This comes before the suffix validation, so
  // other kinds of file get no answer here rather than a validation error.
  if (!infra::preview_image_mime_from_path_or_url(trimmed)) return std::nullopt;
  auto relative = validate_preview_handle_suffix(trimmed);
  if (!relative) return std::unexpected(relative.error());
  // A bare "a.png" says too little about its place for a search of the whole tree, so at least a
  // folder and a name are needed.
  if (component_count(*relative) < 2) return std::nullopt;
  return find_unique_handle_fallback_path(root, *relative);
}

std::expected<fs::path, std::string> resolve_existing_local_path_with_base(std::string_view path,
                                                                           const LocalPathBases& bases,
                                                                           const ToolSessionState* session) {
  // Every input is checked before the first lookup, so a NUL in an unrelated base also fails the
  // call.
  if (has_nul(path) || (bases.base_dir && has_nul(*bases.base_dir)) ||
      std::ranges::any_of(bases.base_dirs, has_nul) || std::ranges::any_of(bases.base_refs, has_nul)) {
    return std::unexpected(std::string(kPathWithNulError));
  }
  auto handle = resolve_preview_handle_path(path, session, bases.base_dir);
  if (!handle) return std::unexpected(handle.error());
  std::string not_found = fmt::format("File not found: {}", path);

  // From here a handle either resolves or fails; it is never retried as a relative path.
  if (*handle) {
    if (infra::path_exists(**handle)) return unless_leading_out(**handle, path);
    std::string_view trimmed = infra::trim_whitespace(path);
    auto parsed = parse_preview_handle_ref(trimmed);
    if (parsed && is_session_folder_token(parsed->token) && parsed->suffix) {
      // A "@session" file that moved: look for the one file ending with the suffix.
      auto base = non_blank_view(bases.base_dir);
      // The search root comes from `base_dir` alone. A session without it can resolve the handle
      // above, yet a missing file then ends with the workspace error, not "File not found".
      if (!base) return std::unexpected(session_workspace_required(trimmed));
      fs::path root = expand_tilde_path(*base);
      if (!root.is_absolute()) return std::unexpected(session_workspace_not_absolute(root));
      auto relative = validate_preview_handle_suffix(*parsed->suffix);
      if (!relative) return std::unexpected(relative.error());
      if (component_count(*relative) >= 2) {
        if (auto found = find_unique_handle_fallback_path(root, *relative)) return unless_leading_out(*found, path);
      }
    }
    return std::unexpected(not_found);
  }

  // An absolute result skips the whole search below and goes straight to the final existence
  // check.
  fs::path candidate = expand_tilde_path(path);
  if (!candidate.is_absolute()) {
    fs::path home = home_or_root();
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    // The current folder can be unavailable, for instance after it was deleted; home then takes
    // its place.
    if (ec) cwd = home;
    fs::path user_data_root = user_data_root_or_fallback();

    std::vector<fs::path> base_list = normalize_preview_base_dirs(bases.base_dir, bases.base_dirs);
    std::set<std::string> seen;
    // Seeding `seen` with the folders already listed keeps the session folder and the reference
    // folders from being added twice.
    for (const auto& dir : base_list) seen.insert(infra::path_text(dir));
    // The named session's own folder is a base folder too, so a name the chat
    // showed is found there when the interface sends only the session id.
    if (session && session->session_dir.is_absolute()) append_if_new(base_list, seen, session->session_dir);
    for (const auto& reference : bases.base_refs) {
      std::string_view trimmed = infra::trim_whitespace(reference);
      if (trimmed.empty()) continue;
      auto folder = base_ref_folder(trimmed, bases, session);
      // One reference that fails, such as an ambiguous relative name, fails the whole lookup. One
      // that merely names nothing is skipped.
      if (!folder) return std::unexpected(folder.error());
      if (*folder && (*folder)->is_absolute() && infra::path_exists(**folder)) append_if_new(base_list, seen, **folder);
    }

    auto app_data = infra::app_data_dir();
    fs::path workspaces = app_data ? *app_data / "workspaces" : home;

    std::vector<fs::path> candidates;
    auto matched = resolve_relative_path_against_candidate_dirs(path, base_list);
    if (!matched) return std::unexpected(matched.error());
    // The match under the base folders goes in first, so it is preferred to the general roots
    // added later.
    if (*matched) candidates.push_back(**matched);

    std::optional<fs::path> image_root;
    if (session && session->session_dir.is_absolute()) {
      image_root = session->session_dir;
    } else if (auto base = non_blank_view(bases.base_dir)) {
      fs::path expanded = expand_tilde_path(*base);
      if (expanded.is_absolute()) image_root = expanded;
    }
    // A unique image match returns immediately, ahead of everything in `candidates`. Two files
    // with the same ending give no match, and the lookup goes on.
    if (image_root) {
      auto image = resolve_relative_preview_image_fallback_path(path, *image_root);
      if (!image) return std::unexpected(image.error());
      if (*image) return unless_leading_out(**image, path);
    }

    fs::path relative{std::string(path)};
    // The order is the priority, as the first existing option wins: a file in both the current
    // folder and "/tmp" is taken from the current folder.
    for (const fs::path& dir : {user_data_root, workspaces, cwd, home, fs::path("/tmp")}) {
      candidates.push_back(dir / relative);
    }
    candidate = relative;
    for (const auto& option : candidates) {
      if (infra::path_exists(option)) {
        candidate = option;
        break;
      }
    }
  }

  if (infra::path_exists(candidate)) return unless_leading_out(candidate, path);
  return std::unexpected(fmt::format("File not found: {} (checked {} and other locations)", path,
                                     infra::path_text(user_data_root_or_fallback())));
}

}  // namespace ostrel::runtime
