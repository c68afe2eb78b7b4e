/*
 * Prepares a local file for sharing and stages a skill package that was received. On the way out,
 * a request's path is resolved to one canonical file inside the session folder or the skill
 * exports folder, then read under a size limit and returned in base64. On the way in, the text
 * fields are checked, the package is decoded and looked through as a zip, and only then written to
 * the imports folder under a new name. The failures worded here are strings that begin with a
 * fixed code, some followed by a more detailed text.
 */
#include "hub/hub_shared_resources.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "infra/files/atomic_file.hpp"
#include "infra/files/beside_target_temps.hpp"
#include "hub/hub_paths.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/files/zip_archive.hpp"
#include "infra/hashing.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_folders.hpp"

namespace ostrel::hub {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view session_prefix = "@session/";


// An empty answer stands for a missing, bare `.` or non-UTF-8 extension, and for a dot file such
// as `.html`, which has no extension in std::filesystem. The callers compare with fixed names, so
// all of these are refused as an unsupported type.
std::string lowered_extension(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension.size() < 2 || !infra::is_valid_utf8(extension)) return {};
  return infra::ascii_lowercase(std::string_view(extension).substr(1));
}


// The metadata checks of a file to share, its final link not followed.
std::expected<void, std::string> check_file_metadata(const fs::path& path, std::uint64_t limit) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || status.type() == fs::file_type::not_found) return std::unexpected(std::string("SHARED_RESOURCE_FILE_NOT_FOUND"));
  // The link test comes before the size, because file_size would follow a link and measure its
  // target.
  if (fs::is_symlink(status)) return std::unexpected(std::string("SHARED_RESOURCE_FILE_SYMLINK_NOT_ALLOWED"));
  if (!fs::is_regular_file(status)) return std::unexpected(std::string("SHARED_RESOURCE_FILE_NOT_REGULAR"));
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::unexpected(std::string("SHARED_RESOURCE_FILE_NOT_FOUND"));
  if (size == 0) return std::unexpected(std::string("SHARED_RESOURCE_FILE_EMPTY"));
  // A size equal to the limit passes. This is an early answer: read_shareable_file_with_limit
  // applies the limit again to the bytes it reads.
  if (size > limit) return std::unexpected(std::string("SHARED_RESOURCE_FILE_TOO_LARGE"));
  return {};
}

// Resolves links in the parent folders too, so the containment checks compare real places and not
// spellings.
std::expected<fs::path, std::string> canonical_file(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = infra::canonical_path(path, ec);
  if (ec) return std::unexpected("SHARED_RESOURCE_FILE_CANONICALIZE_FAILED: " + ec.message());
  return canonical;
}


// Splits at `/` only, though trailing backslashes are dropped: `a/b/` gives `b`, while `dir\x.zip`
// stays whole and clean_name later makes it `dir-x.zip`.
std::string_view last_component(std::string_view name) {
  while (name.ends_with('/') || name.ends_with('\\')) name.remove_suffix(1);
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Every entry is looked at: a name that leaves the archive fails wherever it
// stands, and some file entry must be "SKILL.md".
std::expected<void, std::string> check_package_entries(const infra::ZipReader& archive) {
  const auto invalid = [](const std::string& text) {
    return std::unexpected("SHARED_RESOURCE_SKILL_PACKAGE_ZIP_INVALID: " + text);
  };
  bool has_skill_md = false;
  for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
    auto info = archive.entry(index);
    if (!info) return invalid(info.error());
    if (auto opens = archive.check_entry_opens(index); !opens) return invalid(opens.error());
    if (!entry_name_stays_inside(info->name)) {
      return std::unexpected(std::string("SHARED_RESOURCE_SKILL_PACKAGE_PATH_FORBIDDEN"));
    }
    // `SKILL.md` may sit at any depth, with exactly this spelling; a directory of that name
    // doesn't count. An empty archive fails the check after the loop.
    if (!info->directory && last_component(info->name) == "SKILL.md") has_skill_md = true;
  }
  if (!has_skill_md) return std::unexpected(std::string("SHARED_RESOURCE_SKILL_PACKAGE_SKILL_MD_REQUIRED"));
  return {};
}

