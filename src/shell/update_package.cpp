/*
 * Unpacks a zip archive held in memory over an installed program in stages, so that a failed step
 * can be undone. list_files vets the entries and puts the program last; stage_file writes each one
 * under a hidden name; then the old files get a second link, and the staged ones are renamed into
 * place. The vector of Swap records carries the progress from stage to stage, and roll_back reads
 * it to decide what to restore or delete. The order of the stages matters: no target is touched
 * until every file is staged and every link has been attempted.
 */
#include "shell/update_package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <memory>
#include <optional>
#include <vector>

#include "infra/files/unique_fd.hpp"
#include "infra/files/zip_open.hpp"
#include "infra/hashing.hpp"

namespace ostrel::shell {
namespace fs = std::filesystem;
namespace {

// One file to install; `index` is its position in the archive, by which stage_file opens it again.
struct PackageFile {
  std::string name;  // relative, '/'-separated
  zip_uint64_t index = 0;
  bool executable = false;
};

// zip_discard closes the archive without writing anything back, which is all a read-only archive
// needs.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

// Walks the name segment by segment. "lib/" passes, since nothing is left after its slash, while
// "a//b" fails on the empty middle segment and "a/../b" on "..". A backslash is refused anywhere
// in the name.
bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return false;
  }
  std::string_view rest = name;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto part = rest.substr(0, slash);
    if (part == ".." || part == "." || (part.empty() && slash != std::string_view::npos)) return false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

std::expected<std::vector<PackageFile>, std::string> list_files(zip_t* archive, std::string_view program_name) {
  std::vector<PackageFile> files;
  bool has_program = false;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(archive, index, 0);
    // An entry whose name cannot be read becomes the empty string, which the next check refuses.
    std::string name = raw ? raw : "";
    if (!is_safe_entry_name(name)) return std::unexpected("update package has an unsafe entry name: " + name);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes);
    // Archives made on Unix keep the file mode in the upper 16 bits: attributes 0x81ED0000 give
    // mode 0100755, a regular file with execute bits. For other systems the mode is 0, so only the
    // program itself becomes executable.
    mode_t mode = opsys == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
    if (S_ISLNK(mode)) return std::unexpected("update package has a symbolic link: " + name);
    if (name.ends_with('/')) continue;  // folders are created for the files they hold
    bool is_program = name == program_name;
    has_program = has_program || is_program;
    files.push_back({name, index, is_program || (mode & 0111) != 0});
  }
  if (!has_program) return std::unexpected("update package does not contain the program " + std::string(program_name));
  // The program is swapped in last.
  std::stable_partition(files.begin(), files.end(), [&](const PackageFile& f) { return f.name != program_name; });
  return files;
}

// The name stays in the target's own folder, hence on the same file system, which both rename and
// link require. The temporary from random_bytes lives until the end of the full expression, so its
// data is still valid while hex_lower reads it.
fs::path hidden_beside(const fs::path& target, std::string_view tag) {
  return target.parent_path() /
         ("." + target.filename().string() + "." + std::string(tag) + "-" + infra::hex_lower(
              reinterpret_cast<const std::uint8_t*>(infra::random_bytes(6).data()), 6));
}

