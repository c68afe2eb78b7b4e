#include "tools/files/write/file_mutations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "infra/files/unique_fd.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/script_provenance.hpp"
#include "runtime/session_access.hpp"
#include "tools/files/write/change_warnings.hpp"
#include "tools/files/read/file_lines.hpp"
#include "tools/files/io_error_text.hpp"
#include "tools/files/write/script_provenance_updates.hpp"

namespace ostrel::tools {

namespace fs = std::filesystem;
using infra::Json;

namespace {

Json moved_result(const fs::path& source, const fs::path& destination) {
  return Json{{"success", true}, {"src", infra::path_text(source)}, {"dest", infra::path_text(destination)}};
}

std::expected<void, std::string> create_parent(const fs::path& path) {
  if (!path.has_parent_path()) return {};
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return std::unexpected(io_error_text(error));
  return {};
}

// The copy or move is done: a provenance failure is reported beside the success.
Json with_provenance(runtime::ToolSessionState& session, const fs::path& source, const fs::path& destination,
                     std::optional<runtime::PathHandleKind> source_kind, std::string_view source_ref, bool move) {
  Json result = moved_result(source, destination);
  if (auto updated = update_script_provenance_for_copy_or_move(session, source, destination, source_kind, source_ref, move);
      !updated) {
    add_change_warning(result, updated.error());
  }
  return result;
}

// Copies through a temporary file beside the target and renames it over the
// target, so a failed copy leaves an existing target as it was.
std::expected<void, std::string> copy_file_replacing(const fs::path& from, const fs::path& to) {
  const std::string suffix = infra::random_bytes(6);
  const fs::path temp =
      to.parent_path() / fmt::format(".{}.tmp-{}", to.filename().native(),
                                     infra::hex_lower(reinterpret_cast<const std::uint8_t*>(suffix.data()),
                                                      suffix.size()));
  std::error_code error;
  fs::copy_file(from, temp, fs::copy_options::overwrite_existing, error);
  if (!error && ::rename(temp.c_str(), to.c_str()) != 0) error = std::error_code(errno, std::generic_category());
  if (error) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return std::unexpected(io_error_text(error));
  }
  return {};
}

// Whether `inner` is `outer` or lies below it, judged on canonical paths.
bool is_same_or_inside(const fs::path& inner, const fs::path& outer) {
  auto canonical_inner = runtime::canonicalize_existing_ancestor(inner);
  auto canonical_outer = runtime::canonicalize_existing_ancestor(outer);
  return canonical_inner && canonical_outer && infra::path_starts_with(*canonical_inner, *canonical_outer);
}

std::expected<void, std::string> copy_tree(const fs::path& source, const fs::path& destination) {
  std::error_code error;
  fs::create_directories(destination, error);
  if (error) return std::unexpected(io_error_text(error));
  fs::recursive_directory_iterator it(source, fs::directory_options::skip_permission_denied, error);
  for (fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    const fs::path target = destination / it->path().lexically_relative(source);
    std::error_code step;
    const fs::file_status own = it->symlink_status(step);
    if (step) continue;  // unreadable entries are passed over
    if (fs::is_directory(own)) {
      // A link already standing at the folder's place may lead out of the
      // handle's root; the copy never writes through it.
      if (fs::is_symlink(fs::symlink_status(target, step)))
        return std::unexpected(fmt::format("Refusing to copy into '{}': it is a symbolic link", infra::path_text(target)));
      step.clear();
      fs::create_directories(target, step);
    } else if (fs::is_symlink(own)) {
      // The link itself is copied, never what it points at, so a link out of
      // the folder cannot pull an outside file into the copy.
      fs::remove(target, step);
      step.clear();
      fs::copy_symlink(it->path(), target, step);
    } else {
      if (auto copied = copy_file_replacing(it->path(), target); !copied) return std::unexpected(copied.error());
    }
    if (step) return std::unexpected(io_error_text(step));
  }
  // A walk that broke off has copied only part of the folder.
  if (error) return std::unexpected(io_error_text(error));
  return {};
}

std::optional<std::string> handle_root_named_by(const runtime::ToolSessionState& session, const fs::path& path) {
  auto canonical = runtime::canonicalize_existing_ancestor(path);
  if (!canonical) return std::nullopt;
  auto same_as = [&](const fs::path& root) {
    auto canonical_root = runtime::canonicalize_existing_ancestor(root);
    return canonical_root && *canonical_root == *canonical;
  };
  for (const auto& [token, entry] : session.path_handles) {
    if (same_as(entry.resolved_path)) return token;
  }
  if (!session.session_dir.empty() && same_as(session.session_dir)) return std::string("@session");
  return std::nullopt;
}

}  // namespace

