/*
 * Turns handle references such as "@session/a.txt" into file system paths, and keeps the session's
 * registry of handles in order. Resolution splits the reference, finds the root folder or file,
 * checks the intent, joins the cleaned suffix and then checks on disk that links do not lead
 * outside the root. The reverse direction picks the best handle for a given path. Registration
 * writes two maps in the session state, entries and metadata, joined by the token; it stamps
 * durable handles with a time and then prunes the oldest ones over their kind's limit. Metadata
 * whose token has no entry is swept away by pruning, so a handle has to be registered before its
 * metadata.
 */
#include "runtime/path_handles.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <system_error>
#include <tuple>

#include <fmt/core.h>

#include "infra/clock.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"
#include "infra/files/path_status.hpp"
#include "runtime/kept_handle_selection.hpp"
#include "runtime/user_preferences.hpp"

namespace fs = std::filesystem;

namespace ostrel::runtime {
namespace {

constexpr std::string_view kSessionToken = "@session";
// The colon belongs to the prefix and keeps the families apart: "@skillfs:pdf" does not start with
// "@skill:".
constexpr std::string_view kSkillMentionPrefix = "@skill:";
constexpr std::string_view kSkillSourcePrefix = "@skillfs:";
constexpr std::string_view kSkillWorkspacePrefix = "@skillws:";
constexpr std::string_view kToolPrefix = "@tool:";
constexpr std::string_view kFolderPrefix = "@folder:";
constexpr std::string_view kPackageToken = "@package";
constexpr std::string_view kNotFound = "PATH_HANDLE_NOT_FOUND";
constexpr std::string_view kIntentMismatch = "PATH_HANDLE_INTENT_MISMATCH";
constexpr std::string_view kOnlyListedHint = "Only handles explicitly listed in path_handles are valid.";
// How many dangling links one resolution follows before giving up (as the kernel does).
constexpr int kMaxDanglingLinks = 40;

// The session token matches in any ASCII case, so "@Session" works; other tokens are looked up
// exactly as written.
bool is_session_token(std::string_view token) { return infra::equals_ignore_ascii_case(token, kSessionToken); }

std::string trimmed(std::string_view text) { return std::string(infra::trim_whitespace(text)); }

// Compares component by component, so a doubled slash makes no difference, while a trailing slash
// does, since it adds an empty last component.
bool same_components(const fs::path& a, const fs::path& b) { return a.compare(b) == 0; }

// The components of `path` after those of `prefix`, which must be a component prefix.
fs::path components_after(const fs::path& path, const fs::path& prefix) {
  // A prefix with a trailing slash has an empty last component that must not use up a component of
  // `path`: "/a/b/c" after "/a/" gives "b/c". If `prefix` were not a prefix, the iterator could
  // run past the end.
  auto p = path.begin();
  for (auto r = prefix.begin(); r != prefix.end(); ++r) {
    if (r->empty()) continue;
    ++p;
  }
  fs::path rest;
  for (; p != path.end(); ++p) {
    if (!p->empty()) rest /= *p;
  }
  return rest;
}

// Picks the hint by the token's family, so the caller learns which form would work. The exact
// tokens "@skill" and "@skill_workspace" are answered with their named forms; the prefixed skill
// tokens get a suggestion built from the token itself.
std::string not_found_error(const std::string& token, FsPathIntent intent) {
  std::string message = fmt::format("handle '{}' is not registered for current turn/session", token);
  std::string read_ref = token + "/...";
  if (token.starts_with(kToolPrefix)) {
    return structured_path_handle_error(
        kNotFound, token, intent,
        fmt::format("handle '{}' was never published by a prior tool result", token), kOnlyListedHint,
        std::nullopt, std::nullopt);
  }
  if (token == "@skill") {
    return structured_path_handle_error(
        kNotFound, token, intent, message,
        "Use '@skillfs:<name>/...' for a specific loaded skill source, or '@session/...' for general "
        "session files.",
        "@skillfs:<name>/...", "@session/...");
  }
  if (token.starts_with(kSkillSourcePrefix)) {
    return structured_path_handle_error(
        kNotFound, token, intent, message,
        "Load the skill first to register its stable source handle. Read skill source via "
        "'@skillfs:<name>/...'. To modify the skill source itself, use skills.update with files[].",
        read_ref, "@session/...");
  }
  if (token.starts_with(kSkillWorkspacePrefix)) {
    return structured_path_handle_error(
        kNotFound, token, intent, message,
        "Use this named skill workspace only when it is listed in the session registry, or use "
        "'@session/...' for general writable session files.",
        read_ref, "@session/...");
  }
  if (token == "@skill_workspace") {
    return structured_path_handle_error(
        kNotFound, token, intent, message,
        "Use '@skillws:<name>/...' only when that named skill workspace is listed in the registry, "
        "or use '@session/...' for general writable session files.",
        "@skillws:<name>/...", "@session/...");
  }
  return structured_path_handle_error(kNotFound, token, intent, message, kOnlyListedHint,
                                      std::nullopt, std::nullopt);
}

// Writing to a skill's source gets its own message, because there are other places to write to
// that can be suggested; the remaining mismatches share a general hint.
std::string intent_mismatch_error(const std::string& token, FsPathIntent intent) {
  if (intent == FsPathIntent::write && (token == "@skill" || token.starts_with(kSkillSourcePrefix))) {
    return structured_path_handle_error(
        kIntentMismatch, token, intent, fmt::format("handle '{}' does not permit write", token),
        "Skill source handles are read-only. Read skill source via '@skillfs:<name>/...'; write "
        "session files under '@session/...' or a listed writable skill workspace "
        "'@skillws:<name>/...'. To modify the skill source itself, use skills.update with files[].",
        token + "/...", "@session/...");
  }
  return structured_path_handle_error(
      kIntentMismatch, token, intent,
      fmt::format("handle '{}' does not permit {}", token, fs_path_intent_text(intent)),
      "Use the handle only for intents explicitly permitted by its published contract.",
      std::nullopt, std::nullopt);
}

// The blank test protects front() from an empty token. The token is not trimmed for the caller: "
// @a" is refused because its first character is a space.
bool registration_token_ok(std::string_view token) {
  return !infra::trim_whitespace(token).empty() && token.front() == '@';
}

void remove_orphan_metadata(ToolSessionState& state) {
  // Both maps are sorted by handle: one walk of each, no lookup per entry.
  auto handle = state.path_handles.begin();
  for (auto metadata = state.path_handle_metadata.begin(); metadata != state.path_handle_metadata.end();) {
    while (handle != state.path_handles.end() && handle->first < metadata->first) ++handle;
    // With handles @a, @c and metadata @a, @b, @c, the handle walk stops at @c when @b is looked
    // at, so @b is erased and @c then matches. Erasing returns the next position, which is why the
    // loop header does not advance.
    if (handle != state.path_handles.end() && handle->first == metadata->first) ++metadata;
    else metadata = state.path_handle_metadata.erase(metadata);
  }
}

}  // namespace

// Splits at the first slash and trims both halves: " @session/a/b " gives "@session" and "a/b". A
// reference ending right after the slash has no suffix, the same as one without a slash.
std::expected<ParsedHandleRef, std::string> parse_handle_ref(std::string_view reference) {
  std::string_view text = infra::trim_whitespace(reference);
  if (text.empty() || text.front() != '@') {
    return std::unexpected(fmt::format(
        "PATH_HANDLE_REQUIRED: expected handle reference like '@session/...', got '{}'", text));
  }
  ParsedHandleRef parsed;
  std::size_t slash = text.find('/');
  parsed.token = trimmed(text.substr(0, slash));
  if (slash != std::string_view::npos) {
    std::string suffix = trimmed(text.substr(slash + 1));
    if (!suffix.empty()) parsed.suffix = std::move(suffix);
  }
  // Catches a token with no name, as in "@" or "@/x".
  if (parsed.token == "@") {
    return std::unexpected(fmt::format("PATH_HANDLE_REQUIRED: invalid handle '{}'", text));
  }
  return parsed;
}

// Cleans the suffix by text alone, without looking at the disk. A suffix of "." or of slashes
// between blanks may come out as an empty path, which the caller takes as the root itself.
std::expected<fs::path, std::string> validate_handle_suffix(std::string_view suffix) {
  std::string normalized(suffix);
  // Backslashes are turned before any test, so that "a\..\b" is split into segments and its ".."
  // is found.
  std::replace(normalized.begin(), normalized.end(), '\\', '/');
  // The reference "@session//x" arrives here as the suffix "/x". Joining an absolute path would
  // replace the root instead of extending it.
  if (normalized.starts_with('/')) {
    return std::unexpected(
        fmt::format("PATH_HANDLE_SCOPE_VIOLATION: handle suffix '{}' cannot be absolute", suffix));
  }
  // System calls end a path at NUL, so the path opened would be shorter than the one checked.
  if (normalized.find('\0') != std::string::npos) {
    return std::unexpected(fmt::format(
        "PATH_HANDLE_SCOPE_VIOLATION: handle suffix '{}' cannot contain NUL characters", suffix));
  }
  fs::path relative;
  std::size_t start = 0;
  // The bound includes the size, so the piece after a final slash is visited as an empty segment
  // and skipped; the step past the end then stops the loop. "a/./ b" gives "a/b".
  while (start <= normalized.size()) {
    std::size_t end = normalized.find('/', start);
    if (end == std::string::npos) end = normalized.size();
    std::string_view segment =
        infra::trim_whitespace(std::string_view(normalized).substr(start, end - start));
    // The segment has been trimmed by now, so " .. " is refused as well.
    if (segment == "..") {
      return std::unexpected(
          fmt::format("PATH_HANDLE_SCOPE_VIOLATION: handle suffix '{}' cannot use '..'", suffix));
    }
    if (!segment.empty() && segment != ".") relative /= fs::path(std::string(segment));
    start = end + 1;
  }
  return relative;
}

// Returns the joined path as spelled, not its canonical form, and does not require it to exist, so
// a new file can be named for writing. The canonical forms serve the containment check alone.
std::expected<fs::path, std::string> resolve_handle_ref(const ToolSessionState& state,
                                                        std::string_view reference,
                                                        FsPathIntent intent) {
  auto parsed = parse_handle_ref(reference);
  if (!parsed) return std::unexpected(parsed.error());
  const std::string& token = parsed->token;

  fs::path root;
  // The session root comes straight from the state, without a registry lookup or an intent check,
  // so it resolves even before sync_session_path_handles has registered it.
  if (is_session_token(token)) {
    root = state.session_dir;
  } else if (token.starts_with(kSkillMentionPrefix)) {
    // "@skill:pdf" names a skill in conversation and has no files behind it, so the answer points
    // to "@skillfs:pdf".
    std::string rest = trimmed(std::string_view(token).substr(kSkillMentionPrefix.size()));
    std::string suggestion = rest.empty() ? "@skillfs:<skill-name>" : std::string(kSkillSourcePrefix) + rest;
    return std::unexpected(fmt::format(
        "SKILL_MENTION_PATH_HANDLE_MISUSE: '{}' is a skill mention token, not a file handle. Use "
        "'{}/...' for a specific loaded skill source.",
        token, suggestion));
  } else {
    auto found = state.path_handles.find(token);
    if (found == state.path_handles.end()) return std::unexpected(not_found_error(token, intent));
    const PathHandleEntry& entry = found->second;
    bool permitted = intent == FsPathIntent::read ? entry.readable : entry.writable;
    if (!permitted) return std::unexpected(intent_mismatch_error(token, intent));
    root = entry.resolved_path;
  }

  fs::path path = root;
  if (parsed->suffix) {
    // Nothing can lie below a file, so even a harmless suffix is refused.
    if (infra::is_existing_file(root)) {
      return std::unexpected(fmt::format(
          "PATH_HANDLE_SCOPE_VIOLATION: handle '{}' points to file and cannot take suffix '{}'",
          token, *parsed->suffix));
    }
    auto relative = validate_handle_suffix(*parsed->suffix);
    if (!relative) return std::unexpected(relative.error());
    // Joining an empty path would add a trailing slash, and the path would then no longer equal
    // its root by components in the write check below.
    if (!relative->empty()) path = root / *relative;
  }

  if (intent == FsPathIntent::write) {
    // Below a folder, writes may go anywhere under the root; for a root that is a file or does not
    // exist yet, the one writable path is the root itself. This compares spellings only, and links
    // are left to the next check.
    bool inside = infra::is_existing_dir(root) ? infra::path_starts_with(path, root)
                                        : same_components(path, root);
    if (!inside) {
      return std::unexpected(fmt::format(
          "PATH_HANDLE_SCOPE_VIOLATION: resolved write path '{}' must stay under handle root '{}'",
          path.string(), root.string()));
    }
  }
  auto contained = ensure_resolved_path_within_handle_root(token, root, path, intent);
  if (!contained) return std::unexpected(contained.error());
  return path;
}

// The code appears under both "error" and "error_code", and an absent suggestion is null instead
// of missing, so the object keeps the same nine keys for each kind of failure.
std::string structured_path_handle_error(std::string_view code, std::string_view handle,
                                         FsPathIntent intent, std::string_view message,
                                         std::string_view hint,
                                         std::optional<std::string_view> suggested_read_ref,
                                         std::optional<std::string_view> suggested_write_ref) {
  infra::OrderedJson error = infra::OrderedJson::object();
  error["error"] = std::string(code);
  error["error_code"] = std::string(code);
  error["hint"] = std::string(hint);
  error["message"] = std::string(message);
  error["requested_handle"] = trimmed(handle);
  error["requested_intent"] = std::string(fs_path_intent_text(intent));
  error["retryable"] = false;
  error["suggested_read_ref"] = infra::json_or_null(suggested_read_ref);
  error["suggested_write_ref"] = infra::json_or_null(suggested_write_ref);
  return infra::json_dump(error);
}

// Climbs from `path` to the nearest component that exists and returns that one in canonical form,
// without the missing part. With "/s" present and "/s/new" missing, "/s/new/a.txt" gives the
// canonical form of "/s".
std::expected<fs::path, std::string> canonicalize_existing_ancestor(const fs::path& path) {
  fs::path current = path;
  fs::path tail;  // components below `current` that do not exist
  int links_followed = 0;
  while (true) {
    std::error_code ec;
    // status() follows links, so a dangling link looks missing here; symlink_status() below
    // examines the link itself and tells the two cases apart.
    fs::file_status followed = fs::status(current, ec);
    if (fs::exists(followed)) break;
    fs::file_status own = fs::symlink_status(current, ec);
    // Once the allowance is used up, a link is handled like any missing component and the climb
    // goes on to its parent, so links that point at each other cannot loop forever.
    if (fs::is_symlink(own) && links_followed < kMaxDanglingLinks) {
      // A dangling link: what would be created is its target, so look there.
      fs::path target = fs::read_symlink(current, ec);
      if (!ec) {
        ++links_followed;
        // A relative target is counted from the link's own folder. The tail is put back because
        // the link may sit in mid-path: for "/s/l/x" with "l" leading to a missing "/out", the
        // search goes on below "/out", not below "/s".
        current = (target.is_absolute() ? target : current.parent_path() / target) / tail;
        tail.clear();
        continue;
      }
    }
    fs::path parent = current.parent_path();
    // The climb ends at "/", which is its own parent, or at an empty path when a relative one has
    // no component that exists.
    if (current.empty() || parent == current) {
      return std::unexpected(fmt::format(
          "PATH_HANDLE_SCOPE_VIOLATION: could not resolve any existing ancestor for '{}'",
          path.string()));
    }
    tail = current.filename() / tail;
    current = parent;
  }
  std::error_code ec;
  fs::path canonical = infra::canonical_path(current, ec);
  if (ec) {
    return std::unexpected(
        fmt::format("Failed to canonicalize path scope '{}': {}", current.string(), ec.message()));
  }
  return canonical;
}

// Compares places on disk, where the earlier checks compared text: "/s/l/x" is spelled under "/s",
// yet a link "l" may lead elsewhere. Both sides are made canonical because the root may itself be
// reached through a link.
std::expected<void, std::string> ensure_resolved_path_within_handle_root(
    std::string_view token, const fs::path& root, const fs::path& resolved, FsPathIntent intent) {
  if (!infra::is_existing_dir(root)) return {};
  auto canonical_root = canonicalize_existing_ancestor(root);
  if (!canonical_root) return std::unexpected(canonical_root.error());
  auto canonical_path = canonicalize_existing_ancestor(resolved);
  if (!canonical_path) return std::unexpected(canonical_path.error());
  if (infra::path_starts_with(*canonical_path, *canonical_root)) return {};
  return std::unexpected(fmt::format(
      "PATH_HANDLE_SCOPE_VIOLATION: resolved {} path '{}' escapes handle root '{}' for '{}'",
      fs_path_intent_text(intent), resolved.string(), root.string(),
      infra::trim_whitespace(token)));
}

// An empty path means `path` is the root, while nullopt means it lies outside. Spelling is tried
// first because it needs no disk access: "/s/a/b" under "/s" gives "a/b". The canonical forms are
// compared only if that fails, as when one side goes through a link.
std::optional<fs::path> relative_path_within_handle_root(const fs::path& path, const fs::path& root) {
  if (same_components(path, root)) return fs::path();
  if (infra::path_starts_with(path, root)) return components_after(path, root);
  auto canonical_path = canonicalize_existing_ancestor(path);
  auto canonical_root = canonicalize_existing_ancestor(root);
  if (!canonical_path || !canonical_root) return std::nullopt;
  if (same_components(*canonical_path, *canonical_root)) return fs::path();
  if (infra::path_starts_with(*canonical_path, *canonical_root)) {
    return components_after(*canonical_path, *canonical_root);
  }
  return std::nullopt;
}

std::optional<std::string> canonical_user_visible_ref_for_path(const ToolSessionState& state,
                                                               const fs::path& path) {
  // A lower priority wins, then a greater depth, then the token that sorts first.
  struct Candidate {
    int priority;
    std::size_t depth;
    std::string token;
    fs::path relative;
  };
  std::vector<Candidate> candidates;
  // Starts at the highest value so that the first root is examined whatever its rank.
  int best_priority = std::numeric_limits<int>::max();
  auto consider = [&](int priority, const std::string& token, const fs::path& root) {
    // A root of a later rank can never be chosen over a match already found,
    // so its resolution on disk is skipped.
    if (priority > best_priority) return;
    auto relative = relative_path_within_handle_root(path, root);
    if (!relative) return;
    std::size_t depth = static_cast<std::size_t>(std::distance(root.begin(), root.end()));
    candidates.push_back({priority, depth, token, std::move(*relative)});
    best_priority = std::min(best_priority, priority);
  };
  // The session folder goes first with the best rank, so for a path inside it the roots of later
  // ranks are skipped without touching the disk.
  consider(0, std::string(kSessionToken), state.session_dir);
  // The ranked roots depend on the map alone and are kept between calls;
  // whether the path lies under one is still decided on disk every time.
  thread_local KeptHandleSelection<std::pair<int, fs::path>> ranked_roots;
  const auto& handles = state.path_handles;
  // The rank is the first of the pair: session 0, mounted folder 1, upload or persistent file 2,
  // skill workspace 3. The remaining kinds get no rank, so a path reachable just through a tool
  // output yields no reference.
  const auto& roots = ranked_roots.follow(
      [&](const std::string& token) -> std::optional<std::pair<int, fs::path>> {
        auto found = handles.find(token);
        if (found == handles.end()) return std::nullopt;
        const PathHandleEntry& entry = found->second;
        if (is_session_token(token)) return std::pair{0, entry.resolved_path};
        if (entry.kind == PathHandleKind::mounted_folder) return std::pair{1, entry.resolved_path};
        if (entry.kind == PathHandleKind::upload || entry.kind == PathHandleKind::persistent_file)
          return std::pair{2, entry.resolved_path};
        if (entry.kind == PathHandleKind::skill_workspace) return std::pair{3, entry.resolved_path};
        return std::nullopt;
      },
      handles);
  for (const auto& [token, root] : roots) consider(root.first, token, root.second);
  if (candidates.empty()) return std::nullopt;
  // Depth is compared crosswise, so the deeper root sorts first. For "/d/p/f.txt" under mounts at
  // "/d" (2 components) and "/d/p" (3), both of rank 1, the second is chosen and the reference
  // ends in "/f.txt".
  auto best = std::min_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return std::tie(a.priority, b.depth, a.token) < std::tie(b.priority, a.depth, b.token);
  });
  std::string joined;
  for (const auto& component : best->relative) {
    if (component.empty()) continue;
    if (!joined.empty()) joined += '/';
    // File names can hold bytes that are not valid UTF-8, whereas the reference is passed on as
    // text.
    joined += infra::utf8_sanitize(component.string());
  }
  if (joined.empty()) return best->token;
  return best->token + "/" + joined;
}

