#pragma once
// The run's init program, `ostrel-run-init` beside the executable: process 1
// of a confined run's PID namespace, or, for a run that dies with this
// process and has no PID namespace, the run's keeper. It is a program of its
// own, executed with an empty environment, so whatever it waits for it holds
// nothing of this process's memory or environment (the model keys, the
// bridge token, the user's credentials).
//
// As process 1 (no argument) its descriptor 0 is the read end of a pipe and 1
// the write end of another. It makes itself non-dumpable, ignores SIGCHLD (the
// kernel reaps what is orphaned in the namespace), writes one byte on 1 (the
// run's program, made meanwhile, executes only then, so nothing of the run
// ever finds it readable), and once a byte arrives on 0 (the program, process
// 2, exists) ends with that program, which ends the namespace with whatever
// the run left. Its parent-death signal, SIGKILL set before the exec, ends
// the namespace with this process.
//
// As the keeper (`keep <pid of this process> <pid of the program>`) it is
// this process's child and the program its own, the subreaper of everything
// the program starts (a descendant that leaves the program's process group or
// session, or whose parent ends, comes to it), in a process group of its own,
// holding no descriptor. It makes itself non-dumpable and takes every signal
// itself; of those only the ones this process sends count: the forward
// signal, passed on to the program's group and to every descendant outside
// it, and the end signal, which is also its parent-death signal (set before
// the exec: the thread of this process that started it has ended, with this
// process or as it executes anew). Once the program has ended, or at the end signal, it kills
// every process below it (SIGKILL, walked from /proc again and again until it
// has no child left: a descendant that is process 1 of a PID namespace of its
// own ends with that namespace) and then ends as the program ended, with its
// exit code or its signal, so its own end is the run's and tells how the
// program ended.
#include <signal.h>

#include <expected>
#include <string>

namespace ostrel::infra {

inline constexpr const char* run_init_file_name = "ostrel-run-init";
inline constexpr const char* run_init_keeper_role = "keep";
inline constexpr int run_init_ready_fd = 0;
inline constexpr int run_init_sealed_fd = 1;
// What this process sends the keeper: SIGTERM for the run, and the end of it.
inline constexpr int run_keeper_forward_signal = SIGTERM;
inline constexpr int run_keeper_end_signal = SIGHUP;

struct RunInitProgram {
  std::string path;
  // Opened once (O_PATH, close-on-exec) and kept: a run executes the program
  // through it, whatever its mount namespace shows at that path by then.
  int descriptor = -1;
};

// The program found once beside the running executable; the error says where
// it was looked for.
const std::expected<RunInitProgram, std::string>& run_init_program();

}  // namespace ostrel::infra
