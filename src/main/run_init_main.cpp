// ostrel-run-init: process 1 of a confined run's PID namespace, or the guard
// of the process group of a run without one (infra/process/run_init.hpp says
// what each is handed and does). It uses the C library alone and is linked on
// its own, so it carries nothing of the core.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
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

// Every signal is taken here, whoever sends it (the run's own processes
// share the group); only the parent's end ends the group: the parent-death
// signal, which the kernel sends (as from the parent) when the thread that
// started this program ends, with the parent or as it executes anew, or a
// parent gone before the signal was asked for.
[[noreturn]] void guard_the_group(pid_t parent) {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  sigset_t every;
  sigfillset(&every);
  ::sigprocmask(SIG_BLOCK, &every, nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGHUP, 0, 0, 0);
  while (::getppid() == parent) {
    siginfo_t taken{};
    if (::sigwaitinfo(&every, &taken) < 0) continue;
    if (taken.si_signo == SIGHUP && taken.si_code == SI_USER && taken.si_pid == parent) break;
  }
  ::kill(0, SIGKILL);
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) hold_the_namespace();
  if (argc == 3 && std::strcmp(argv[1], run_init_guard_role) == 0) {
    char* end = nullptr;
    const long parent = std::strtol(argv[2], &end, 10);
    if (end != argv[2] && *end == '\0' && parent > 1) guard_the_group(static_cast<pid_t>(parent));
  }
  return 2;
}