// The time is stamped before pruning because a handle without one counts as time 0 and would be
// among the first to go. Registering a token again replaces its entry but keeps its old time, so
// it does not become newer.
void register_path_handle(ToolSessionState& state, std::string_view token, PathHandleEntry entry) {
  if (!registration_token_ok(token)) return;
  std::string key(token);
  state.path_handles.insert_or_assign(key, std::move(entry));
  ensure_durable_handle_registration_metadata(state, key);
  prune_durable_path_handles_with_protected(state, {});
}

// Prunes once, after the last insertion, with the batch's own tokens protected, so members of a
// batch cannot push each other out. A batch larger than the limit therefore stays whole until a
// later prune.
void register_path_handles_batch(ToolSessionState& state,
                                 std::vector<std::pair<std::string, PathHandleEntry>> handles) {
  std::set<std::string> protected_tokens;
  for (auto& [token, entry] : handles) {
    std::string key = trimmed(token);
    if (key.empty() || key.front() != '@') continue;
    state.path_handles.insert_or_assign(key, std::move(entry));
    ensure_durable_handle_registration_metadata(state, key);
    protected_tokens.insert(std::move(key));
  }
  prune_durable_path_handles_with_protected(state, protected_tokens);
}

// The handle must already be registered: the prune at the end removes metadata whose token has no
// entry, including what was just stored.
void register_path_handle_metadata(ToolSessionState& state, std::string_view token,
                                   PathHandleMetadata metadata) {
  if (!registration_token_ok(token)) return;
  std::string key(token);
  // A caller that gives no time keeps the stored one, so updating a MIME type, for example, does
  // not change the handle's age.
  if (!metadata.registered_at_ms) {
    auto stored = state.path_handle_metadata.find(key);
    if (stored != state.path_handle_metadata.end() && stored->second.registered_at_ms) {
      metadata.registered_at_ms = stored->second.registered_at_ms;
    } else {
      metadata.registered_at_ms = infra::now_unix_millis();
    }
  }
  state.path_handle_metadata.insert_or_assign(key, std::move(metadata));
  prune_durable_path_handles_with_protected(state, {});
}

