#pragma once
// The run's init program, `ostrel-run-init` beside the executable: process 1
// of a confined run's PID namespace, or, for a run that dies with this
// process and has no PID namespace, the guard of its process group. It is a
// program of its own, executed with an empty environment, so whatever it
// waits for it holds nothing of this process's memory or environment (the
// model keys, the bridge token, the user's credentials).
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
// As the guard (`guard <pid of this process>`) it holds no descriptor, is a
// member of the run's process group, and kills that group once the thread of
// this process that started it has ended, with this process or as it
// executes anew (as process 1 and the program die then); the run's end kills
// it with the group.
#include <expected>
#include <string>

namespace ostrel::infra {

inline constexpr const char* run_init_file_name = "ostrel-run-init";
inline constexpr const char* run_init_guard_role = "guard";
inline constexpr int run_init_ready_fd = 0;
inline constexpr int run_init_sealed_fd = 1;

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
