/*
 * Decides from path text whether a file is listed or a folder walked, and turns a written path
 * into a regular file inside a session folder. The listing rules never touch the disk: the walk
 * filter and the file test both split the path and ask type_folder_index where an Office job
 * begins. Resolution starts from an OpenedSessionFolder, whose descriptor and canonical path must
 * name the same folder. resolve_candidate_in looks plain names up from that descriptor and adds to
 * the folder's map of opened subfolders, so calls sharing one object change it. Paths this lookup
 * cannot settle are resolved in full and checked against the canonical folder.
 */
#include "runtime/session_outputs/output_rules.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "infra/files/confined_open.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::runtime::session_outputs {
namespace {

namespace fs = std::filesystem;

struct TypeRow {
  std::string_view extension;
  std::string_view type;
};

// Keys are lower case and carry no dot, because file_type_for_path lowers the extension before it
// compares; a key with a capital would never match.
constexpr std::array<TypeRow, 24> kFileTypes{{
    {"htm", "html"},  {"html", "html"}, {"ppt", "ppt"},    {"pptx", "ppt"},  {"doc", "word"},   {"docx", "word"},
    {"xls", "excel"}, {"xlsx", "excel"}, {"csv", "excel"}, {"pdf", "pdf"},   {"png", "image"},  {"jpg", "image"},
    {"jpeg", "image"}, {"gif", "image"}, {"svg", "image"}, {"webp", "image"}, {"zip", "zip"},   {"tar", "zip"},
    {"tgz", "zip"},   {"rar", "zip"},   {"gz", "zip"},     {"7z", "zip"},    {"txt", "text"},   {"md", "text"},
}};

constexpr std::array<std::string_view, 8> kWorkFolders{"qa",      "layout",  "slides",  "assets",
                                                       "scratch", "preview", "builder", "builders"};
constexpr std::array<std::string_view, 3> kTypeFolders{"presentations", "spreadsheets", "documents"};
constexpr std::array<std::string_view, 7> kSkippedFolders{"scripts",     "__pycache__",  "tool_results", "tool_bundles",
                                                          "source_index", "node_modules", "payload_dumps"};
// Compared with the whole name, case included. chat.md is the one entry whose extension has a type
// in kFileTypes, so without this list it would be shown as a text output.
constexpr std::array<std::string_view, 9> kHiddenFiles{"chat.md",
                                                       "chat.session.json",
                                                       "session.runtime.json",
                                                       "session.runtime.journal.jsonl",
                                                       "turn_diagnostics.jsonl",
                                                       "session_tool_index.json",
                                                       "turn_context_index.json",
                                                       "session_usage_summary.json",
                                                       "session_usage_events.jsonl"};

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), text) != set.end();
}

// A start at or past the end gives false, so callers may pass an index beyond the type folder
// without checking the length first.
bool any_in(const std::vector<std::string_view>& components, std::size_t from, auto&& test) {
  for (std::size_t i = from; i < components.size(); ++i)
    if (test(components[i])) return true;
  return false;
}