// Stamps a durable handle once and leaves an existing time alone, so age counts from the first
// registration. Unknown tokens and kinds that are not durable are left without a time.
void ensure_durable_handle_registration_metadata(ToolSessionState& state, std::string_view token) {
  auto entry = state.path_handles.find(std::string(token));
  if (entry == state.path_handles.end() || !is_durable_path_handle_kind(entry->second.kind)) return;
  auto metadata = state.path_handle_metadata.find(entry->first);
  if (metadata != state.path_handle_metadata.end() && metadata->second.registered_at_ms) return;
  state.path_handle_metadata.update(entry->first, [](PathHandleMetadata& made) {
    if (!made.registered_at_ms) made.registered_at_ms = infra::now_unix_millis();
  });
}

// Nothing is returned for an unknown token, a kind that is not durable, or a handle that has no
// time yet.
std::optional<std::uint64_t> active_durable_handle_registered_at_ms(const ToolSessionState& state,
                                                                    std::string_view token) {
  std::string key(token);
  auto entry = state.path_handles.find(key);
  if (entry == state.path_handles.end() || !is_durable_path_handle_kind(entry->second.kind)) {
    return std::nullopt;
  }
  auto metadata = state.path_handle_metadata.find(key);
  if (metadata == state.path_handle_metadata.end()) return std::nullopt;
  return metadata->second.registered_at_ms;
}

