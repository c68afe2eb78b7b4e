#pragma once
// Child processes. Every child is started with posix_spawn (never through a
// shell) from a program and an argument list, with an explicit working folder and
// environment, piped stdin/stdout/stderr, and as the leader of a process group of
// its own. Killing a child kills its whole group: SIGTERM, then SIGKILL after a
// short grace period, or at once when the direct child is already gone. A child
// that dies with this process and has no PID namespace is started below its
// keeper (run_init.hpp), which takes those signals in the group's place and
// ends everything below it with the child.
//
// Every descriptor we create is close-on-exec, and the child closes everything
// above stderr before exec, so no pipe leaks into an unrelated child.
//
// Output is read by one I/O thread per child (`run_child` and `run_process`
// read it on the calling thread instead). After the direct child exits, its
// pipes are read until end of file or for a drain period at most (short unless
// `ProcessSpec::output_drain` gives another), so a grandchild that keeps the
// pipes open never holds up the caller.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/process/landlock_confinement.hpp"

namespace ostrel::infra {

// How long a killed group gets between SIGTERM and SIGKILL.
std::chrono::milliseconds process_group_kill_grace();

// What run_process keeps of each output stream unless the spec says less or more.
inline constexpr std::size_t default_max_output_bytes = 16u << 20;

struct ProcessSpec {
  // A path (anything with a '/', relative paths taken from `working_dir`), or a
  // bare name looked up in the PATH of `environment` (our own PATH when it has
  // none); PATH entries that are not absolute are skipped.
  std::string program;
  std::vector<std::string> arguments;  // argv[1..]; argv[0] is `program`
  std::filesystem::path working_dir;   // empty: the current folder
  // The child's entire environment: a variable not in the map is not set.
  std::map<std::string, std::string> environment;
  std::optional<std::string> stdin_data;  // written to stdin first
  // When it expires the group is killed (and the result says timed_out).
  std::optional<std::chrono::milliseconds> timeout;
  // run_process only: bytes kept of each output stream, so no child's output
  // outgrows the core's memory. Output past the cap is read and dropped, so
  // the child never blocks on a full pipe.
  std::size_t max_output_bytes = default_max_output_bytes;
  // run_process only: of a stream longer than the cap, its last this many
  // bytes are kept in place of as many of its first (an error output names
  // its cause at its end), a line between the two saying how much was left
  // out; 0 keeps the first bytes alone.
  std::size_t output_tail_bytes = 0;
  // How long the pipes are still read once the direct child has ended (a
  // descendant may hold them open); empty: the layer's short default.
  std::optional<std::chrono::milliseconds> output_drain;
  // Started under this Landlock ruleset (see landlock_confinement.hpp); the
  // start fails when the kernel offers none, so a confined run never runs free.
  std::optional<ProcessConfinement> confinement;
  // The child and every process it starts are killed (SIGKILL) when this
  // process dies, even by a signal that runs no handler, or executes anew:
  // with every process of its PID namespace where it has one (that
  // namespace's process 1 has SIGKILL as its parent-death signal), else with
  // everything below its keeper (run_init.hpp), however it left the child's
  // group. A confined child always dies so. The run then ends with the child
  // too: what it leaves running ends as it ends. Such children are started
  // from one thread that lives as long as the process, since the kernel ties
  // the parent-death signal to the thread that started the child.
  bool die_with_parent = false;
  // run_process and run_child only: runs on the calling thread once the child
  // has started, before its output is read or its end awaited, so work that
  // does not wait on the child's answer goes on beside it (the child may fill
  // its pipes meanwhile and then waits). It must not throw.
  std::function<void()> meanwhile;
  // The confinement's ruleset built ahead of the start (`build_ruleset_ahead`),
  // taken in place of building it then; the confinement must not change after.
  std::shared_ptr<const struct ReadyRuleset> ruleset_ahead;
};

// A Landlock ruleset made for one program of a confined start.
struct ReadyRuleset {
  std::string program;  // as the start resolves it
  UniqueFd ruleset;
};

// Builds the ruleset the confined start of `spec` would build (while something
// else runs, say); a start given it uses it when its program resolves to the
// same path and builds its own otherwise. Fails as that part of the start
// would (a missing program is found missing by the start itself).
std::expected<std::shared_ptr<const ReadyRuleset>, std::string> build_ruleset_ahead(const ProcessSpec& spec);

// How the direct child ended: exactly one of the two is set (neither only when
// the status could not be collected).
struct ExitStatus {
  std::optional<int> exit_code;
  std::optional<int> signal;
};

struct ProcessResult {
  ExitStatus status;
  std::string stdout_text;
  std::string stderr_text;
  bool stdout_truncated = false;  // the stream was longer than the spec's cap
  bool stderr_truncated = false;
  bool timed_out = false;  // killed because spec.timeout expired
  bool cancelled = false;  // the stop token was stopped while the child ran
};

// Runs the child to completion: writes spec.stdin_data (then closes stdin),
// collects stdout and stderr, and kills the group on time-out or when `token` is
// stopped. Fails only when the child cannot be started, e.g.
// `Failed to start "name": program not found`. When the call returns, any
// process left in the child's group has been killed and the child reaped.
std::expected<ProcessResult, std::string> run_process(const ProcessSpec& spec, std::stop_token token = {});

// Receive the child's output as it arrives, in chunks of any size (split lines
// yourself). With ChildProcess both run on the child's I/O thread, with
// `run_child` on the calling thread; one call at a time either way. They must
// not throw, not block for long and not destroy the ChildProcess (calling its
// other members is fine). Either may be empty (the output is then read and dropped).
struct ChildOutputHandlers {
  std::function<void(std::string_view)> on_stdout;
  std::function<void(std::string_view)> on_stderr;
  // A read of standard error failed (not its end); the stream is closed after.
  std::function<void(std::string_view)> on_stderr_error;
};

// How a child run to completion by `run_child` ended.
struct FinishedChild {
  pid_t pid = -1;  // the child's process id (reaped by now)
  ExitStatus status;
  bool timed_out = false;  // killed because spec.timeout expired
  bool cancelled = false;  // the stop token was stopped while the child ran
};

// Runs the child to completion with its output read on the calling thread
// (no thread of its own is started): writes spec.stdin_data, then closes
// stdin, hands the output to the handlers, and kills the group on time-out or
// when `token` is stopped. When the call returns, any process left in the
// child's group has been killed and the child reaped. Fails only when the
// child cannot be started.
std::expected<FinishedChild, std::string> run_child(const ProcessSpec& spec, ChildOutputHandlers handlers,
                                                    std::stop_token token = {});

// Starts the program as a daemon for the user (an opener, a viewer): in a
// session of its own, stdin/stdout/stderr on /dev/null, never waited for and
// leaving no zombie (it is handed to init). Returns once the program has been
// executed; fails with the reason when it cannot be found or started. Only
// `program`, `arguments`, `working_dir` and `environment` of the spec apply.
std::expected<void, std::string> spawn_detached(const ProcessSpec& spec);

// A long-lived child for interactive use (a stdio server, a background command).
// Destroying the handle kills the child's group (if anything in it still runs),
// waits for the I/O thread and reaps the child: no zombie is left behind.
class ChildProcess {
 public:
  static std::expected<ChildProcess, std::string> spawn(const ProcessSpec& spec,
                                                        ChildOutputHandlers handlers);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  pid_t pid() const;

  // Queues bytes for the child's stdin and returns at once; the I/O thread
  // writes them as the child reads. Fails once stdin is closed, by close_stdin,
  // by the child closing its end, or by the child ending.
  std::expected<void, std::string> write_stdin(std::string_view data);

  // Closes stdin once the queued bytes are written.
  void close_stdin();

  // Waits until the child has exited and all its output has gone to the handlers.
  std::expected<ExitStatus, WaitFailure> wait(std::chrono::nanoseconds timeout,
                                              std::stop_token token = {});

  // The exit status once the child has exited and its output is delivered.
  std::optional<ExitStatus> try_wait() const;

  // Starts killing the group (SIGTERM, SIGKILL after the grace period) and
  // returns at once; wait() tells when it is over.
  void kill();

  // True when spec.timeout expired and the group was killed for it.
  bool timed_out() const;

 private:
  struct State;
  friend std::expected<FinishedChild, std::string> run_child(const ProcessSpec&, ChildOutputHandlers,
                                                             std::stop_token);
  explicit ChildProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace ostrel::infra
