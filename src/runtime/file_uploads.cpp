/*
 * Takes a file in as base64 chunks and turns it into a finished file in a folder of its own.
 * Beginning creates a temporary file and an entry in FileUploadState, appending adds chunks to
 * that file strictly in order, and finishing syncs it and renames it into the new folder. Entry
 * and temporary file belong together: once the entry is found, each failure while appending or
 * finishing ends both, as cancelling does. The state's mutex is held through the disk work, so
 * calls on one state run one after another.
 */
#include "runtime/file_uploads.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/core.h>

#include "infra/clock.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxNameBytes = 255;

std::string errno_text(int error) { return infra::file_error_text(error); }

// "812 bytes", "3.4 MB": sizes in the words of the limits.
std::string size_text(std::uint64_t bytes) {
  constexpr double mib = 1024.0 * 1024.0;
  if (bytes < 1024 * 1024) return fmt::format("{} bytes", bytes);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / mib);
}

std::string extension_of(std::string_view name) {
  // "Report.PDF" gives "pdf" and "a.tar.gz" gives "gz". A dot in first place starts a hidden name,
  // so ".zip" has no extension; begin_file_upload_impl then finds no match in the rules and
  // refuses the file.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return infra::ascii_lowercase(name.substr(dot + 1));
}

std::expected<void, std::string> check_name(std::string_view name) {
  auto invalid = [&](std::string_view why) {
    return std::unexpected(
        fmt::format("UPLOAD_NAME_INVALID: '{}' cannot be used as a file name ({})", infra::utf8_sanitize(name), why));
  };
  if (name.empty()) return std::unexpected(std::string("UPLOAD_NAME_INVALID: the file has no name"));
  if (!infra::is_valid_utf8(name)) return invalid("it is not valid UTF-8");
  if (name.size() > kMaxNameBytes) return invalid("it is longer than 255 bytes");
  // The name is later joined to the upload's folder as the last path component, where ".." or a
  // slash would lead elsewhere.
  if (name == "." || name == "..") return invalid("it names a folder");
  if (name.find_first_of("/\\") != std::string_view::npos) return invalid("it contains a slash");
  // The cast matters where char is signed: the bytes of "é" would be negative there and wrongly
  // count as below 0x20.
  if (std::ranges::any_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }))
    return invalid("it contains a control character");
  if (infra::trim_whitespace(name) != name) return invalid("it starts or ends with a blank");
  return {};
}

// A removal that fails is ignored. The file left over no longer has an entry, so
// sweep_leftover_parts can take it once it is old enough and another upload begins in that folder.
void discard(const OpenUpload& upload) { (void)infra::remove_file(upload.temp_path); }

// Ends the upload: its temporary file goes, and so does the entry.
template <class Iterator>
void end_upload(FileUploadState& state, Iterator it) {
  discard(it->second);
  state.uploads.erase(it);
}

void sweep_idle_uploads(FileUploadState& state) {
  const auto now = infra::now();
  std::erase_if(state.uploads, [&](const auto& entry) {
    // Idle time runs from the start or the last accepted chunk; exactly 10 minutes already counts
    // as idle.
    if (now - entry.second.last_activity < kUploadIdleLimit) return false;
    discard(entry.second);
    return true;
  });
}

// Temporary files of uploads no entry holds (the core ended while they came)
// that nothing has written for the idle limit.
void sweep_leftover_parts(const FileUploadState& state, const fs::path& folder) {
  // Listed through the folder's descriptor, so the files removed are the folder's own.
  auto opened = infra::open_for_reading(folder, O_RDONLY | O_DIRECTORY);
  if (!opened) return;
  DIR* listing = ::fdopendir(opened->get());
  if (!listing) return;
  // fdopendir takes over the descriptor when it succeeds, and closedir closes it at the end.
  // Without the release it would be closed twice; on the failure path above, `opened` still owns
  // it.
  opened->release();
  const auto limit = std::chrono::system_clock::now() - kUploadIdleLimit;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (!name.starts_with(".upload-") || !name.ends_with(".part")) continue;
    // An upload in progress is spared by its entry, however old its file. The names hold a UUID,
    // so comparing the file name is enough.
    const bool held = std::ranges::any_of(
        state.uploads, [&](const auto& open) { return open.second.temp_path.filename().native() == name; });
    struct stat info {};
    if (held || ::fstatat(::dirfd(listing), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec) < limit) ::unlinkat(::dirfd(listing), name.c_str(), 0);
  }
  ::closedir(listing);
}