namespace {

// Handles that end with the turn are removed by clear_expiring_path_handles, so they neither use
// up the limit nor become candidates for dropping.
bool counts_against_limit(const PathHandleEntry& entry, PathHandleKind kind) {
  return entry.kind == kind && !entry.expires_with_turn;
}

// Drops the oldest unprotected handles of `kind` until at most `limit` of
// the `count` it has are left.
void drop_oldest_of_kind(ToolSessionState& state, PathHandleKind kind, std::size_t limit, std::size_t count,
                         const std::set<std::string>& protected_tokens) {
  // Candidates are collected first and erased afterwards, so the map is not changed while it is
  // being walked.
  std::vector<std::pair<std::uint64_t, std::string>> candidates;
  for (const auto& [token, entry] : state.path_handles) {
    if (!counts_against_limit(entry, kind)) continue;
    if (protected_tokens.contains(token)) continue;
    // Files uploaded for the current turn and the package handle stay, even if the uploads then
    // remain over their limit.
    if (kind == PathHandleKind::upload &&
        (token == kPackageToken || std::ranges::find(state.turn_upload_handles, token) !=
                                       state.turn_upload_handles.end())) {
      continue;
    }
    auto metadata = state.path_handle_metadata.find(token);
    std::uint64_t registered_at = metadata != state.path_handle_metadata.end()
                                      ? metadata->second.registered_at_ms.value_or(0)
                                      : 0;
    candidates.emplace_back(registered_at, token);
  }
  // Pairs sort by time and then by token, so handles stamped in the same millisecond go in token
  // order.
  std::sort(candidates.begin(), candidates.end());
  // `count` must exceed `limit`, or the unsigned subtraction wraps; the caller checks this.
  // Protected handles can leave too few candidates: with 12 counted, a limit of 10 and one
  // candidate, one is dropped and 11 stay.
  std::size_t remove = std::min(count - limit, candidates.size());
  for (std::size_t i = 0; i < remove; ++i) {
    state.path_handles.erase(candidates[i].second);
    state.path_handle_metadata.erase(candidates[i].second);
  }
}

struct LimitedKind {
  PathHandleKind kind;
  std::size_t limit;
};

// A row's place here is also its index in the counts below. A durable kind without a row is not
// limited in number.
constexpr std::array<LimitedKind, 3> limited_kinds{{{PathHandleKind::upload, kUploadHandleLimit},
                                                    {PathHandleKind::persistent_file, kPersistentFileHandleLimit},
                                                    {PathHandleKind::tool_output, kToolOutputHandleLimit}}};

// How many handles of each limited kind count against its limit, kept
// between calls and brought up to date from the map's change record: every
// registration prunes, and counting every handle each time grows with the
// turn.
const std::array<std::size_t, limited_kinds.size()>& limited_kind_counts(const ToolSessionState& state) {
  // The two members belong together: `counts` is right only as long as each change that `counted`
  // reports is applied to it.
  struct Kept {
    KeptHandleSelection<std::size_t> counted;  // token -> its place in limited_kinds
    std::array<std::size_t, limited_kinds.size()> counts{};
  };
  thread_local Kept kept;
  const auto& handles = state.path_handles;
  // The first callback gives a token's present row, or nothing if it does not count. The second
  // receives the old and the new row, null for none: an upload that becomes a tool output lowers
  // counts[0] and raises counts[2].
  kept.counted.follow(
      [&](const std::string& token) -> std::optional<std::size_t> {
        auto found = handles.find(token);
        if (found == handles.end()) return std::nullopt;
        for (std::size_t i = 0; i < limited_kinds.size(); ++i)
          if (counts_against_limit(found->second, limited_kinds[i].kind)) return i;
        return std::nullopt;
      },
      [&](const std::string&, const std::size_t* was, const std::size_t* now) {
        if (was) --kept.counts[*was];
        if (now) ++kept.counts[*now];
      },
      handles);
  return kept.counts;
}

// The metadata keys no handle holds, kept like the counts above.
const std::map<std::string, bool>& orphan_metadata_keys(const ToolSessionState& state) {
  thread_local KeptHandleSelection<bool, 2> orphans;
  const auto& metadata = state.path_handle_metadata;
  const auto& handles = state.path_handles;
  // Both maps are followed because a change in either can make an orphan: metadata stored without
  // a handle, or a handle erased while its metadata stays.
  return orphans.follow(
      [&](const std::string& token) -> std::optional<bool> {
        if (metadata.contains(token) && !handles.contains(token)) return true;
        return std::nullopt;
      },
      metadata, handles);
}

}  // namespace

