#include "infra/process/process_spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <fmt/core.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <optional>
#include <system_error>
#include <vector>

#include "infra/config/environment.hpp"
#include "infra/process/landlock_confinement.hpp"
#include "infra/process/private_namespaces.hpp"
#include "infra/process/run_init.hpp"

namespace ostrel::infra {
namespace {

constexpr const char* default_search_path = "/usr/local/bin:/usr/bin:/bin";

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> resolve_program(const ProcessSpec& spec) {
  if (spec.program.find('/') != std::string::npos) return spec.program;
  std::string search_path;
  if (auto it = spec.environment.find("PATH"); it != spec.environment.end()) {
    search_path = it->second;
  } else {
    search_path = environment_value("PATH").value_or(default_search_path);
  }
  std::string_view rest = search_path;
  while (true) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // A relative entry would find programs in whatever folder the child runs in.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = fmt::format("{}/{}", dir, spec.program);
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// pipe2 with both ends close-on-exec and at 3 or above, so the dup2 onto 0-2 in
// the child can never clobber another pipe end when our own 0-2 are closed.
std::expected<std::pair<UniqueFd, UniqueFd>, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  UniqueFd ends[2] = {UniqueFd(fds[0]), UniqueFd(fds[1])};
  for (auto& end : ends) {
    if (end.get() < 3) {
      int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, 3);
      if (moved < 0) return std::unexpected(errno);
      end.reset(moved);
    }
  }
  return std::pair{std::move(ends[0]), std::move(ends[1])};
}

bool set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

struct SpawnAttributes {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnAttributes() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// Marks every descriptor from 3 up close-on-exec (the close_range call, or a
// plain loop where the kernel lacks it). Safe between fork and exec.
void mark_inherited_descriptors_cloexec(int max_fd) {
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = 3; fd < max_fd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Default dispositions (an ignored signal stays ignored across exec). Safe
// between fork and exec.
void reset_signal_dispositions() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &default_action, nullptr);
  }
}

// Default dispositions, nothing blocked, and no descriptor from 3 up kept
// across exec. Safe between fork and exec.
void reset_signals_and_inherited_descriptors(int max_fd) {
  reset_signal_dispositions();
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  ::sigprocmask(SIG_SETMASK, &empty_mask, nullptr);
  mark_inherited_descriptors_cloexec(max_fd);
}

int descriptor_limit() {
  long open_max = ::sysconf(_SC_OPEN_MAX);
  return open_max > 0 && open_max < 65536 ? static_cast<int>(open_max) : 65536;
}

// What a forked child (and, in namespaces of its own, the processes it
// makes) writes on the status pipe: an errno when it cannot exec, or the
// run's program and process 1 once they exist. End of file without an errno
// means the program was executed.
struct StartReport {
  int error = 0;
  pid_t program = 0;
  pid_t init = 0;
  bool of_run_init = false;  // the error is the run's init program's
};

void send_report(int status_write, const StartReport& report) {
  ssize_t ignored = ::write(status_write, &report, sizeof report);
  (void)ignored;
}

// Every report until end of file, folded: the first errno, the pids named.
StartReport read_reports(int status_read) {
  StartReport folded;
  while (true) {
    StartReport report;
    std::size_t got = 0;
    while (got < sizeof report) {
      ssize_t n = ::read(status_read, reinterpret_cast<char*>(&report) + got, sizeof report - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got != sizeof report) return folded;
    if (report.error != 0 && folded.error == 0) {
      folded.error = report.error;
      folded.of_run_init = report.of_run_init;
    }
    if (report.program > 0) folded.program = report.program;
    if (report.init > 0) folded.init = report.init;
  }
}

void wait_for(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string start_failure(const ProcessSpec& spec, std::string_view why) {
  return fmt::format("Failed to start \"{}\": {}", spec.program, why);
}

// The program's path once the spec is found fit to start.
std::expected<std::string, std::string> checked_program_path(const ProcessSpec& spec) {
  auto fail = [&](std::string_view why) { return std::unexpected(start_failure(spec, why)); };
  if (spec.program.empty()) return std::unexpected(std::string("Failed to start a process: no program given"));
  if (has_nul(spec.program)) return fail("the program name contains a NUL character");
  for (const auto& argument : spec.arguments) {
    if (has_nul(argument)) return fail("an argument contains a NUL character");
  }
  for (const auto& [name, value] : spec.environment) {
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || has_nul(value)) {
      return fail(fmt::format("invalid environment variable name or value for \"{}\"", name));
    }
  }
  if (!spec.working_dir.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(spec.working_dir, ec)) {
      return fail(fmt::format("working folder \"{}\" does not exist", spec.working_dir.string()));
    }
  }
  auto path = resolve_program(spec);
  if (!path) return fail("program not found");
  return *path;
}

