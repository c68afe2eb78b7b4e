// ostrel-run-init: process 1 of a confined run's PID namespace, or the keeper
// of a run without one (infra/process/run_init.hpp says what each is handed
// and does). It uses the C library alone and is linked on its own, so it
// carries nothing of the core.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "infra/process/run_init.hpp"

namespace {

using namespace ostrel::infra;

[[noreturn]] void hold_the_namespace() {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  ::signal(SIGCHLD, SIG_IGN);
  char byte = 1;
  if (::write(run_init_sealed_fd, &byte, 1) != 1) ::_exit(1);
  ::close(run_init_sealed_fd);
  ssize_t got = 0;
  while ((got = ::read(run_init_ready_fd, &byte, 1)) < 0 && errno == EINTR) {
  }
  if (got != 1) ::_exit(0);
  ::close(run_init_ready_fd);
  // The run's program is process 2; when it is gone, so is the namespace.
  const int program = static_cast<int>(::syscall(SYS_pidfd_open, 2, 0));
  if (program < 0) ::_exit(0);
  pollfd ended{.fd = program, .events = POLLIN, .revents = 0};
  while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
  }
  ::_exit(0);
}

// Which pids lie below this process, one bit each (the kernel's highest pid
// is 2^22), found afresh for each walk.
constexpr std::size_t pid_limit = std::size_t{1} << 22;
std::uint64_t below[pid_limit / 64];

bool is_below(long pid) {
  return pid > 0 && static_cast<std::size_t>(pid) < pid_limit && ((below[pid / 64] >> (pid % 64)) & 1) != 0;
}
void mark_below(long pid) { below[pid / 64] |= std::uint64_t{1} << (pid % 64); }

struct ProcessEntry {
  long pid = 0;
  long parent = 0;
  long group = 0;
  bool live = false;  // neither a zombie nor dead
};

// Fields 1, 3, 4 and 5 of /proc/<pid>/stat; false when it is gone.
bool read_entry(const char* name, ProcessEntry& entry) {
  char path[64] = "/proc/";
  std::strncat(path, name, sizeof path - 12);
  std::strcat(path, "/stat");
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  // The command name in parentheses may hold anything, a ')' too.
  const char* rest = std::strrchr(text, ')');
  if (!rest || rest[1] != ' ' || !rest[2]) return false;
  const char state = rest[2];
  char* end = nullptr;
  entry.pid = std::strtol(text, nullptr, 10);
  entry.parent = std::strtol(rest + 3, &end, 10);
  entry.group = std::strtol(end, nullptr, 10);
  entry.live = state != 'Z' && state != 'X' && state != 'x';
  return entry.pid > 0;
}

struct Signalled {
  bool found = false;  // a live process below this one
  bool sent = false;   // and the signal reached one
};

// Sends `signal` to every live process below this one, but for those of
// `spared_group` (0: none). The walk goes over /proc until a pass finds none
// it had not found (a child's pid is mostly above its parent's, so one pass or
// two), a few passes at most: a walk that misses a process that forks on and
// on is followed by another.
Signalled signal_descendants(int signal, long spared_group) {
  constexpr int most_passes = 16;
  std::memset(below, 0, sizeof below);
  mark_below(::getpid());
  Signalled signalled;
  bool found = true;
  for (int pass = 0; found && pass < most_passes; ++pass) {
    found = false;
    DIR* proc = ::opendir("/proc");
    // Nothing can be found: whatever is there is out of reach.
    if (!proc) return {.found = true, .sent = signalled.sent};
    while (const dirent* item = ::readdir(proc)) {
      if (item->d_name[0] < '1' || item->d_name[0] > '9') continue;
      ProcessEntry entry;
      if (!read_entry(item->d_name, entry) || static_cast<std::size_t>(entry.pid) >= pid_limit ||
          is_below(entry.pid) || !is_below(entry.parent))
        continue;
      mark_below(entry.pid);
      found = true;
      if (!entry.live || (spared_group != 0 && entry.group == spared_group)) continue;
      signalled.found = true;
      if (::kill(static_cast<pid_t>(entry.pid), signal) == 0) signalled.sent = true;
    }
    ::closedir(proc);
  }
  return signalled;
}