void prune_durable_path_handles_with_protected(ToolSessionState& state,
                                               const std::set<std::string>& protected_tokens) {
  // Every registration prunes, so the three kinds are counted in one walk
  // and the orphan check rides on it: under the limits, the usual case, one
  // walk of each map and nothing else.
  const auto counts = limited_kind_counts(state);
  const bool orphans = !orphan_metadata_keys(state).empty();
  bool dropped = false;
  // Each round drops handles of its own kind alone, so the counts copied before the loop stay
  // right for the kinds still to come.
  for (std::size_t i = 0; i < limited_kinds.size(); ++i) {
    // Besides saving work, this test keeps `count - limit` in drop_oldest_of_kind from wrapping
    // below zero.
    if (counts[i] <= limited_kinds[i].limit) continue;
    drop_oldest_of_kind(state, limited_kinds[i].kind, limited_kinds[i].limit, counts[i], protected_tokens);
    dropped = true;
  }
  if (orphans || dropped) remove_orphan_metadata(state);
}

// Resets what belongs to the previous turn. Clearing `turn_upload_handles` also ends the
// protection of those uploads, so the next prune may drop them by age.
void clear_expiring_path_handles(ToolSessionState& state) {
  state.path_handles.erase_if([](const auto& item) { return item.second.expires_with_turn; });
  remove_orphan_metadata(state);
  state.turn_upload_handles.clear();
  state.turn_source_refs.clear();
  state.current_turn_python_source_refs.clear();
}