std::expected<Json, std::string> fs_cp(runtime::ToolSessionState& session, const fs::path& source,
                                       const fs::path& destination, bool recursive,
                                       std::optional<runtime::PathHandleKind> source_kind,
                                       std::string_view source_ref) {
  std::error_code error;
  const fs::file_status status = fs::status(source, error);
  if (error) return std::unexpected(fmt::format("Source not found: {}", infra::path_text(source)));
  if (fs::is_regular_file(status)) {
    if (auto made = create_parent(destination); !made) return std::unexpected(made.error());
    if (auto copied = copy_file_replacing(source, destination); !copied) return std::unexpected(copied.error());
  } else {
    if (!recursive) return std::unexpected("Source is directory. Use recursive=true.");
    if (is_same_or_inside(destination, source)) {
      return std::unexpected(fmt::format("Cannot copy a folder into itself: '{}' lies inside '{}'",
                                         infra::path_text(destination), infra::path_text(source)));
    }
    if (auto copied = copy_tree(source, destination); !copied) return std::unexpected(copied.error());
  }
  return with_provenance(session, source, destination, source_kind, source_ref, false);
}

std::expected<Json, std::string> fs_mv(runtime::ToolSessionState& session, const fs::path& source,
                                       const fs::path& destination,
                                       std::optional<runtime::PathHandleKind> source_kind,
                                       std::string_view source_ref) {
  std::error_code error;
  (void)fs::status(source, error);
  if (error) return std::unexpected(fmt::format("Source not found: {}", infra::path_text(source)));
  if (auto token = handle_root_named_by(session, source)) {
    return std::unexpected(
        fmt::format("Refusing to move the root folder of handle {}: {}", *token, infra::path_text(source)));
  }
  if (auto made = create_parent(destination); !made) return std::unexpected(made.error());
  if (::rename(source.c_str(), destination.c_str()) != 0) return std::unexpected(io_error_text(errno));
  return with_provenance(session, source, destination, source_kind, source_ref, true);
}

std::expected<Json, std::string> fs_rm(runtime::ToolSessionState& session, const fs::path& path, bool recursive) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error) return Json{{"success", true}, {"message", "Path does not exist"}};
  const bool is_folder = fs::is_directory(status);
  if (is_folder) {
    if (auto token = handle_root_named_by(session, path)) {
      return std::unexpected(
          fmt::format("Refusing to remove the root folder of handle {}: {}", *token, infra::path_text(path)));
    }
  }

  // A removal that fails gives the records back: the scripts are still there.
  auto records_before = session.script_provenance;
  // Removing a link leaves its target, and the target's records with it.
  const bool is_link = fs::is_symlink(fs::symlink_status(path, error));
  if (!is_link) {
    if (is_folder) {
      runtime::remove_script_provenance_under(session, path);
    } else {
      runtime::remove_script_provenance(session, path);
    }
  }
  auto failed = [&](std::string message) -> std::expected<Json, std::string> {
    session.script_provenance = std::move(records_before);
    return std::unexpected(std::move(message));
  };
  if (!is_folder) {
    fs::remove(path, error);
    if (error) return failed(io_error_text(error));
  } else if (recursive) {
    fs::remove_all(path, error);
    if (error) return failed(io_error_text(error));
  } else {
    fs::remove(path, error);
    if (error) return failed(fmt::format("Directory not empty. Use recursive=true. {}", io_error_text(error)));
  }

  Json result{{"success", true}, {"removed", infra::path_text(path)}};
  return result;
}

std::expected<Json, std::string> fs_mkdir(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) return std::unexpected(io_error_text(error));
  return Json{{"success", true}, {"path", infra::path_text(path)}};
}

std::expected<Json, std::string> fs_touch(const fs::path& path) {
  if (auto made = create_parent(path); !made) return std::unexpected(made.error());
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    infra::UniqueFd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (!file) return std::unexpected(io_error_text(errno));
  } else {
    const struct timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, {.tv_sec = 0, .tv_nsec = UTIME_NOW}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return std::unexpected(io_error_text(errno));
  }
  return Json{{"success", true}, {"path", infra::path_text(path)}};
}

std::string relative_path_to_handle_suffix(const fs::path& relative) {
  std::string text = infra::utf8_sanitize(relative.native());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace ostrel::tools