// The components of a path text as the path would give them, "/" first for
// an absolute one, doubled and trailing slashes left out. They stay raw: an
// invalid UTF-8 byte never equals the ASCII names the rules look for, so
// they compare as their lossy texts would.
std::vector<std::string_view> split_components(std::string_view text) {
  // "/a//b/" gives "/", "a", "b". The pieces are views into the given text, which must outlive
  // them.
  std::vector<std::string_view> components;
  if (text.starts_with('/')) components.emplace_back("/");
  for (std::size_t pos = 0; pos < text.size();) {
    // Without a further slash the end of the text stands in for it; pos then becomes size + 1 and
    // the loop ends.
    std::size_t slash = std::min(text.find('/', pos), text.size());
    if (slash > pos) components.push_back(text.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return components;
}

// The final component as the path would give it: empty after a trailing slash.
std::string_view final_component(std::string_view text) {
  std::size_t slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

template <typename Components>
std::optional<std::size_t> type_folder_index(const Components& components) {
  std::size_t n = components.size();
  // Only the first "outputs" counts. When no type folder follows it closely enough, a later
  // "outputs" is not tried.
  auto outputs = std::find(components.begin(), components.end(), "outputs");
  if (outputs == components.end()) return std::nullopt;
  std::size_t o = static_cast<std::size_t>(outputs - components.begin());
  // For outputs/documents/job/a.docx, o is 0 and n is 4, so 4 > 3 holds and the result is 1.
  // outputs/documents/a.docx has n = 3 and gives none: a file directly in the type folder belongs
  // to no job.
  if (o + 1 < n && is_one_of(components[o + 1], kTypeFolders) && n > o + 3) return o + 1;
  // The same with one folder between: outputs/x/documents/job/a.docx has n = 5, and 5 > 4 gives 2.
  if (o + 2 < n && is_one_of(components[o + 2], kTypeFolders) && n > o + 4) return o + 2;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> file_type_for_path(std::string_view path) {
  std::string_view name = final_component(path);
  auto dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension, so ".pdf" has no type, nor has "report."
  // with nothing after the dot. "a.tar.gz" is judged by "gz" alone.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string_view extension = name.substr(dot + 1);
  if (!infra::is_valid_utf8(extension)) return std::nullopt;
  std::string lowered = infra::ascii_lowercase(extension);
  for (const auto& row : kFileTypes)
    if (row.extension == lowered) return std::string(row.type);
  return std::nullopt;
}

std::optional<std::size_t> office_workflow_type_index(const std::vector<std::string>& components) {
  return type_folder_index(components);
}

bool should_descend_entry(std::string_view path, std::size_t depth, bool is_directory) {
  if (depth == 0 || !is_directory) return true;
  std::vector<std::string_view> components = split_components(path);
  if (components.empty()) return true;
  std::string_view name = components.back();
  if (auto t = type_folder_index(components)) {
    // The search starts right after the type folder and includes the entry itself, so a work
    // folder at or below "final" is still walked.
    bool final_after = any_in(components, *t + 1, [](std::string_view c) { return c == "final"; });
    // Only the entry's own name is tested here, not its ancestors. outputs/documents/job/qa is
    // skipped, while outputs/documents/qa is entered, since with one component after the type
    // folder type_folder_index finds no job.
    if (!final_after && is_one_of(name, kWorkFolders)) return false;
  }
  if (name.starts_with('.')) return false;
  return !is_one_of(name, kSkippedFolders);
}

bool is_visible_output_file(std::string_view path) {
  std::string_view raw_name = final_component(path);
  if (raw_name.empty() || !infra::is_valid_utf8(raw_name)) return false;
  if (raw_name.starts_with('.') || is_one_of(raw_name, kHiddenFiles)) return false;
  if (!file_type_for_path(path)) return false;
  std::vector<std::string_view> components = split_components(path);
  if (auto t = type_folder_index(components)) {
    // Starts one component later than the "final" search below, so the job folder's own name
    // cannot hide its files: outputs/documents/qa/a.docx stays visible.
    // outputs/documents/job/qa/a.docx is hidden, and outputs/documents/job/final/qa/a.docx is
    // visible again.
    bool triggered =
        any_in(components, *t + 2, [](std::string_view c) { return c == "final" || is_one_of(c, kWorkFolders); });
    if (triggered && !any_in(components, *t + 1, [](std::string_view c) { return c == "final"; })) return false;
  }
  return true;
}

namespace {

// The components of `path` after those of `folder` as written, when every one
// is a plain name (no "", "." or ".."); none otherwise or when there are none.
std::optional<fs::path> plain_path_below(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f) {
    // A folder written with a trailing slash ends in an empty component that the path below it
    // lacks. Skipping it lets "/s/a/" match "/s/a/out/x.pdf" and leave "out/x.pdf".
    if (f->empty()) continue;
    if (p == path.end() || *p != *f) return std::nullopt;
    ++p;
  }
  fs::path rest;
  for (; p != path.end(); ++p) {
    // These components could change which folder the rest refers to, so such a path has no plain
    // form and the caller resolves it in full.
    if (p->empty() || *p == "." || *p == "..") return std::nullopt;
    rest /= *p;
  }
  if (rest.empty()) return std::nullopt;
  return rest;
}

// Folders below one session folder kept open for the files named in them.
constexpr std::size_t kKeptSubfolders = 64;

// True when the canonical path still names the opened folder (no swap between the two looks).
bool names_same_folder(const fs::path& canonical, int fd) {
  // An inode number is unique only within its device, so both have to agree.
  struct stat by_path {}, by_fd {};
  return ::stat(canonical.c_str(), &by_path) == 0 && ::fstat(fd, &by_fd) == 0 && by_path.st_dev == by_fd.st_dev &&
         by_path.st_ino == by_fd.st_ino;
}

}  // namespace

std::optional<OpenedSessionFolder> open_session_folder(const fs::path& folder) {
  // O_PATH gives a descriptor that serves as a starting point for lookups but cannot read the
  // folder. This open follows links, so the canonical path is worked out separately and then
  // compared with it.
  infra::UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  auto canonical = canonical_file_path(folder);
  if (!canonical || !names_same_folder(*canonical, fd.get())) return std::nullopt;
  return OpenedSessionFolder{folder, std::move(*canonical), std::move(fd)};
}

std::optional<OpenedSessionFolder> open_session_folder_in(const OpenedSessionFolder& parent, const fs::path& folder) {
  // Compares the paths as written: the folder must be the parent's spelling plus one name. A
  // trailing slash leaves no filename and goes to the full resolution.
  if (folder.parent_path() == parent.folder && folder.has_filename()) {
    fs::path name = folder.filename();
    if (auto fd = infra::open_linkless_below(parent.fd.get(), name, O_PATH | O_DIRECTORY)) {
      // No link was crossed, so the parent's canonical path plus the name is already canonical and
      // needs no realpath.
      return OpenedSessionFolder{folder, parent.canonical / name, std::move(*fd)};
    } else if (fd.error() == ENOENT || fd.error() == ENOTDIR) {
      // A missing entry or one that is no directory settles the answer; other errors leave it open
      // and fall through.
      return std::nullopt;
    }
  }
  // A link to a folder, or a folder elsewhere: resolved from "/".
  return open_session_folder(folder);
}

std::optional<ResolvedCandidatePath> resolve_candidate_in(OpenedSessionFolder& folder, std::string_view raw) {
  std::string_view trimmed = infra::trim_whitespace(raw);
  if (trimmed.empty() || trimmed.starts_with("http://") || trimmed.starts_with("https://")) return std::nullopt;
  fs::path given{std::string(trimmed)};
  // An absolute path is taken as given, and whether it lies in the session folder is decided
  // further down.
  fs::path path = given.is_absolute() ? given : folder.folder / given;
  // A path of plain names below the folder that meets no link is the
  // folder's canonical path with those names appended. Its folder is opened
  // from the session folder's descriptor without following a link, and the
  // file is looked at in it. Links, "..", and paths written another way are
  // resolved from "/" below.
  if (auto below = plain_path_below(path, folder.folder)) {
    fs::path parent = below->parent_path();
    int at = folder.fd.get();
    int error = 0;
    // Owns the descriptor when the map is full, so `at` stays open until the fstatat below. It is
    // declared outside the block for that reason.
    std::expected<infra::UniqueFd, int> uncached = std::unexpected(0);
    if (!parent.empty()) {
      auto kept = folder.subfolders.find(parent);
      const std::expected<infra::UniqueFd, int>* opened = kept != folder.subfolders.end() ? &kept->second : nullptr;
      if (opened == nullptr) {
        uncached = infra::open_linkless_below(folder.fd.get(), parent, O_PATH | O_DIRECTORY);
        opened = &uncached;
        // Failures are kept as well as descriptors, so many files named in one missing folder cost
        // one lookup. Map nodes do not move on later insertions, so the pointer stays valid. Past
        // the limit each call opens its own descriptor and closes it on return.
        if (folder.subfolders.size() < kKeptSubfolders)
          opened = &folder.subfolders.emplace(parent, std::move(uncached)).first->second;
      }
      if (*opened) {
        at = (*opened)->get();
      } else {
        error = opened->error();
      }
    }
    // Missing is final. Any other error skips the look at the file and leaves the path to the full
    // resolution.
    if (error == ENOENT || error == ENOTDIR) return std::nullopt;
    struct stat metadata {};
    if (error == 0) {
      // Looks at the entry itself: a link is seen as a link and falls through to the code below,
      // while a folder, socket or other special file is refused at once.
      if (::fstatat(at, below->filename().c_str(), &metadata, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
      } else if (S_ISREG(metadata.st_mode)) {
        return ResolvedCandidatePath{std::move(path), folder.canonical / *below, metadata};
      } else if (!S_ISLNK(metadata.st_mode)) {
        return std::nullopt;
      }
    }
  }
  std::error_code ec;
  // Follows links, so a link to a regular file passes here; the canonical check after it refuses
  // one whose target lies outside the session folder.
  auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  auto target = canonical_file_path(path);
  if (!target || !infra::path_starts_with(*target, folder.canonical)) return std::nullopt;
  // The metadata stays empty on this route, so a caller that needs it has to stat the file itself.
  return ResolvedCandidatePath{std::move(path), std::move(*target), std::nullopt};
}

std::optional<fs::path> resolve_candidate_path(const fs::path& session_dir, std::string_view raw) {
  auto folder = open_session_folder(session_dir);
  if (!folder) return std::nullopt;
  auto resolved = resolve_candidate_in(*folder, raw);
  if (!resolved) return std::nullopt;
  return std::move(resolved->path);
}

std::optional<fs::path> canonical_file_path(const fs::path& path) {
  char resolved[PATH_MAX];
  // Needs every component to exist, so a path to a file not yet created gives none.
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return fs::path(resolved);
}

bool path_stays_in_session_root(const fs::path& session_dir, const fs::path& path) {
  auto root = canonical_file_path(session_dir);
  if (!root) return false;
  auto target = canonical_file_path(path);
  return target && infra::path_starts_with(*target, *root);
}

std::optional<std::string> canonical_path_key(const fs::path& path) {
  auto canonical = canonical_file_path(path);
  if (!canonical) return std::nullopt;
  return infra::path_text(*canonical);
}

std::uint64_t metadata_modified_ms(const struct stat& metadata) {
  // A negative count of seconds would wrap to a huge number in the unsigned cast below.
  if (metadata.st_mtim.tv_sec < 0) return 0;
  // 12 s and 345678901 ns give 12000 + 345 = 12345.
  return static_cast<std::uint64_t>(metadata.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(metadata.st_mtim.tv_nsec) / 1'000'000;
}

}  // namespace ostrel::runtime::session_outputs