// The file a confined start makes executable: a relative program is found
// from the working folder, as exec will.
std::filesystem::path program_to_confine(const ProcessSpec& spec, const std::string& path) {
  std::filesystem::path program = path;
  if (program.is_relative() && !spec.working_dir.empty()) program = spec.working_dir / program;
  return program;
}

// What the child does between its start and exec, made in the parent (the
// child may not allocate).
struct ChildStart {
  const char* path;
  char* const* argv;
  char* const* envp;
  std::array<int, 3> child_ends;
  const char* working_dir;
  int max_fd;
  int status_write;
  int ruleset_fd;
  bool unix_sockets;
  pid_t parent;
  PrivateNamespaces* namespaces;
  // In namespaces of its own, where the parent is out of sight: a process
  // descriptor of the parent, readable once it has ended (-1: none).
  int parent_watch;
  // The run's init program (a descriptor to execute), its arguments as
  // process 1, and the empty environment.
  int run_init;
  char* const* run_init_argv;
  char* const* no_environment;
  // In namespaces of its own: the pipe on which process 1 says it is the
  // run's init program, sealed, read before the program's exec (-1: none).
  int run_init_sealed;
};

// The child's side: only async-signal-safe calls, and nothing written to
// memory but its own stack, since it may share the parent's memory until exec.
[[noreturn]] void fail_start(const ChildStart& start, int error) {
  send_report(start.status_write, {.error = error});
  ::_exit(127);
}

// Killed when the parent ends; 0 or the errno of the call.
int die_with_parent(const ChildStart& start) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return errno;
  // The parent may have died before the signal was asked for.
  if (start.parent_watch >= 0) {
    pollfd ended{.fd = start.parent_watch, .events = POLLIN, .revents = 0};
    if (::poll(&ended, 1, 0) != 0) ::_exit(127);
  } else if (::getppid() != start.parent) {
    ::_exit(127);
  }
  return 0;
}

