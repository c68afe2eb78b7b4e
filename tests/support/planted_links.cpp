/*
 * Puts links, FIFOs, sockets, folders, device nodes and sparse files at a path below a folder,
 * where possible through a shell child that may write only in that folder. The planting functions
 * share one helper to run the child, and each then looks at the path itself, without following
 * links, before it reports success. Complaints travel as text, and an empty text means success.
 * Two further helpers read a process's peak memory and end the program when a call hangs.
 */
#include "support/planted_links.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "infra/files/unique_fd.hpp"
#include "infra/process/landlock_confinement.hpp"
#include "infra/process/process.hpp"

namespace ostrel::test {

namespace fs = std::filesystem;

namespace {

// Runs `script` (with "$1" and "$2") confined to `folder`, from there.
std::string run_confined(const fs::path& folder, const std::string& script, const std::string& first,
                         const std::string& second = {}, bool unix_sockets = false) {
  infra::ProcessSpec spec;
  spec.program = "/bin/sh";
  // "plant" fills $0, so `first` is $1 and `second` is $2. Passing paths as arguments keeps spaces
  // and quotes in them literal, and "--" keeps a leading dash from being read as an option. The
  // "&&" chain stops at the first step that fails.
  spec.arguments = {"-c", "mkdir -p -- \"$(dirname -- \"$1\")\" && rm -rf -- \"$1\" && " + script, "plant", first,
                    second};
  spec.environment = {{"PATH", "/usr/bin:/bin"}};
  // The callers pass relative paths, which resolve against this folder.
  spec.working_dir = folder;
  spec.confinement = infra::ProcessConfinement{.writable = {folder}, .own_unix_sockets = unix_sockets};
  auto ran = infra::run_process(spec);
  if (!ran) return ran.error();
  if (ran->status.exit_code != 0) return "the planting child failed: " + ran->stderr_text;
  return {};
}

}  // namespace

// Landlock's ABI versions start at 1, so anything lower means it cannot be used.
bool links_can_be_planted() { return infra::landlock_abi_version() > 0; }

std::string plant_link(const fs::path& folder, const fs::path& relative, const fs::path& target) {
  if (auto failed = run_confined(folder, "ln -s -- \"$2\" \"$1\"", relative.string(), target.string());
      !failed.empty())
    return failed;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target does not exist still counts as
  // planted.
  if (!fs::is_symlink(fs::symlink_status(folder / relative, ec))) return "no link stands at " + relative.string();
  return {};
}

std::string_view planted_kind_name(PlantedKind kind) {
  switch (kind) {
    case PlantedKind::fifo: return "FIFO";
    case PlantedKind::socket: return "socket";
    case PlantedKind::folder: return "folder";
    case PlantedKind::device: return "device";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

std::vector<PlantedKind> plantable_kinds() {
  std::vector<PlantedKind> kinds{PlantedKind::fifo, PlantedKind::socket, PlantedKind::folder};
  if (::geteuid() == 0) kinds.push_back(PlantedKind::device);
  return kinds;
}

std::string plant_entry(const fs::path& folder, const fs::path& relative, PlantedKind kind) {
  const fs::path at = folder / relative;
  // A socket is bound by the confined child where it may have sockets of its own, as it runs.
  const bool by_this_process =
      kind == PlantedKind::device ||
      (kind == PlantedKind::socket &&
       !infra::unix_sockets_kept_private(infra::ProcessConfinement{.writable = {folder}, .own_unix_sockets = true}));
  // The errors of the two preparing calls are dropped: if the place is not ready, mknod or bind
  // below fails and gives the complaint.
  if (by_this_process) {
    std::error_code ec;
    fs::remove_all(at, ec);
    fs::create_directories(at.parent_path(), ec);
    if (kind == PlantedKind::device) {
      if (::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) != 0) return "mknod: " + std::string(strerror(errno));
    } else {
      // Bound through the folder's descriptor: the whole path may be too long for an address.
      infra::UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      // With the parent open as descriptor 7, a socket named "s" is bound as "/proc/self/fd/7/s",
      // 17 characters however deep the folder lies.
      infra::UniqueFd parent(::open(at.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!sock || !parent) return "socket: " + std::string(strerror(errno));
      const std::string through = "/proc/self/fd/" + std::to_string(parent.get()) + "/" + at.filename().string();
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // At least one byte of the zeroed array must stay free to end the path.
      if (through.size() >= sizeof address.sun_path) return "the socket's name is too long";
      through.copy(address.sun_path, through.size());
      if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return "bind: " + std::string(strerror(errno));
    }
  } else {
    std::string script;
    switch (kind) {
      case PlantedKind::fifo: script = "mkfifo -- \"$1\""; break;
      // A bound socket's file stays when its process ends.
      case PlantedKind::socket:
        // The single quotes keep the shell away from Perl's own $ARGV[0] and $!, while the "$1"
        // after them is the shell's and becomes that $ARGV[0].
        script = "perl -MSocket -e 'socket(S, PF_UNIX, SOCK_STREAM, 0) and bind(S, pack_sockaddr_un($ARGV[0])) "
                 "or die \"$!\\n\"' \"$1\"";
        break;
      case PlantedKind::folder: script = "mkdir -- \"$1\" && echo kept > \"$1/inner\""; break;
      // Not reached, as a device is made by this process above; the case completes the switch.
      case PlantedKind::device: break;
    }
    if (auto failed = run_confined(folder, script, relative.string(), {}, kind == PlantedKind::socket);
        !failed.empty())
      return failed;
  }
  // lstat does not follow links, so a link to a FIFO is not taken for a FIFO.
  struct stat info {};
  if (::lstat(at.c_str(), &info) != 0) return "nothing stands at " + relative.string();
  const bool right = kind == PlantedKind::fifo     ? S_ISFIFO(info.st_mode)
                     : kind == PlantedKind::socket ? S_ISSOCK(info.st_mode)
                     : kind == PlantedKind::folder ? S_ISDIR(info.st_mode)
                                                   : S_ISCHR(info.st_mode);
  if (!right) return "no " + std::string(planted_kind_name(kind)) + " stands at " + relative.string();
  return {};
}

std::expected<std::uint64_t, std::string> plant_sparse_file(const fs::path& folder, const fs::path& relative) {
  const fs::path at = folder / relative;
  std::string complaint;
  // 1 TiB, then 64 GiB, then 8 GiB: the first size that stands is returned, and each attempt
  // replaces what the one before left.
  for (std::uint64_t size : {1ull << 40, 64ull << 30, 8ull << 30}) {
    if (links_can_be_planted()) {
      complaint = run_confined(folder, "truncate -s \"$2\" -- \"$1\"", relative.string(), std::to_string(size));
    } else {
      std::error_code ec;
      fs::remove_all(at, ec);
      fs::create_directories(at.parent_path(), ec);
      infra::UniqueFd file(::open(at.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      // ftruncate extends the file without writing data, which keeps it sparse.
      complaint = file && ::ftruncate(file.get(), static_cast<off_t>(size)) == 0 ? "" : strerror(errno);
    }
    struct stat info {};
    // The size is compared too, so a file that stands with another length leads to the next
    // smaller attempt.
    if (complaint.empty() && ::lstat(at.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) == size)
      return size;
  }
  return std::unexpected("no sparse file stands at " + relative.string() + ": " + complaint);
}

std::optional<std::uint64_t> peak_resident_bytes(pid_t pid) {
  FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!status) return std::nullopt;
  std::optional<std::uint64_t> peak;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, status)) {
    // The kernel gives the value in KiB: "VmHWM: 2048 kB" gives 2097152 bytes. A status without
    // that line, as a zombie's, leaves the answer empty.
    if (std::sscanf(line, "VmHWM: %llu kB", &kib) == 1) peak = static_cast<std::uint64_t>(kib) * 1024;
  }
  std::fclose(status);
  return peak;
}

void returns_within(const std::string& what, std::function<void()> call, std::chrono::seconds bound) {
  struct Ended {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  // Shared by the waiter and the detached thread, so it lives until the later of the two lets go
  // of it.
  auto ended = std::make_shared<Ended>();
  // An exception that leaves `call` here ends the whole program through std::terminate, so `call`
  // has to handle its own.
  std::thread([ended, call = std::move(call)] {
    call();
    std::lock_guard lock(ended->mutex);
    ended->done = true;
    ended->changed.notify_all();
  }).detach();
  std::unique_lock lock(ended->mutex);
  // The flag covers a call that ends before the wait begins, whose notification nobody hears, as
  // well as spurious wakeups.
  if (ended->changed.wait_for(lock, bound, [&] { return ended->done; })) return;
  std::fprintf(stderr, "%s did not return within %lld s: it waits on what was planted\n", what.c_str(),
               static_cast<long long>(bound.count()));
  std::fflush(stderr);
  std::abort();
}

}  // namespace ostrel::test