bool remove_path_handle_and_metadata(ToolSessionState& state, std::string_view token) {
  std::string key(token);
  // Both results are stored before they are combined; with the calls inside the `||`, finding an
  // entry would skip erasing the metadata.
  bool had_entry = state.path_handles.erase(key) > 0;
  bool had_metadata = state.path_handle_metadata.erase(key) > 0;
  return had_entry || had_metadata;
}

// Rebuilds the handles that follow from the session folder, the loaded skills and the folder
// mounts. Stale ones are removed first and current ones added after; uploads, persistent files and
// tool outputs are left alone unless they hold one of the fixed tokens erased here.
void sync_session_path_handles(SessionState& state) {
  std::set<std::string> expected_workspaces;
  for (const auto& name : state.skills.loaded_skills) {
    expected_workspaces.insert(skill_named_workspace_handle(name));
  }
  // Mounted folders are all removed and built again below, so an unmounted one disappears and a
  // changed `writable` takes effect. Named workspaces go only when their skill is no longer
  // loaded.
  state.path_handles.erase_if([&](const auto& item) {
    const auto& [token, entry] = item;
    if (entry.kind == PathHandleKind::mounted_folder) return true;
    if (token == "@script_dir" || token == "@skill") return true;
    return entry.kind == PathHandleKind::skill_workspace && token.starts_with(kSkillWorkspacePrefix) &&
           !expected_workspaces.contains(token);
  });
  state.path_handles.insert_or_assign(
      std::string(kSessionToken),
      PathHandleEntry{state.session_dir, PathHandleKind::session, true, true, false});
  state.path_handles.erase("@skill_workspace");
  state.path_handle_metadata.erase("@skill_workspace");

  for (const auto& name : state.skills.loaded_skills) {
    // A name becomes a folder name; one holding NUL would name another folder.
    if (name.find('\0') != std::string::npos) continue;
    fs::path folder = state.session_dir / name;
    // A skill whose folder cannot be created is passed over, so one failure does not stop the
    // others from getting their handles.
    if (!infra::ensure_dir(folder)) continue;
    state.path_handles.insert_or_assign(
        skill_named_workspace_handle(name),
        PathHandleEntry{folder, PathHandleKind::skill_workspace, true, true, false});
  }

  for (const auto& mount : state.folder_mounts) {
    std::string root_text = trimmed(mount.root_path);
    if (root_text.empty() || root_text.find('\0') != std::string::npos) continue;
    // The tilde has to be expanded before the absolute test, which would otherwise refuse "~/docs"
    // as relative.
    fs::path root = expand_tilde_path(root_text);
    // A mount whose folder is missing has no handle after this run, since its old one was erased
    // above; a later sync adds it again once the folder is back.
    if (!root.is_absolute() || !infra::is_existing_dir(root)) continue;
    state.path_handles.insert_or_assign(
        std::string(kFolderPrefix) + trimmed(mount.mount_id),
        PathHandleEntry{root, PathHandleKind::mounted_folder, true, mount.writable, false});
  }
  // Must come after the additions: a mount's handle was erased and put back in this run, and an
  // earlier sweep would have taken its metadata in between.
  remove_orphan_metadata(state);
}

std::string skill_named_path_handle(std::string_view skill_name) {
  return std::string(kSkillSourcePrefix) + trimmed(skill_name);
}

// sync_session_path_handles uses this both to list the expected workspaces and to register them,
// so the two must agree: " pdf " gives "@skillws:pdf" in either place.
std::string skill_named_workspace_handle(std::string_view skill_name) {
  return std::string(kSkillWorkspacePrefix) + trimmed(skill_name);
}

}  // namespace ostrel::runtime