// Writes one entry to its staged path and syncs it. On failure a partly written file may stay
// behind; the caller's roll_back removes it.
std::expected<void, std::string> stage_file(zip_t* archive, const PackageFile& file, const fs::path& staged) {
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(archive, file.index, 0), &zip_fclose);
  if (!entry) return std::unexpected("update package entry cannot be read: " + file.name);
  // O_EXCL makes the call fail if the name is already taken, instead of writing into a file that
  // is there.
  infra::UniqueFd fd(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file.executable ? 0755 : 0644));
  if (!fd) return std::unexpected("cannot stage " + file.name + ": " + std::strerror(errno));
  char buffer[1 << 16];
  while (true) {
    zip_int64_t read = zip_fread(entry.get(), buffer, sizeof buffer);
    if (read < 0) return std::unexpected("update package entry is damaged: " + file.name);
    if (read == 0) break;
    // write may take fewer bytes than asked, so the rest is offered again until the whole block is
    // out; an interrupted call is repeated.
    for (zip_int64_t done = 0; done < read;) {
      ssize_t written = ::write(fd.get(), buffer + done, static_cast<std::size_t>(read - done));
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return std::unexpected("cannot stage " + file.name + ": " + std::strerror(errno));
      done += written;
    }
  }
  ::fchmod(fd.get(), file.executable ? 0755 : 0644);  // not narrowed by the umask
  // The contents must be on disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (::fsync(fd.get()) != 0) return std::unexpected("cannot stage " + file.name + ": " + std::strerror(errno));
  return {};
}

// The progress of one file. Until `done`, the target is untouched and `staged` exists; afterwards
// the staged file has become the target, and `previous` is the way back.
struct Swap {
  fs::path target;
  fs::path staged;
  std::optional<fs::path> previous;  // a hard link to the old file
  bool done = false;
};

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Puts the old files back after a failed rename.
void roll_back(std::vector<Swap>& swaps) {
  // A swapped file gets its old version renamed back over it, or is deleted if it had none. For
  // one not yet swapped the target is still the old file, so only the hidden names are removed.
  for (auto& swap : swaps) {
    if (swap.done) {
      if (swap.previous) {
        ::rename(swap.previous->c_str(), swap.target.c_str());
      } else {
        remove_quietly(swap.target);
      }
    } else {
      if (swap.previous) remove_quietly(*swap.previous);
      remove_quietly(swap.staged);
    }
  }
}

}  // namespace

std::expected<void, std::string> install_update_package(std::string_view package, const fs::path& install_dir,
                                                        std::string_view program_name) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller: libzip reads straight from `package`, which must stay
  // valid as long as the archive is open.
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  ZipArchive archive(source ? infra::open_zip_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr);
  if (!archive) {
    // A source belongs to the archive only once opening has succeeded; after a failure it must be
    // freed here.
    if (source) zip_source_free(source);
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected("update package is not a readable zip archive: " + reason);
  }
  zip_error_fini(&error);
  auto files = list_files(archive.get(), program_name);
  if (!files) return std::unexpected(files.error());

  std::vector<Swap> swaps;
  for (const auto& file : *files) {
    fs::path target = install_dir / fs::path(file.name);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      roll_back(swaps);
      return std::unexpected("cannot create folder for " + file.name + ": " + ec.message());
    }
    // Recorded before staging starts, so that roll_back also finds a file whose writing broke off
    // halfway.
    swaps.push_back({target, hidden_beside(target, "update"), std::nullopt, false});
    if (auto staged = stage_file(archive.get(), file, swaps.back().staged); !staged) {
      roll_back(swaps);
      return std::unexpected(staged.error());
    }
  }
  for (auto& swap : swaps) {
    auto previous = hidden_beside(swap.target, "previous");
    // A file new in this package has no target to link, so `previous` stays empty and a roll back
    // deletes it.
    if (::link(swap.target.c_str(), previous.c_str()) == 0) swap.previous = previous;
  }
  for (auto& swap : swaps) {
    if (::rename(swap.staged.c_str(), swap.target.c_str()) != 0) {
      // Read before roll_back, whose own system calls may overwrite errno.
      std::string reason = std::strerror(errno);
      roll_back(swaps);
      return std::unexpected("cannot replace " + swap.target.filename().string() + ": " + reason);
    }
    swap.done = true;
  }
  for (auto& swap : swaps) {
    if (swap.previous) remove_quietly(*swap.previous);
  }
  infra::UniqueFd dir(::open(install_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Syncs the folder's entries, so that the renames in it last through a crash; the result does
  // not affect success.
  if (dir) ::fsync(dir.get());
  return {};
}

}  // namespace ostrel::shell