std::string not_found(std::string_view upload_id) {
  return fmt::format(
      "UPLOAD_NOT_FOUND: no upload '{}' is in progress (it ended, was cancelled or sat idle for 10 minutes)",
      infra::utf8_sanitize(upload_id));
}

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it is reported as EIO instead of looping for ever.
    if (wrote <= 0) return std::unexpected(wrote < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

}  // namespace

UploadRules attachment_upload_rules(fs::path destination) {
  // The native picker and the upload share one list of types. The dialog sets its filter, so the
  // dereference is valid.
  return UploadRules{.destination = std::move(destination),
                     .extensions = attach_files_dialog({}).filter->extensions,
                     .max_bytes = kMaxAttachmentUploadBytes,
                     .what = "an attachment"};
}

UploadRules skill_package_upload_rules(fs::path destination, std::uint64_t max_bytes) {
  return UploadRules{.destination = std::move(destination),
                     .extensions = skill_package_dialog({}).filter->extensions,
                     .max_bytes = max_bytes,
                     .what = "a skill package"};
}

std::expected<std::string, std::string> begin_file_upload_impl(FileUploadState& state, const UploadRules& rules,
                                                               std::string_view name, std::uint64_t size) {
  if (auto named = check_name(name); !named) return std::unexpected(std::move(named.error()));
  const std::string extension = extension_of(name);
  if (std::ranges::find(rules.extensions, extension) == rules.extensions.end()) {
    std::string types;
    for (const auto& allowed : rules.extensions) types += (types.empty() ? "" : ", ") + allowed;
    return std::unexpected(fmt::format("UPLOAD_TYPE_UNSUPPORTED: '{}' is not a file type that can be sent as {} ({})",
                                       name, rules.what, types));
  }
  if (size == 0) return std::unexpected(fmt::format("UPLOAD_FILE_EMPTY: '{}' is empty", name));
  if (size > rules.max_bytes) {
    return std::unexpected(fmt::format("UPLOAD_TOO_LARGE: '{}' is {}; {} can be at most {}", name, size_text(size),
                                       rules.what, size_text(rules.max_bytes)));
  }

  std::lock_guard lock(state.mutex);
  // Idle uploads go before the count, so they do not hold one of the 16 places.
  sweep_idle_uploads(state);
  if (state.uploads.size() >= kMaxOpenUploads) {
    return std::unexpected(fmt::format("UPLOAD_TOO_MANY: at most {} uploads can be in progress at once; wait for "
                                       "one to finish",
                                       kMaxOpenUploads));
  }
  auto folder = infra::ensure_dir(rules.destination);
  if (!folder) {
    return std::unexpected(fmt::format("UPLOAD_WRITE_FAILED: cannot create the folder '{}': {}",
                                       infra::path_text(rules.destination), folder.error()));
  }
  sweep_leftover_parts(state, *folder);
  std::string id = infra::uuid_v4();
  OpenUpload upload{.temp_path = *folder / (".upload-" + id + ".part"),
                    .destination = *folder,
                    .name = std::string(name),
                    .size = size,
                    .received = 0,
                    .last_activity = infra::now()};
  // O_EXCL refuses a path that already exists, and 0600 gives access to the owner alone. Appending
  // opens the file anew by its path.
  auto created = infra::open_for_writing(upload.temp_path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!created) {
    return std::unexpected(fmt::format("UPLOAD_WRITE_FAILED: cannot write into '{}': {}",
                                       infra::path_text(*folder), errno_text(created.error())));
  }
  // The entry is added last, so a start that failed leaves none behind to occupy a place.
  state.uploads.emplace(id, std::move(upload));
  return id;
}