// The program's own process, from its group to exec.
[[noreturn]] void become_program(const ChildStart& start) {
  auto fail = [&start](int error) { fail_start(start, error); };
  if (::setpgid(0, 0) != 0) fail(errno);
  if (int error = die_with_parent(start); error != 0) fail(error);
  for (int target = 0; target < 3; ++target) {
    if (::dup2(start.child_ends[static_cast<std::size_t>(target)], target) < 0) fail(errno);
  }
  if (start.namespaces)
    if (int error = make_run_root(*start.namespaces, start.ruleset_fd); error != 0) fail(error);
  if (start.working_dir && ::chdir(start.working_dir) != 0) fail(errno);
  reset_signals_and_inherited_descriptors(start.max_fd);
  if (start.ruleset_fd >= 0)
    if (int error = restrict_self_with_landlock(start.ruleset_fd, start.unix_sockets); error != 0) fail(error);
  if (start.run_init_sealed >= 0) {
    char byte = 0;
    ssize_t got = 0;
    while ((got = ::read(start.run_init_sealed, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1) {
      send_report(start.status_write, {.error = EIO, .of_run_init = true});
      ::_exit(127);
    }
  }
  ::execve(start.path, start.argv, start.envp);
  fail(errno);
  ::_exit(127);
}

// A child of this process, as fork makes one, while the caller ends: its
// parent is the caller's parent.
pid_t clone_sibling() {
  return static_cast<pid_t>(::syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

// make_pipe in a child (it allocates nothing), its ends held as plain
// descriptors, since the child ends by exec or _exit and closes them itself;
// false with errno set when it cannot be made.
bool child_pipe(int (&ends)[2]) {
  auto made = make_pipe();
  if (!made) {
    errno = made.error();
    return false;
  }
  ends[0] = made->first.release();
  ends[1] = made->second.release();
  return true;
}

// Process 1 of the run's PID namespace, from its start to the exec of the
// run's init program, which gets `ready` and `sealed` as its descriptors 0
// and 1, an empty environment, no capability and nothing else of this
// process's. It dies with this process.
[[noreturn]] void become_run_init(const ChildStart& start, int ready, int sealed) {
  auto fail = [&start](int error) {
    send_report(start.status_write, {.error = error, .of_run_init = true});
    ::_exit(127);
  };
  if (int error = die_with_parent(start); error != 0) fail(error);
  if (::dup2(ready, run_init_ready_fd) < 0 || ::dup2(sealed, run_init_sealed_fd) < 0) fail(errno);
  // Every other descriptor goes at the exec (the status pipe stays for a
  // failure to report, the program's descriptor to be executed).
  ::fcntl(STDERR_FILENO, F_SETFD, FD_CLOEXEC);
  reset_signals_and_inherited_descriptors(start.max_fd);
  if (int error = give_up_every_capability(); error != 0) fail(error);
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) fail(errno);
  ::execveat(start.run_init, "", start.run_init_argv, start.no_environment, AT_EMPTY_PATH);
  fail(errno);
  ::_exit(127);
}

// In namespaces of its own the forked child only makes them: its next two
// children, made its parent's (this process's) children, are process 1 of the
// new PID namespace and the program, process 2, which makes its root while
// process 1 becomes the run's init program and waits for that before its own
// exec. It says both and ends.
[[noreturn]] void start_in_namespaces(const ChildStart& start) {
  auto fail = [&start](int error) { fail_start(start, error); };
  if (int error = enter_run_namespaces(*start.namespaces); error != 0) fail(error);
  int ready[2];
  int sealed[2];
  if (!child_pipe(ready) || !child_pipe(sealed)) fail(errno);
  ChildStart program_start = start;
  program_start.parent_watch = static_cast<int>(::syscall(SYS_pidfd_open, start.parent, 0));
  const pid_t init = clone_sibling();
  if (init == 0) become_run_init(program_start, ready[0], sealed[1]);
  if (init < 0) fail(errno);
  ::close(sealed[1]);
  program_start.run_init_sealed = sealed[0];
  const pid_t program = clone_sibling();
  if (program == 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    become_program(program_start);
  }
  if (program < 0) {
    const int error = errno;
    ::kill(init, SIGKILL);
    send_report(start.status_write, {.error = error, .init = init});
    ::_exit(127);
  }
  char byte = 1;
  ssize_t ignored = ::write(ready[1], &byte, 1);
  (void)ignored;
  send_report(start.status_write, {.program = program, .init = init});
  ::_exit(0);
}

int start_in_namespaces_entry(void* start) { start_in_namespaces(*static_cast<const ChildStart*>(start)); }

int become_program_entry(void* start) { become_program(*static_cast<const ChildStart*>(start)); }

// The child's own stack while it shares the parent's memory.
constexpr std::size_t child_stack_bytes = 256 * 1024;

// A sanitizer's bookkeeping is shared with the child too and knows nothing of
// its stack: under one the child is forked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool child_may_share_memory = false;
#else
constexpr bool child_may_share_memory = true;
#endif

// Runs jobs on one thread that lives as long as the process: children that
// must die with the process are forked there, since the kernel sends the
// parent-death signal when the forking thread ends.
void run_on_spawner_thread(const std::function<void()>& job) {
  struct Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
  };
  static auto* queue = [] {
    auto* created = new Queue;  // never destroyed, like its thread
    std::thread([created] {
      while (true) {
        std::function<void()> next;
        {
          std::unique_lock lock(created->mutex);
          created->changed.wait(lock, [&] { return !created->jobs.empty(); });
          next = std::move(created->jobs.front());
          created->jobs.pop_front();
        }
        next();
      }
    }).detach();
    return created;
  }();
  std::mutex done_mutex;
  std::condition_variable done_changed;
  bool done = false;
  {
    std::lock_guard lock(queue->mutex);
    queue->jobs.emplace_back([&] {
      job();
      std::lock_guard done_lock(done_mutex);
      done = true;
      done_changed.notify_all();
    });
  }
  queue->changed.notify_one();
  std::unique_lock lock(done_mutex);
  done_changed.wait(lock, [&] { return done; });
}

// Starts a child that runs `entry(argument)` up to its exec or end, sharing
// this process's memory until then (the caller waits meanwhile), or forked
// where it must not share it. It is started on the spawner thread, so it dies
// with this process, and only the start itself waits there: what comes before
// and after it runs on the caller's thread. Signals stay blocked across the
// start, so no handler of ours runs in the child before it has reset them.
// The child's pid, or -1 with errno set.
pid_t start_process(int (*entry)(void*), void* argument, bool forked) {
  pid_t pid = -1;
  int start_error = 0;
  run_on_spawner_thread([&] {
    sigset_t all_signals;
    sigset_t previous_mask;
    sigfillset(&all_signals);
    ::pthread_sigmask(SIG_SETMASK, &all_signals, &previous_mask);
    if (forked || !child_may_share_memory) {
      pid = ::fork();
      if (pid == 0) ::_exit(entry(argument));
      start_error = errno;
    } else {
      void* stack = ::mmap(nullptr, child_stack_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                           -1, 0);
      if (stack != MAP_FAILED) {
        pid = ::clone(entry, static_cast<char*>(stack) + child_stack_bytes, CLONE_VM | CLONE_VFORK | SIGCHLD, argument);
        start_error = errno;
        ::munmap(stack, child_stack_bytes);
      } else {
        start_error = errno;
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  });
  errno = start_error;
  return pid;
}

// A child of a process that shares this process's memory (the caller
// waits meanwhile, on `stack_top`), or one forked where it must not share it.
// The child's pid, or -1 with errno set.
pid_t start_below(int (*entry)(void*), void* argument, void* stack_top) {
  if (!child_may_share_memory) {
    const pid_t pid = static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr));
    if (pid == 0) ::_exit(entry(argument));
    return pid;
  }
  return ::clone(entry, stack_top, CLONE_VM | CLONE_VFORK | SIGCHLD, argument);
}

// Writes `value` in decimal into `text` (16 bytes). Safe between fork and exec.
void write_pid(pid_t value, char (&text)[16]) {
  char reversed[16];
  std::size_t length = 0;
  do {
    reversed[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && length < sizeof reversed - 1);
  for (std::size_t i = 0; i < length; ++i) text[i] = reversed[length - 1 - i];
  text[length] = '\0';
}

// What the run's keeper is started with, made in the parent.
struct KeeperStart {
  const ChildStart* program;
  int run_init;
  const char* parent_text;
  char* const* no_environment;
  int status_write;
  int max_fd;
};

// The program's stack while it shares memory with the keeper.
constexpr std::size_t program_stack_bytes = 64 * 1024;

// The keeper's side, up to the exec of the run's init program as the keeper:
// a process group of its own, the subreaper of whatever the program starts,
// and the program's parent (the program dies with it). Every signal stays
// blocked across the exec, as the spawner thread blocked them, so what this
// process sends meanwhile waits for the init program. The program runs from
// its exec on, while the keeper executes its own: what it starts meanwhile
// comes to the keeper all the same, and a walled program cannot trace it in
// that moment (it is outside the program's Landlock domain).
int start_keeper(void* argument) {
  const KeeperStart& keeper = *static_cast<const KeeperStart*>(argument);
  auto fail = [&keeper](int error) {
    send_report(keeper.status_write, {.error = error, .of_run_init = true});
    ::_exit(127);
  };
  // Its parent-death signal holds across the exec; a parent gone before it
  // was asked for is seen by the init program.
  if (::prctl(PR_SET_PDEATHSIG, run_keeper_end_signal) != 0 || ::setpgid(0, 0) != 0 ||
      ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
    fail(errno);
  ChildStart program_start = *keeper.program;
  program_start.parent = ::getpid();
  alignas(64) char program_stack[program_stack_bytes];
  const pid_t program = start_below(become_program_entry, &program_start, program_stack + sizeof program_stack);
  if (program < 0) fail(errno);
  // Both sides set the group, so a signal right after the start reaches it.
  ::setpgid(program, program);
  send_report(keeper.status_write, {.program = program});
  char program_text[16];
  write_pid(program, program_text);
  char* const argv[] = {const_cast<char*>(run_init_file_name), const_cast<char*>(run_init_keeper_role),
                        const_cast<char*>(keeper.parent_text), program_text, nullptr};
  ::syscall(SYS_close_range, 0U, 2U, 0U);
  reset_signal_dispositions();
  mark_inherited_descriptors_cloexec(keeper.max_fd);
  ::execveat(keeper.run_init, "", argv, keeper.no_environment, AT_EMPTY_PATH);
  const int error = errno;
  ::kill(-program, SIGKILL);
  wait_for(program);
  fail(error);
  return 127;
}

// posix_spawn has no step between the start and exec, so a confined child, or
// one that dies with its parent, is started here; either dies with this
// process (its start runs on the spawner thread). The start shares the
// parent's memory until exec, as posix_spawn's child does, so it costs no copy
// of this large process's page tables and no teardown of that copy at exec. A
// child that makes namespaces of its own must not share memory with a
// threaded process and is forked; there the program is the forked child's
// sibling, and process 1 of its PID namespace, the run's init program,
// another. A child without a PID namespace is started below the run's keeper,
// the run's init program too, which this process waits for in its place.
// `child_ends` are the pipe ends that become its stdin, stdout and stderr.
std::expected<RunProcesses, std::string> spawn_forked(const ProcessSpec& spec, const std::string& path,
                                                      char* const* argv, char* const* envp,
                                                      std::array<int, 3> child_ends) {
  std::optional<UniqueFd> ruleset;
  int ruleset_fd = -1;
  if (spec.confinement) {
    if (spec.ruleset_ahead && spec.ruleset_ahead->program == path) {
      ruleset_fd = spec.ruleset_ahead->ruleset.get();
    } else {
      auto built = build_landlock_ruleset(*spec.confinement, program_to_confine(spec, path));
      if (!built) return std::unexpected(start_failure(spec, built.error()));
      ruleset = std::move(*built);
      ruleset_fd = ruleset->get();
    }
  }
  auto system_error = [&](int error) {
    return std::unexpected(start_failure(spec, std::generic_category().message(error)));
  };
  // Every confined child gets namespaces of its own where the kernel allows
  // them; one that asked for a private root does not start without them.
  std::optional<PrivateNamespaces> namespaces;
  if (spec.confinement) {
    const std::optional<std::string> refusal = private_namespaces_refusal();
    if (refusal && spec.confinement->private_namespaces)
      return std::unexpected(start_failure(spec, fmt::format("it needs namespaces of its own, and {}", *refusal)));
    if (!refusal) namespaces = private_namespaces_for(*spec.confinement, program_to_confine(spec, path), spec.working_dir);
  }
  const auto& run_init = run_init_program();
  if (!run_init) return std::unexpected(start_failure(spec, run_init.error()));
  const std::string parent_text = std::to_string(::getpid());
  char* const init_argv[] = {const_cast<char*>(run_init_file_name), nullptr};
  char* const no_environment[] = {nullptr};
  auto run_init_failure = [&](int error) {
    return std::unexpected(start_failure(
        spec, error == EIO ? fmt::format("the run's init program {} ended before it was ready", run_init->path)
                           : fmt::format("the run's init program {} could not start: {}", run_init->path,
                                         std::generic_category().message(error))));
  };

  auto status_pipe = make_pipe();
  if (!status_pipe) return system_error(status_pipe.error());
  ChildStart start{
      .path = path.c_str(),
      .argv = argv,
      .envp = envp,
      .child_ends = child_ends,
      .working_dir = spec.working_dir.empty() ? nullptr : spec.working_dir.c_str(),
      .max_fd = descriptor_limit(),
      .status_write = status_pipe->second.get(),
      .ruleset_fd = ruleset_fd,
      .unix_sockets = spec.confinement && unix_sockets_kept_private(*spec.confinement),
      .parent = ::getpid(),
      .namespaces = namespaces ? &*namespaces : nullptr,
      .parent_watch = -1,
      .run_init = run_init->descriptor,
      .run_init_argv = init_argv,
      .no_environment = no_environment,
      .run_init_sealed = -1};
  KeeperStart keeper{.program = &start,
                     .run_init = run_init->descriptor,
                     .parent_text = parent_text.c_str(),
                     .no_environment = no_environment,
                     .status_write = status_pipe->second.get(),
                     .max_fd = start.max_fd};
  const pid_t pid = namespaces ? start_process(start_in_namespaces_entry, &start, true)
                               : start_process(start_keeper, &keeper, false);
  if (pid < 0) return system_error(errno);
  status_pipe->second.reset();
  const StartReport report = read_reports(status_pipe->first.get());
  RunProcesses run{.program = report.program > 0 ? report.program : -1};
  if (namespaces) {
    // The forked child has ended once it has said what it made.
    wait_for(pid);
    run.init = report.init > 0 ? report.init : -1;
    if (run.program > 0) ::setpgid(run.program, run.program);
  } else {
    run.keeper = pid;
  }
  if (report.error != 0 || run.program < 0) {
    if (run.keeper > 0) signal_run(run, SIGKILL);
    reap_run(run);
    if (report.of_run_init) return run_init_failure(report.error);
    if (report.error == ENOENT) return std::unexpected(start_failure(spec, "program not found"));
    if (report.error == 0) return std::unexpected(start_failure(spec, "its start ended before the program ran"));
    return system_error(report.error);
  }
  return run;
}

}  // namespace

std::expected<SpawnedChild, std::string> spawn_child(const ProcessSpec& spec) {
  auto fail = [&](std::string_view why) { return std::unexpected(start_failure(spec, why)); };
  auto path = checked_program_path(spec);
  if (!path) return std::unexpected(path.error());

  auto system_error = [&](int error) { return fail(std::generic_category().message(error)); };
  auto stdin_pipe = make_pipe();
  if (!stdin_pipe) return system_error(stdin_pipe.error());
  auto stdout_pipe = make_pipe();
  if (!stdout_pipe) return system_error(stdout_pipe.error());
  auto stderr_pipe = make_pipe();
  if (!stderr_pipe) return system_error(stderr_pipe.error());
  for (int fd : {stdin_pipe->second.get(), stdout_pipe->first.get(), stderr_pipe->first.get()}) {
    if (!set_nonblocking(fd)) return system_error(errno);
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& argument : spec.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment_lines;
  environment_lines.reserve(spec.environment.size());
  for (const auto& [name, value] : spec.environment) environment_lines.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& line : environment_lines) envp.push_back(line.data());
  envp.push_back(nullptr);

  RunProcesses run;
  // Whatever a confined child's run starts dies with this process too.
  if (spec.die_with_parent || spec.confinement) {
    const std::array<int, 3> ends{stdin_pipe->first.get(), stdout_pipe->second.get(), stderr_pipe->second.get()};
    auto forked = spawn_forked(spec, *path, argv.data(), envp.data(), ends);
    if (!forked) return std::unexpected(forked.error());
    run = *forked;
  } else {
    SpawnAttributes spawn;
    posix_spawn_file_actions_adddup2(&spawn.actions, stdin_pipe->first.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, stdout_pipe->second.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, stderr_pipe->second.get(), STDERR_FILENO);
    // Descriptors opened elsewhere in the process without close-on-exec stay out too.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
    if (!spec.working_dir.empty()) {
      posix_spawn_file_actions_addchdir_np(&spawn.actions, spec.working_dir.c_str());
    }
    // Own process group; no blocked signals; default dispositions (a signal we
    // ignore, such as SIGPIPE in a network library, must not stay ignored in the child).
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal = 1; signal < 32; ++signal) {
      if (signal != SIGKILL && signal != SIGSTOP) sigaddset(&defaults, signal);
    }
    posix_spawnattr_setflags(&spawn.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&spawn.attributes, 0);
    posix_spawnattr_setsigmask(&spawn.attributes, &empty_mask);
    posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
    int rc = ::posix_spawn(&run.program, path->c_str(), &spawn.actions, &spawn.attributes, argv.data(), envp.data());
    if (rc == ENOENT) return fail("program not found");
    if (rc != 0) return system_error(rc);
  }

  SpawnedChild child;
  child.run = run;
  child.stdin_write = std::move(stdin_pipe->second);
  child.stdout_read = std::move(stdout_pipe->first);
  child.stderr_read = std::move(stderr_pipe->first);
  return child;  // the child's ends close here, in the parent
}

pid_t awaited_child(const RunProcesses& run) { return run.keeper > 0 ? run.keeper : run.program; }

void signal_run(const RunProcesses& run, int signal) {
  if (run.keeper > 0) {
    ::kill(run.keeper, signal == SIGKILL ? run_keeper_end_signal : run_keeper_forward_signal);
  } else if (run.program > 0) {
    ::kill(-run.program, signal);
  }
}

void reap_run(const RunProcesses& run) {
  if (const pid_t awaited = awaited_child(run); awaited > 0) wait_for(awaited);
  if (run.init <= 0) return;
  // Process 1 ends with the program by itself; this only makes sure.
  ::kill(run.init, SIGKILL);
  wait_for(run.init);
}

namespace {

// Runs in the grandchild; reports an errno through `status_fd` on failure.
[[noreturn]] void exec_daemon(const char* path, char* const* argv, char* const* envp, const char* working_dir,
                              int devnull, int status_fd, int max_fd) {
  auto fail = [status_fd](int error) {
    send_report(status_fd, {.error = error});
    ::_exit(127);
  };
  if (::dup2(devnull, STDIN_FILENO) < 0 || ::dup2(devnull, STDOUT_FILENO) < 0 || ::dup2(devnull, STDERR_FILENO) < 0) {
    fail(errno);
  }
  if (working_dir && ::chdir(working_dir) != 0) fail(errno);
  reset_signals_and_inherited_descriptors(max_fd);
  ::execve(path, argv, envp);
  fail(errno);
  ::_exit(127);
}

}  // namespace

std::expected<void, std::string> spawn_detached(const ProcessSpec& spec) {
  auto path = checked_program_path(spec);
  if (!path) return std::unexpected(path.error());
  auto system_error = [&](int error) {
    return std::unexpected(start_failure(spec, std::generic_category().message(error)));
  };

  // Everything the children need is made before forking: after fork only
  // async-signal-safe calls are allowed in a threaded process.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& argument : spec.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment_lines;
  for (const auto& [name, value] : spec.environment) environment_lines.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& line : environment_lines) envp.push_back(line.data());
  envp.push_back(nullptr);
  const char* working_dir = spec.working_dir.empty() ? nullptr : spec.working_dir.c_str();
  int max_fd = descriptor_limit();

  UniqueFd devnull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (devnull.get() < 0) return system_error(errno);
  if (devnull.get() < 3) {  // keep it clear of the 0-2 it is copied onto
    int moved = ::fcntl(devnull.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return system_error(errno);
    devnull.reset(moved);
  }
  auto status_pipe = make_pipe();
  if (!status_pipe) return system_error(status_pipe.error());
  int status_write = status_pipe->second.get();

  pid_t intermediate = ::fork();
  if (intermediate < 0) return system_error(errno);
  if (intermediate == 0) {
    // The intermediate child: a new session, then the daemon, then it exits
    // at once so the daemon belongs to init.
    ::setsid();
    pid_t daemon = ::fork();
    if (daemon == 0) {
      exec_daemon(path->c_str(), argv.data(), envp.data(), working_dir, devnull.get(), status_write, max_fd);
    }
    if (daemon < 0) send_report(status_write, {.error = errno});
    ::_exit(0);
  }
  status_pipe->second.reset();
  while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
  }

  if (const int error = read_reports(status_pipe->first.get()).error; error != 0) {
    if (error == ENOENT) return std::unexpected(start_failure(spec, "program not found"));
    return system_error(error);
  }
  return {};
}

std::expected<std::shared_ptr<const ReadyRuleset>, std::string> build_ruleset_ahead(const ProcessSpec& spec) {
  if (!spec.confinement) return std::unexpected(start_failure(spec, "no confinement to build a ruleset for"));
  auto path = checked_program_path(spec);
  if (!path) return std::unexpected(path.error());
  auto built = build_landlock_ruleset(*spec.confinement, program_to_confine(spec, *path));
  if (!built) return std::unexpected(start_failure(spec, built.error()));
  return std::make_shared<const ReadyRuleset>(ReadyRuleset{.program = *path, .ruleset = std::move(*built)});
}

}  // namespace ostrel::infra