// Keeps ASCII letters, digits and `extra`; anything else (each character,
// not each byte) becomes "-"; "-" trimmed from both ends.
std::string clean_name(std::string_view text, std::string_view extra) {
  // For example, `my skill(1).zip` with `._-` as `extra` becomes `my-skill-1-.zip`; runs of `-`
  // aren't merged.
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = infra::utf8_char_length(text, i);
    const char c = text[i];
    const bool keep = length == 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                      extra.find(c) != std::string_view::npos);
    out += keep ? c : '-';
    i += length;
  }
  const std::size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of('-') - first + 1);
}

}  // namespace

std::expected<PreparedSharedResourceUploadFile, std::string> prepare_shared_resource_upload_file_impl(
    const PrepareSharedResourceUploadFileRequest& request) {
  const std::string share_type = infra::ascii_lowercase(infra::trim_whitespace(request.share_type));
  const bool skill = share_type == "skill";
  if (!skill && !share_type.empty() && share_type != "html") {
    return std::unexpected(std::string("SHARED_RESOURCE_SHARE_TYPE_UNSUPPORTED"));
  }
  auto path = skill ? resolve_shareable_skill_package_path(request.file_path) : resolve_shareable_html_path(request);
  if (!path) return std::unexpected(std::move(path.error()));
  const std::string filename = path->filename().string();
  if (filename.empty() || !infra::is_valid_utf8(filename)) {
    return std::unexpected(std::string("SHARED_RESOURCE_INVALID_FILE_NAME"));
  }
  auto bytes = read_shareable_file_with_limit(*path, skill ? shared_skill_package_max_bytes : shared_html_max_bytes);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The size is that of the bytes read, not the one seen earlier in the metadata, so it agrees
  // with the data sent.
  return PreparedSharedResourceUploadFile{.filename = filename,
                                          .content_type = skill ? "application/zip" : "text/html",
                                          .file_size = bytes->size(),
                                          .data_base64 = infra::base64_encode(*bytes)};
}

std::expected<std::string, std::string> read_shareable_file_with_limit(const fs::path& path, std::uint64_t limit) {
  // The flags matter if the path has changed since it was checked: O_NOFOLLOW fails on a link,
  // O_NONBLOCK keeps a named pipe from hanging the open, and O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  infra::UniqueFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)};
  if (!file) return std::unexpected("SHARED_RESOURCE_FILE_READ_FAILED: " + errno_text(errno));
  auto bytes = infra::read_fd_bytes(file.get(), limit);
  // kFileTooLarge is a marker of its own among the error numbers, so it is sorted out before
  // errno_text words the rest.
  if (!bytes && bytes.error() == infra::kFileTooLarge)
    return std::unexpected(std::string("SHARED_RESOURCE_FILE_TOO_LARGE"));
  if (!bytes) return std::unexpected("SHARED_RESOURCE_FILE_READ_FAILED: " + errno_text(bytes.error()));
  if (bytes->empty()) return std::unexpected(std::string("SHARED_RESOURCE_FILE_EMPTY"));
  return std::move(*bytes);
}

// Stricter than entry_name_stays_inside: any `..` component is refused, even in `a/../b`. `./a//b`
// comes back as `a/b`, and `.` is refused because nothing is left of it.
std::expected<fs::path, std::string> validate_safe_relative_path(std::string_view text) {
  const auto unsafe = [] { return std::unexpected(std::string("SHARED_RESOURCE_UNSAFE_RELATIVE_PATH")); };
  if (text.empty() || text.starts_with('/')) return unsafe();
  fs::path out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    const std::string_view part = text.substr(start, slash - start);
    if (part == "..") return unsafe();
    if (!part.empty() && part != ".") out /= std::string(part);
    start = slash + 1;
  }
  if (out.empty()) return unsafe();
  return out;
}

// None means that this base is left out, which is also what a bad `@session/` path gets. The
// result isn't checked for containment: an absolute path or one with `..` may point outside, and
// validate_candidate_share_file has to decide on the final file.
std::optional<fs::path> clean_base_path(const std::optional<std::string>& text, const fs::path& session_root) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = infra::trim_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.size() > 8 && trimmed.starts_with(session_prefix)) {
    auto rest = validate_safe_relative_path(trimmed.substr(session_prefix.size()));
    if (!rest) return std::nullopt;
    return session_root / *rest;
  }
  const fs::path path{std::string(trimmed)};
  if (path.is_absolute()) return path;
  return session_root / path;
}