std::expected<std::uint64_t, std::string> append_file_upload_impl(FileUploadState& state, std::string_view upload_id,
                                                                  std::uint64_t offset, std::string_view data_base64) {
  std::lock_guard lock(state.mutex);
  auto it = state.uploads.find(upload_id);
  if (it == state.uploads.end()) return std::unexpected(not_found(upload_id));
  OpenUpload& upload = it->second;
  // `text` is complete before end_upload erases the entry, which matters because the messages read
  // `upload`, a reference into that entry. Neither `upload` nor `it` may be used afterwards.
  auto fail = [&](std::string text) -> std::expected<std::uint64_t, std::string> {
    end_upload(state, it);
    return std::unexpected(std::move(text));
  };
  // With 100 bytes received, the next chunk must start at 100. A chunk sent twice or left out ends
  // the upload.
  if (offset != upload.received) {
    return fail(fmt::format("UPLOAD_OUT_OF_ORDER: '{}' expected the bytes from {} on, got a chunk at {}", upload.name,
                            upload.received, offset));
  }
  // Base64 turns three bytes into four characters and pads the last group. 8388608 bytes make
  // 2796203 groups and so 11184812 characters; longer text is refused before any decoding.
  if (data_base64.size() > (kMaxUploadChunkBytes + 2) / 3 * 4) {
    return fail(fmt::format("UPLOAD_CHUNK_TOO_LARGE: a chunk can hold at most {}", size_text(kMaxUploadChunkBytes)));
  }
  auto bytes = infra::base64_decode_checked(data_base64);
  if (!bytes) {
    return fail(fmt::format("UPLOAD_BASE64_INVALID: the chunk of '{}' is not base64: {}", upload.name, bytes.error()));
  }
  // `received` never exceeds `size`, because this check passes before it grows, so the subtraction
  // cannot wrap.
  if (bytes->size() > upload.size - upload.received) {
    return fail(fmt::format("UPLOAD_SIZE_MISMATCH: '{}' was announced as {} bytes and more arrived", upload.name,
                            upload.size));
  }
  auto file = infra::open_for_writing(upload.temp_path, O_WRONLY | O_APPEND);
  if (!file)
    return fail(fmt::format("UPLOAD_WRITE_FAILED: cannot write '{}': {}", upload.name, errno_text(file.error())));
  auto written = write_all(file->get(), *bytes);
  file->reset();
  if (!written) {
    return fail(fmt::format("UPLOAD_WRITE_FAILED: cannot write '{}': {}", upload.name, errno_text(written.error())));
  }
  upload.received += bytes->size();
  upload.last_activity = infra::now();
  return upload.received;
}

std::expected<PickedChatFile, std::string> finish_file_upload_impl(FileUploadState& state, std::string_view upload_id) {
  std::lock_guard lock(state.mutex);
  auto it = state.uploads.find(upload_id);
  if (it == state.uploads.end()) return std::unexpected(not_found(upload_id));
  // A copy, unlike the reference used when appending, because the name and size are still read
  // after the entry is erased.
  const OpenUpload upload = it->second;
  auto fail = [&](std::string text) -> std::expected<PickedChatFile, std::string> {
    end_upload(state, it);
    return std::unexpected(std::move(text));
  };
  if (upload.received != upload.size) {
    return fail(fmt::format("UPLOAD_INCOMPLETE: '{}' ended after {} of its {} bytes", upload.name, upload.received,
                            upload.size));
  }
  // The bytes reach the disk before the name does.
  auto file = infra::open_for_writing(upload.temp_path, O_WRONLY);
  if (!file || ::fsync(file->get()) != 0) {
    const int error = file ? errno : file.error();
    return fail(fmt::format("UPLOAD_WRITE_FAILED: cannot save '{}': {}", upload.name, errno_text(error)));
  }
  file->reset();
  const fs::path folder = upload.destination / std::string(upload_id);
  auto parent = infra::open_entry_folder(folder, infra::LinkAtEntry::keep);
  // The upload id names the folder, so two files called "a.pdf" do not collide. mkdirat fails on
  // an existing folder rather than sharing it.
  if (!parent || ::mkdirat(parent->folder.get(), parent->name.c_str(), 0700) != 0) {
    return fail(fmt::format("UPLOAD_WRITE_FAILED: cannot create the folder '{}': {}", infra::path_text(folder),
                            errno_text(parent ? errno : parent.error())));
  }
  const fs::path target = folder / upload.name;
  // On failure the folder made above is still empty and is removed here, since `fail` clears just
  // the temporary file and the entry.
  if (auto moved = infra::rename_entry(upload.temp_path, target); !moved) {
    ::unlinkat(parent->folder.get(), parent->name.c_str(), AT_REMOVEDIR);
    return fail(fmt::format("UPLOAD_WRITE_FAILED: cannot save '{}': {}", upload.name, errno_text(moved.error())));
  }
  // end_upload is not used here: the temporary file has already become the target, and just the
  // entry is left to drop.
  state.uploads.erase(it);
  return PickedChatFile{.name = upload.name, .path = infra::path_text(target), .size = upload.size};
}

void cancel_file_upload_impl(FileUploadState& state, std::string_view upload_id) {
  std::lock_guard lock(state.mutex);
  // A late cancel, after the upload has finished, finds no entry, so the finished file stays.
  if (auto it = state.uploads.find(upload_id); it != state.uploads.end()) end_upload(state, it);
}

}  // namespace ostrel::runtime