struct Kept {
  pid_t parent = 0;
  pid_t program = 0;
  bool program_reaped = false;
  int program_status = 0;
};

// Reaps every child that has ended; true when none is left at all.
bool reap_ended(Kept& kept) {
  while (true) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, WNOHANG);
    if (ended == kept.program) {
      kept.program_reaped = true;
      kept.program_status = status;
    }
    if (ended > 0) continue;
    if (ended < 0 && errno == EINTR) continue;
    return ended < 0 && errno == ECHILD;
  }
}

// Ends as the program ended: with its exit code, or by its signal (without
// a core dump: this process is not dumpable).
[[noreturn]] void end_as_the_program(const Kept& kept) {
  const int status = kept.program_status;
  if (!kept.program_reaped) ::_exit(127);
  if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
  const int signal = WTERMSIG(status);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(signal, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::kill(::getpid(), signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal);
}

// Kills everything below this process until it has no child left, then ends
// as the program did. A process a killed one made as it died comes here
// (this process is their subreaper) or below one that is still dying, so
// each pass kills what the last left and a short wait for a child's end
// separates the passes. What no signal of this process's can reach (a
// descendant that became another user) is left, as it would be without it,
// once the program has ended.
[[noreturn]] void end_the_run(Kept& kept) {
  // The program's group, while its id is still the program's.
  if (!kept.program_reaped) ::kill(-kept.program, SIGKILL);
  sigset_t child_ended;
  sigemptyset(&child_ended);
  sigaddset(&child_ended, SIGCHLD);
  while (!reap_ended(kept)) {
    const Signalled killed = signal_descendants(SIGKILL, 0);
    if (killed.found && !killed.sent) {
      while (!kept.program_reaped && ::waitpid(kept.program, &kept.program_status, 0) < 0 && errno == EINTR) {
      }
      kept.program_reaped = true;
      break;
    }
    const timespec moment{.tv_sec = 0, .tv_nsec = 10'000'000};
    ::sigtimedwait(&child_ended, nullptr, &moment);
  }
  end_as_the_program(kept);
}

// Whether the program has ended; an orphan that came here and ended is reaped.
bool program_ended(const Kept& kept) {
  while (true) {
    siginfo_t ended{};
    if (::waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
    if (ended.si_pid == 0) return false;
    if (ended.si_pid == kept.program) return true;
    while (::waitpid(ended.si_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

[[noreturn]] void keep_the_run(Kept kept) {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // Blocked already across the exec, so nothing sent meanwhile was taken;
  // the parent-death signal was asked for before it too.
  sigset_t every;
  sigfillset(&every);
  ::sigprocmask(SIG_BLOCK, &every, nullptr);
  while (true) {
    // A parent gone before the signal was asked for.
    if (::getppid() != kept.parent || program_ended(kept)) end_the_run(kept);
    siginfo_t taken{};
    if (::sigwaitinfo(&every, &taken) < 0) continue;
    if (taken.si_code != SI_USER || taken.si_pid != kept.parent) continue;
    if (taken.si_signo == run_keeper_end_signal) end_the_run(kept);
    if (taken.si_signo == run_keeper_forward_signal) {
      ::kill(-kept.program, run_keeper_forward_signal);
      signal_descendants(run_keeper_forward_signal, kept.program);
    }
  }
}

bool read_pid(const char* text, pid_t& pid) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value <= 1 || value >= static_cast<long>(pid_limit)) return false;
  pid = static_cast<pid_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) hold_the_namespace();
  Kept kept;
  if (argc == 4 && std::strcmp(argv[1], run_init_keeper_role) == 0 && read_pid(argv[2], kept.parent) &&
      read_pid(argv[3], kept.program))
    keep_the_run(kept);
  return 2;
}