std::expected<fs::path, std::string> validate_candidate_share_file(const fs::path& candidate,
                                                                   const fs::path& session_root) {
  // Runs before the path is made canonical; afterwards a final link would be replaced by its
  // target and could no longer be refused.
  if (auto checked = check_file_metadata(candidate, shared_html_max_bytes); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  const std::string extension = lowered_extension(candidate);
  if (extension != "html" && extension != "htm") {
    return std::unexpected(std::string("SHARED_RESOURCE_FILE_TYPE_UNSUPPORTED"));
  }
  auto canonical = canonical_file(candidate);
  if (!canonical) return canonical;
  if (!inside_by_components(*canonical, session_root)) {
    return std::unexpected(std::string("SHARED_RESOURCE_FILE_OUTSIDE_SESSION"));
  }
  return canonical;
}

std::expected<fs::path, std::string> resolve_shareable_html_path(const PrepareSharedResourceUploadFileRequest& request) {
  const std::string_view session_id = infra::trim_whitespace(request.session_id);
  if (session_id.empty()) return std::unexpected(std::string("SHARED_RESOURCE_SESSION_ID_REQUIRED"));
  auto folder = runtime::select_canonical_session_folder(session_id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (!*folder) return std::unexpected(std::string("SHARED_RESOURCE_SESSION_NOT_FOUND"));
  std::error_code ec;
  const fs::path root = infra::canonical_path(**folder, ec);
  if (ec) return std::unexpected("SHARED_RESOURCE_SESSION_ROOT_INVALID: " + ec.message());

  const std::string_view file_path = infra::trim_whitespace(request.file_path);
  // Naming the session folder itself names no file. `@session/` alone isn't caught here but fails
  // below as an empty relative path.
  if (file_path.empty() || file_path == "@session") {
    return std::unexpected(std::string("SHARED_RESOURCE_FILE_PATH_REQUIRED"));
  }
  if (file_path.size() > 8 && file_path.starts_with(session_prefix)) {
    auto rest = validate_safe_relative_path(file_path.substr(session_prefix.size()));
    if (!rest) return std::unexpected(std::move(rest.error()));
    return validate_candidate_share_file(root / *rest, root);
  }
  const fs::path given{std::string(file_path)};
  if (given.is_absolute()) return validate_candidate_share_file(given, root);

  auto relative = validate_safe_relative_path(file_path);
  if (!relative) return std::unexpected(std::move(relative.error()));
  // Every candidate is tried, not just up to the first hit, so that an ambiguous path is noticed.
  // With `out` as a base, `report.html` is refused if both the session folder and `out` hold one;
  // with `.` as the base, both candidates lead to the same canonical file and it counts once.
  std::vector<fs::path> candidates{root / *relative};
  if (auto base = clean_base_path(request.base_dir, root)) candidates.push_back(*base / *relative);
  for (const auto& base_dir : request.base_dirs.value_or(std::vector<std::string>{})) {
    if (auto base = clean_base_path(base_dir, root)) candidates.push_back(*base / *relative);
  }
  // Reported only when no candidate passes, and then it is the error of the last one that failed:
  // a wrong type in the session folder gives way to a missing file in the last base.
  std::string last_error = "SHARED_RESOURCE_FILE_NOT_FOUND";
  std::vector<fs::path> found;
  for (const auto& candidate : candidates) {
    auto checked = validate_candidate_share_file(candidate, root);
    if (!checked) {
      last_error = std::move(checked.error());
    } else if (std::find(found.begin(), found.end(), *checked) == found.end()) {
      found.push_back(std::move(*checked));
    }
  }
  if (found.empty()) return std::unexpected(std::move(last_error));
  if (found.size() > 1) return std::unexpected("SHARED_RESOURCE_RELATIVE_PATH_AMBIGUOUS: " + std::string(file_path));
  return found.front();
}

bool is_skill_package_path(const fs::path& path) {
  const std::string extension = lowered_extension(path);
  return extension == "zip" || extension == "skill";
}

// Packages have no session to be resolved against, so only absolute paths inside the exports
// folder pass.
std::expected<fs::path, std::string> resolve_shareable_skill_package_path(std::string_view file_path) {
  const std::string_view trimmed = infra::trim_whitespace(file_path);
  if (trimmed.empty()) return std::unexpected(std::string("SHARED_RESOURCE_FILE_PATH_REQUIRED"));
  const fs::path path{std::string(trimmed)};
  if (!path.is_absolute()) return std::unexpected(std::string("SHARED_RESOURCE_SKILL_PACKAGE_OUTSIDE_EXPORTS"));
  auto exports = infra::skill_package_exports_dir();
  if (!exports) return std::unexpected(std::move(exports.error()));
  std::error_code ec;
  const fs::path exports_root = infra::canonical_path(*exports, ec);
  if (ec) return std::unexpected("SHARED_RESOURCE_SKILL_EXPORTS_DIR_INVALID: " + ec.message());
  if (auto checked = check_file_metadata(path, shared_skill_package_max_bytes); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (!is_skill_package_path(path)) return std::unexpected(std::string("SHARED_RESOURCE_FILE_TYPE_UNSUPPORTED"));
  auto canonical = canonical_file(path);
  if (!canonical) return canonical;
  if (!inside_by_components(*canonical, exports_root)) {
    return std::unexpected(std::string("SHARED_RESOURCE_SKILL_PACKAGE_OUTSIDE_EXPORTS"));
  }
  // The package is opened and its entries checked before the path is handed back, so a bad zip is
  // refused before any of it is encoded.
  const int fd = ::open(canonical->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected("SHARED_RESOURCE_SKILL_PACKAGE_OPEN_FAILED: " + errno_text(errno));
  auto archive = infra::ZipReader::open_fd(fd);
  if (!archive) return std::unexpected("SHARED_RESOURCE_SKILL_PACKAGE_ZIP_INVALID: " + archive.error());
  if (auto entries = check_package_entries(*archive); !entries) return std::unexpected(std::move(entries.error()));
  return canonical;
}

std::expected<void, std::string> validate_skill_package_zip_bytes(std::string_view bytes) {
  auto archive = infra::ZipReader::open_bytes(bytes);
  if (!archive) return std::unexpected("SHARED_RESOURCE_SKILL_PACKAGE_ZIP_INVALID: " + archive.error());
  return check_package_entries(*archive);
}

std::expected<fs::path, std::string> shared_skill_imports_dir() {
  auto root = infra::user_data_root_dir();
  if (!root) return std::unexpected(std::move(root.error()));
  // A staged package is the program's own until the user installs it.
  auto dir = infra::ensure_private_dir(*root / "cache" / "skill-imports");
  if (!dir) return std::unexpected(std::move(dir.error()));
  return *dir;
}

std::expected<void, std::string> write_import_file_atomically(const fs::path& destination, std::string_view bytes) {
  const fs::path parent = destination.parent_path();
  if (parent.empty()) return std::unexpected(std::string("SHARED_SKILL_IMPORT_DEST_INVALID"));
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected("SHARED_SKILL_IMPORT_DIR_CREATE_FAILED: " + ec.message());
  // rename works in one step only within one file system, so the temporary path has to lie on the
  // destination's.
  const infra::BesideTargetTemp temp_file(destination);
  const fs::path& temp = temp_file.path();
  {
    // Only this block holds the file open, so it is closed before the rename. Mode 0600 gives no
    // access to the group or to others.
    infra::UniqueFd file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (!file) return std::unexpected("SHARED_SKILL_IMPORT_WRITE_FAILED: " + errno_text(errno));
    std::string_view rest = bytes;
    while (!rest.empty()) {
      // write may take only part of the data, so the loop goes on with the rest; an interrupted
      // call is repeated.
      const ssize_t wrote = ::write(file.get(), rest.data(), rest.size());
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        // errno is saved before unlink can change it. A write of 0 bytes sets no errno, so EIO is
        // used for it.
        const int error = wrote < 0 ? errno : EIO;
        ::unlink(temp.c_str());
        return std::unexpected("SHARED_SKILL_IMPORT_WRITE_FAILED: " + errno_text(error));
      }
      rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
  }
  if (::rename(temp.c_str(), destination.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected("SHARED_SKILL_IMPORT_ACTIVATE_FAILED: " + errno_text(error));
  }
  return {};
}

// Checks the request's text first, then the decoded bytes, and touches the disk only when
// everything has passed.
std::expected<StagedSharedSkillPackage, std::string> stage_shared_skill_package_impl(
    const StageSharedSkillPackageRequest& request) {
  const std::string_view code_text = infra::trim_whitespace(request.share_code);
  if (code_text.empty()) return std::unexpected(std::string("SHARED_SKILL_IMPORT_SHARE_CODE_REQUIRED"));
  // `.` isn't kept here and `/` becomes `-`, so the code can't add folders to the destination:
  // `ab/../c` becomes `ab----c`.
  const std::string code = clean_name(code_text, "_-");
  if (code.empty()) return std::unexpected(std::string("SHARED_SKILL_IMPORT_SHARE_CODE_INVALID"));

  std::string_view content_type = request.content_type;
  // `application/zip; x=1` is cut to `application/zip`; without a `;`, find returns npos and the
  // whole text stays.
  content_type = content_type.substr(0, content_type.find(';'));
  const std::string media = infra::ascii_lowercase(infra::trim_whitespace(content_type));
  if (media != "application/zip" && media != "application/x-zip-compressed" && media != "application/octet-stream") {
    return std::unexpected(std::string("SHARED_SKILL_IMPORT_CONTENT_TYPE_UNSUPPORTED"));
  }

  const std::string_view filename = infra::trim_whitespace(request.filename);
  if (filename.empty()) return std::unexpected(std::string("SHARED_SKILL_IMPORT_FILENAME_REQUIRED"));
  const std::string_view last = last_component(filename);
  if (last.empty() || last == "." || last == ".." || !infra::is_valid_utf8(last)) {
    return std::unexpected(std::string("SHARED_SKILL_IMPORT_FILENAME_INVALID"));
  }
  const std::string name = clean_name(last, "._-");
  if (name.empty()) return std::unexpected(std::string("SHARED_SKILL_IMPORT_FILENAME_INVALID"));
  // The extension is tested on the cleaned name, the one the file will carry.
  if (!is_skill_package_path(name)) return std::unexpected(std::string("SHARED_SKILL_IMPORT_FILE_TYPE_UNSUPPORTED"));

  std::string_view data = infra::trim_whitespace(request.data_base64);
  if (data.size() > 4 && data.starts_with("data:")) {
    // Drops the head of a data URL up to its first comma. Without a comma the text goes on as it
    // is and the decoder judges it.
    if (const std::size_t comma = data.find(','); comma != std::string_view::npos) data.remove_prefix(comma + 1);
  }
  auto bytes = infra::base64_decode_checked(data);
  if (!bytes) return std::unexpected("SHARED_SKILL_IMPORT_BASE64_INVALID: " + bytes.error());
  if (bytes->empty()) return std::unexpected(std::string("SHARED_SKILL_IMPORT_FILE_EMPTY"));
  if (bytes->size() > shared_skill_package_max_bytes) {
    return std::unexpected(std::string("SHARED_SKILL_IMPORT_FILE_TOO_LARGE"));
  }
  if (auto package = validate_skill_package_zip_bytes(*bytes); !package) {
    return std::unexpected(std::move(package.error()));
  }
  auto dir = shared_skill_imports_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  // The UUID keeps two stagings of one package apart, so neither overwrites the other.
  const fs::path destination = *dir / (code + "-" + infra::uuid_v4() + "-" + name);
  if (auto written = write_import_file_atomically(destination, *bytes); !written) {
    return std::unexpected(std::move(written.error()));
  }
  // `name` is the cleaned file name without the code and UUID. The path is sanitised because the
  // record carries text, and a folder name may hold bytes that aren't UTF-8.
  return StagedSharedSkillPackage{
      .name = name, .path = infra::utf8_sanitize(destination.native()), .size = bytes->size()};
}

}  // namespace ostrel::hub
