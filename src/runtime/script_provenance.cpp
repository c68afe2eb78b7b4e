/*
 * Keeps a session's script records in a map keyed by normalized path, and hashes script content
 * for them. Lookup, insert and both removals derive the key through the same function, so they
 * agree on which file a path means. An insert gathers everything that can fail before it changes
 * the state, so a refused script leaves the earlier record as it was. No lock is taken here; the
 * caller must keep other threads off the state during a call.
 */
#include "runtime/script_provenance.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/hashing.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"
#include "infra/files/path_status.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHashBlockBytes = 8192;

std::expected<fs::path, std::string> canonical_path(const fs::path& path) {
  std::error_code ec;
  fs::path result = infra::canonical_path(path, ec);
  if (ec) return std::unexpected(ec.message());
  return result;
}

// The path's components without empty and "." ones (the root stays first).
std::vector<fs::path> meaningful_components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const auto& part : path) {
    // "/a/./b/" iterates as "/", "a", ".", "b" and an empty last part for the trailing slash; "/",
    // "a" and "b" remain.
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  return parts;
}

// The count must not exceed the number of parts.
fs::path join_components(const std::vector<fs::path>& parts, std::size_t count) {
  fs::path joined;
  for (std::size_t i = 0; i < count; ++i) joined /= parts[i];
  return joined;
}

}  // namespace

// A missing file still gets a key, so the record of a deleted script can be found and removed. If
// /w/link points to /data and holds no "new", then /w/link/new/x.py walks up past "new" to /w/link
// and becomes /data/new/x.py.
std::expected<std::string, std::string> normalize_script_provenance_key(const fs::path& path) {
  if (!path.is_absolute()) {
    return std::unexpected("script provenance path '" + infra::path_text(path) + "' must be absolute");
  }
  if (infra::path_exists(path)) {
    auto canonical = canonical_path(path);
    if (!canonical) return std::unexpected(canonical.error());
    return infra::path_text(*canonical);
  }
  // Walk up to the nearest existing ancestor, remembering the missing names.
  std::vector<fs::path> parts = meaningful_components(path);
  std::size_t count = parts.size();
  while (count > 1) {
    const fs::path& last = parts[count - 1];
    // A ".." under a missing folder cannot be resolved, since what it leads to depends on that
    // folder, so the walk stops there.
    if (last == ".." || last.has_root_path()) break;
    --count;
    fs::path ancestor = join_components(parts, count);
    if (infra::path_exists(ancestor)) {
      auto canonical = canonical_path(ancestor);
      if (!canonical) return std::unexpected(canonical.error());
      fs::path key = *canonical;
      for (std::size_t i = count; i < parts.size(); ++i) key /= parts[i];
      return infra::path_text(key);
    }
  }
  // Without a usable ancestor the path is the key just as it was given.
  return infra::path_text(path);
}

// Judged by name alone, without touching the disk. Empty and "." parts are dropped first, so
// "run.py/" answers like "run.py".
bool is_python_script_path(const fs::path& path) {
  std::vector<fs::path> parts = meaningful_components(path);
  if (parts.empty()) return false;
  const std::string& name = parts.back().native();
  if (name == ".." || parts.back().has_root_path()) return false;
  auto dot = name.rfind('.');
  // A dot in first place marks a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0) return false;
  std::string_view extension = std::string_view(name).substr(dot + 1);
  return extension.size() == 2 && (extension[0] == 'p' || extension[0] == 'P') &&
         (extension[1] == 'y' || extension[1] == 'Y');
}

std::expected<std::string, std::string> compute_file_sha256_hex(const fs::path& path) {
  auto file = infra::open_for_reading(path, O_RDONLY);
  if (!file) return std::unexpected(infra::file_error_text(file.error()));
  constexpr std::uint64_t limit = infra::kDefaultReadMaxBytes;
  const auto too_large = [] { return std::unexpected(infra::read_limit_error_text(infra::kFileTooLarge, limit)); };
  struct stat info {};
  // An early refusal that saves reading a file already known to be too large. The running count
  // below is what enforces the limit when the size is unknown or grows.
  if (::fstat(file->get(), &info) == 0 && info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) > limit)
    return too_large();
  infra::Sha256Stream hasher;
  std::vector<char> block(kHashBlockBytes);
  std::uint64_t hashed = 0;
  while (true) {
    ssize_t got = ::read(file->get(), block.data(), block.size());
    if (got < 0) {
      // A signal interrupted the read before it delivered data; trying again loses nothing.
      if (errno == EINTR) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    if (got == 0) break;
    hashed += static_cast<std::uint64_t>(got);
    // Checked before the block is hashed. A file of exactly the limit passes, one byte more fails.
    if (hashed > limit) return too_large();
    hasher.update(std::string_view(block.data(), static_cast<std::size_t>(got)));
  }
  return hasher.finish_hex();
}

// Gives a copy of the record. The file is not read again, so the hash describes the content at
// recording time. A path without a valid key looks the same as one without a record.
std::optional<SessionScriptProvenanceRecord> get_script_provenance(const ToolSessionState& state,
                                                                   const fs::path& path) {
  auto key = normalize_script_provenance_key(path);
  if (!key) return std::nullopt;
  auto found = state.script_provenance.find(*key);
  if (found == state.script_provenance.end()) return std::nullopt;
  return found->second;
}

std::expected<SessionScriptProvenanceRecord, std::string> upsert_script_provenance_with_origin(
    ToolSessionState& state, const fs::path& path, SessionScriptProvenanceKind kind,
    std::optional<std::string_view> derived_from, std::optional<PathHandleKind> source_handle_kind,
    bool has_untrusted_origin) {
  if (!is_python_script_path(path)) {
    return std::unexpected("script provenance only supports python files, got '" + infra::path_text(path) + "'");
  }
  auto key = normalize_script_provenance_key(path);
  if (!key) return std::unexpected(key.error());
  auto hash = compute_file_sha256_hex(path);
  if (!hash) return std::unexpected(hash.error());

  SessionScriptProvenanceRecord record;
  record.path = *key;
  record.kind = kind;
  record.content_sha256 = std::move(*hash);
  record.updated_at = infra::now_unix_millis();
  if (derived_from) {
    // An origin of nothing but whitespace is recorded as no origin.
    std::string_view trimmed = infra::trim_whitespace(*derived_from);
    if (!trimmed.empty()) record.derived_from = std::string(trimmed);
  }
  record.source_handle_kind = source_handle_kind;
  record.has_untrusted_origin = has_untrusted_origin;
  state.script_provenance.insert_or_assign(*key, record);
  return record;
}

// True when a record was erased. The script itself need not exist any more.
bool remove_script_provenance(ToolSessionState& state, const fs::path& path) {
  auto key = normalize_script_provenance_key(path);
  if (!key) return false;
  return state.script_provenance.erase(*key) > 0;
}

std::size_t remove_script_provenance_under(ToolSessionState& state, const fs::path& folder) {
  auto key = normalize_script_provenance_key(folder);
  if (!key) return 0;
  fs::path root(*key);
  std::size_t removed = 0;
  for (auto it = state.script_provenance.begin(); it != state.script_provenance.end();) {
    // Compared as paths, not as text: the folder /w/a takes /w/a/x.py with it but leaves
    // /w/ab/x.py.
    if (infra::path_starts_with(fs::path(it->first), root)) {
      // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
      it = state.script_provenance.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  return removed;
}

}  // namespace ostrel::runtime
