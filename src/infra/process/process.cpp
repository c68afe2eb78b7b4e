/*
 * Runs child processes and carries their stdin, stdout, stderr and exit status through one poll
 * loop, `ChildProcess::State::run`. A `ChildProcess` handle gives the loop a thread of its own,
 * while `run_child` and `run_process` run it on the caller's thread until the child has ended.
 * Handle methods do no pipe I/O with the child: they change flags or the stdin queue under the
 * mutex, then write a byte to a wake pipe so the loop acts on them. Each pass applies time-outs,
 * kills and closes under the lock, then polls and moves data without holding it across the poll.
 * The exited child stays unreaped until the loop has ended, because signals are sent by id.
 */
#include "infra/process/process.hpp"

#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "infra/process/bounded_output.hpp"
#include "infra/process/process_spawn.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/files/unique_fd.hpp"

namespace ostrel::infra {

std::chrono::milliseconds process_group_kill_grace() { return slow_constant(std::chrono::milliseconds(2000)); }

namespace {

using namespace std::chrono_literals;

// How long the pipes are still read after the direct child has exited.
std::chrono::milliseconds output_drain_period() { return slow_constant(500ms); }
// Exit polling when the kernel offers no process descriptor.
constexpr auto exit_poll_tick = 50ms;
// Both the size of the buffer `run` allocates and the length `read_stream` asks for, so the two
// must change together.
constexpr std::size_t read_chunk_bytes = 64 * 1024;

// Takes the status with WNOWAIT, which leaves the child a zombie for `reap_run` to collect later.
// An empty result means there is nothing to report yet and the loop asks again.
std::optional<ExitStatus> collect_exit_without_reaping(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    // Reaped elsewhere (or SIGCHLD ignored): the child is gone, its status unknown.
    return errno == ECHILD ? std::optional<ExitStatus>(ExitStatus{}) : std::nullopt;
  }
  // With WNOHANG, `waitid` also returns 0 when the child is still running; `si_pid` then stays 0.
  if (info.si_pid != pid) return std::nullopt;
  ExitStatus status;
  if (info.si_code == CLD_EXITED) {
    status.exit_code = info.si_status;
  } else {
    // For a child that was killed or dumped core, `si_status` holds the signal number instead of
    // an exit code.
    status.signal = info.si_status;
  }
  return status;
}

// Turns the next deadline into `poll`'s argument: -1 waits without limit, 0 returns at once.
// Rounds up, so 1.2 ms left gives 2; rounding down would end in zero-length polls that spin just
// before the deadline.
int poll_timeout_ms(std::optional<Deadline> wake_at, Deadline now) {
  if (!wake_at) return -1;
  if (*wake_at <= now) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake_at - now).count();
  // The cap keeps the value within an int. A deadline ten minutes away just wakes the loop each
  // minute, and `update_locked` finds nothing due.
  return static_cast<int>(std::min<long long>(ms, 60'000));
}

}  // namespace

// Shared by the loop and the callers' threads. It is held by pointer in a handle, so moving the
// handle leaves the address the I/O thread uses unchanged.
struct ChildProcess::State {
  State(const ProcessSpec& spec, SpawnedChild child, ChildOutputHandlers output)
      : program(spec.program),
        processes(child.run),
        stdin_fd(std::move(child.stdin_write)),
        stdout_fd(std::move(child.stdout_read)),
        stderr_fd(std::move(child.stderr_read)),
        handlers(std::move(output)),
        grace(process_group_kill_grace()),
        drain(spec.output_drain.value_or(output_drain_period())) {
    if (spec.timeout) timeout_deadline = deadline_after(*spec.timeout);
    if (spec.stdin_data) pending_stdin = *spec.stdin_data;
    // Through syscall(): this glibc's <sys/pidfd.h> lacks C linkage for C++.
    int pid_descriptor = static_cast<int>(::syscall(SYS_pidfd_open, awaited_child(processes), 0));
    // Without a descriptor `pid_fd` stays empty, and the loop falls back to asking for the exit on
    // every tick.
    if (pid_descriptor >= 0) pid_fd.reset(pid_descriptor);
  }

  // A failed write can be ignored: the pipe is non-blocking, so a full one already holds bytes
  // that will wake the loop. The byte carries no meaning; the flags set beforehand do.
  void wake() {
    char byte = 1;
    [[maybe_unused]] auto ignored = ::write(wake_write.get(), &byte, 1);
  }

  void run();
  // One pass of the bookkeeping under the lock; returns false when the I/O thread may end.
  bool update_locked(Deadline now);
  // Must name a time for each condition `update_locked` tests against the clock, else `poll`
  // sleeps past it.
  std::optional<Deadline> next_wake_locked(Deadline now) const;
  void read_stream(UniqueFd& fd, const std::function<void(std::string_view)>& handler,
                   const std::function<void(std::string_view)>& on_error, char* buffer);
  void write_pending_stdin();

  const std::string program;
  const RunProcesses processes;
  // Descriptors are used by the I/O thread only (and closed after it has ended).
  UniqueFd stdin_fd, stdout_fd, stderr_fd, pid_fd, wake_read, wake_write;
  const ChildOutputHandlers handlers;
  const std::chrono::milliseconds grace;
  const std::chrono::milliseconds drain;
  std::optional<Deadline> timeout_deadline;

  // Guards the flags and the stdin queue below. The I/O thread reads `exit_status` without it in
  // places, as no other thread writes that field.
  mutable std::mutex mutex;
  std::condition_variable_any cv;
  std::string pending_stdin;
  bool stdin_close_requested = false;
  bool stdin_closed = false;
  bool kill_requested = false;
  bool stopping = false;  // the handle is being destroyed
  bool timed_out = false;
  std::optional<ExitStatus> exit_status;  // the awaited child has exited (not yet reaped)
  bool finished = false;                  // exited and output delivered
  // I/O-thread bookkeeping.
  bool term_sent = false;
  bool kill_sent = false;
  Deadline kill_at{};
  Deadline drain_until{};

  // Stays empty under `run_child`, where the caller's thread runs the loop.
  std::jthread io_thread;
};

// The steps build on each other within one pass. With a grace of 2 s, a time-out at T sends
// SIGTERM at T and SIGKILL at T + 2 s, or earlier, once the child's exit is seen.
bool ChildProcess::State::update_locked(Deadline now) {
  // A child that has exited, or was already being killed, is not reported as timed out.
  if (!exit_status && timeout_deadline && now >= *timeout_deadline && !kill_requested) {
    timed_out = true;
    kill_requested = true;
  }
  // If the child has already exited, SIGTERM and SIGKILL go out in this same pass, so what remains
  // of its group gets no grace.
  if (kill_requested && !term_sent) {
    signal_run(processes, SIGTERM);
    term_sent = true;
    kill_at = now + grace;
  }
  // The awaited child is a zombie until reaped, so neither its id nor the
  // program's group id can be reused yet.
  if (term_sent && !kill_sent && (exit_status || now >= kill_at)) {
    signal_run(processes, SIGKILL);
    kill_sent = true;
  }
  // A process the child started may still hold the pipes open, so end of file might never come;
  // closing them here bounds the wait. `exit_status` is tested first because `drain_until` has no
  // meaning before the exit.
  if (exit_status && now >= drain_until) {
    stdout_fd.reset();
    stderr_fd.reset();
  }
  // A requested close waits for the queue to empty, so the child reads all queued input before end
  // of file.
  if (stdin_fd && stdin_close_requested && pending_stdin.empty()) stdin_fd.reset();
  // The handlers have returned from their last chunk before a stream is closed, so whoever sees
  // `finished` can rely on the output being complete.
  if (!finished && exit_status && !stdout_fd && !stderr_fd) {
    stdin_fd.reset();
    stdin_closed = true;
    pending_stdin.clear();
    finished = true;
    cv.notify_all();
  }
  // A finished child alone does not end the loop: with a handle it goes on until destruction,
  // which still signals leftovers of the group.
  return !(stopping && finished);
}

std::optional<Deadline> ChildProcess::State::next_wake_locked(Deadline now) const {
  std::optional<Deadline> wake_at;
  auto consider = [&](Deadline at) {
    if (!wake_at || at < *wake_at) wake_at = at;
  };
  if (!exit_status && timeout_deadline && !kill_requested) consider(*timeout_deadline);
  if (term_sent && !kill_sent) consider(kill_at);
  if (exit_status && (stdout_fd || stderr_fd)) consider(drain_until);
  if (!exit_status && !pid_fd) consider(now + exit_poll_tick);
  return wake_at;
}

// Makes one read per pass, so a busy stream cannot starve the other or the deadlines. The handler
// runs without the lock and may therefore call `kill` or `write_stdin`.
void ChildProcess::State::read_stream(UniqueFd& fd, const std::function<void(std::string_view)>& handler,
                                      const std::function<void(std::string_view)>& on_error, char* buffer) {
  ssize_t count = ::read(fd.get(), buffer, read_chunk_bytes);
  if (count > 0) {
    if (handler) handler(std::string_view(buffer, static_cast<std::size_t>(count)));
  } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
    const int error = errno;
    if (count < 0 && on_error) on_error(std::strerror(error));
    std::lock_guard lock(mutex);
    fd.reset();
  }
}

// The lock is held across the write because other threads append to the same string. Of 100 queued
// bytes, a write that takes 60 leaves 40 for the next pass.
void ChildProcess::State::write_pending_stdin() {
  std::lock_guard lock(mutex);
  if (!stdin_fd || pending_stdin.empty()) return;
  ssize_t count = ::write(stdin_fd.get(), pending_stdin.data(), pending_stdin.size());
  if (count > 0) {
    pending_stdin.erase(0, static_cast<std::size_t>(count));
  } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
    // The child closed its end (EPIPE): nothing more can be written.
    stdin_fd.reset();
    stdin_closed = true;
    pending_stdin.clear();
  }
}

void ChildProcess::State::run() {
  // A write to a stdin whose reader is gone raises SIGPIPE in this thread; keep
  // it blocked here (EPIPE is handled) without touching the process's
  // dispositions. The thread may be the caller's (`run_child`): a SIGPIPE
  // raised here is taken before its mask is put back as it was.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  struct PipeSignalGuard {
    const sigset_t& pipe_signal;
    sigset_t previous_mask{};
    bool was_pending = false;
    explicit PipeSignalGuard(const sigset_t& signal) : pipe_signal(signal) {
      sigset_t pending;
      // A SIGPIPE pending before the loop belongs to the caller and must not be swallowed at the
      // end.
      was_pending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous_mask);
    }
    ~PipeSignalGuard() {
      const timespec now{};
      // Consumes the signal while it is still blocked; restoring the mask first would deliver it,
      // and its default action ends the process.
      if (!was_pending)
        while (::sigtimedwait(&pipe_signal, nullptr, &now) > 0) {
        }
      pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    }
  } guard(pipe_signal);

  std::vector<char> buffer(read_chunk_bytes);
  while (true) {
    auto now = SteadyClock::now();
    int timeout_ms;
    bool want_write;
    {
      // A flag set after this lock is released is not lost: its wake byte stays in the pipe and
      // makes the coming `poll` return.
      std::lock_guard lock(mutex);
      if (!update_locked(now)) break;
      timeout_ms = poll_timeout_ms(next_wake_locked(now), now);
      want_write = stdin_fd && !pending_stdin.empty();
    }

    std::array<pollfd, 5> fds{};
    std::size_t count = 0;
    auto watch = [&](const UniqueFd& fd, short events) -> pollfd* {
      if (!fd) return nullptr;
      fds[count] = pollfd{fd.get(), events, 0};
      return &fds[count++];
    };
    pollfd* wake_entry = watch(wake_read, POLLIN);
    pollfd* out_entry = watch(stdout_fd, POLLIN);
    pollfd* err_entry = watch(stderr_fd, POLLIN);
    // Watched only with data queued, since an empty pipe is always writable and would make `poll`
    // return at once.
    pollfd* in_entry = want_write ? watch(stdin_fd, POLLOUT) : nullptr;
    // A process descriptor stays readable after the exit, so watching it further would spin the
    // loop during the drain.
    pollfd* exit_entry = exit_status ? nullptr : watch(pid_fd, POLLIN);

    if (::poll(fds.data(), count, timeout_ms) < 0 && errno != EINTR) {
      std::this_thread::sleep_for(exit_poll_tick);  // never spin on an unexpected poll failure
      continue;
    }
    if (wake_entry && wake_entry->revents) {
      char drained[64];
      while (::read(wake_read.get(), drained, sizeof drained) > 0) {
      }
    }
    // Tests for any event, not just POLLIN: a pipe whose writers are gone may report POLLHUP
    // alone, and the read then returns 0 and closes it.
    if (out_entry && out_entry->revents) read_stream(stdout_fd, handlers.on_stdout, nullptr, buffer.data());
    if (err_entry && err_entry->revents) read_stream(stderr_fd, handlers.on_stderr, handlers.on_stderr_error, buffer.data());
    if (in_entry && in_entry->revents) write_pending_stdin();
    if (!exit_status && (!pid_fd || (exit_entry && exit_entry->revents))) {
      if (auto status = collect_exit_without_reaping(awaited_child(processes))) {
        std::lock_guard lock(mutex);
        exit_status = status;
        // The drain period counts from when the exit is noticed; end of file on both pipes
        // finishes sooner.
        drain_until = SteadyClock::now() + drain;
      }
    }
  }
}

std::expected<ChildProcess, std::string> ChildProcess::spawn(const ProcessSpec& spec,
                                                             ChildOutputHandlers handlers) {
  auto child = spawn_child(spec);
  if (!child) return std::unexpected(child.error());
  // Copied before `*child` is moved from, as the failure path below still needs the ids.
  const RunProcesses run = child->run;
  auto state = std::make_unique<State>(spec, std::move(*child), std::move(handlers));
  int wake[2];
  bool started = ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0;
  if (started) {
    state->wake_read.reset(wake[0]);
    state->wake_write.reset(wake[1]);
    try {
      state->io_thread = std::jthread([raw = state.get()] { raw->run(); });
    } catch (const std::system_error&) {
      started = false;
    }
  }
  // The child is already running here, so it is killed without grace and reaped before the error
  // is returned.
  if (!started) {
    signal_run(run, SIGKILL);
    reap_run(run);
    return std::unexpected(fmt::format("Failed to start \"{}\": cannot watch the process", spec.program));
  }
  return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

// The replaced child is ended when `old` leaves its scope, after the new state is in place. The
// assignment can therefore block as long as the destructor does.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    ChildProcess old(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

// Blocks until the child is gone and its output is read or the drain period is over. It joins the
// I/O thread, so an output handler must not destroy its own handle. Reaping comes after the join,
// since the loop may still signal by id. A moved-from handle has no state and does nothing.
ChildProcess::~ChildProcess() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->kill_requested = true;
  }
  state_->wake();
  state_->io_thread.join();
  reap_run(state_->processes);
}

pid_t ChildProcess::pid() const { return state_->processes.program; }

// Success means queued, not delivered: the child may still close its end before reading the data.
std::expected<void, std::string> ChildProcess::write_stdin(std::string_view data) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stdin_closed || state_->stdin_close_requested || !state_->stdin_fd) {
      return std::unexpected(fmt::format("The input of \"{}\" is closed", state_->program));
    }
    state_->pending_stdin.append(data);
  }
  state_->wake();
  return {};
}

void ChildProcess::close_stdin() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stdin_close_requested = true;
  }
  state_->wake();
}

// Waits for the exit and the delivered output together. A time-out or cancellation here ends only
// the waiting; the child runs on, and `wait` can be called again.
std::expected<ExitStatus, WaitFailure> ChildProcess::wait(std::chrono::nanoseconds timeout,
                                                          std::stop_token token) {
  std::unique_lock lock(state_->mutex);
  auto result = wait_for(state_->cv, lock, std::move(token), timeout, [&] { return state_->finished; });
  if (result == WaitResult::cancelled) return std::unexpected(WaitFailure::cancelled);
  if (result == WaitResult::timed_out) return std::unexpected(WaitFailure::timed_out);
  return *state_->exit_status;
}

std::optional<ExitStatus> ChildProcess::try_wait() const {
  std::lock_guard lock(state_->mutex);
  return state_->finished ? state_->exit_status : std::nullopt;
}

void ChildProcess::kill() {
  {
    std::lock_guard lock(state_->mutex);
    state_->kill_requested = true;
  }
  state_->wake();
}

// Turns true when the deadline triggers the kill, which may be before the child has ended.
bool ChildProcess::timed_out() const {
  std::lock_guard lock(state_->mutex);
  return state_->timed_out;
}

std::expected<FinishedChild, std::string> run_child(const ProcessSpec& spec, ChildOutputHandlers handlers,
                                                    std::stop_token token) {
  auto child = spawn_child(spec);
  if (!child) return std::unexpected(child.error());
  const RunProcesses run = child->run;
  ChildProcess::State state(spec, std::move(*child), std::move(handlers));
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    signal_run(run, SIGKILL);
    reap_run(run);
    return std::unexpected(fmt::format("Failed to start \"{}\": cannot watch the process", spec.program));
  }
  state.wake_read.reset(wake[0]);
  state.wake_write.reset(wake[1]);
  // The input is just `stdin_data`: it is written out and then closed, or closed on the first pass
  // when there is none.
  state.stdin_close_requested = true;
  state.stopping = true;  // the loop ends once the child has ended and its output is read
  // The loop has not started yet, so output waits in the pipes and a time-out takes effect only
  // after this returns, though its clock is already running.
  if (spec.meanwhile) {
    try {
      spec.meanwhile();
    } catch (...) {
      signal_run(run, SIGKILL);
      reap_run(run);
      throw;
    }
  }

  FinishedChild finished{.pid = run.program};
  {
    // A stop requested earlier runs this callback at once, so the first pass sends SIGTERM. The
    // scope ends before the results are read because the callback's destructor waits for a call in
    // progress on another thread.
    std::stop_callback on_stop(token, [&] {
      {
        std::lock_guard lock(state.mutex);
        finished.cancelled = true;
        state.kill_requested = true;
      }
      state.wake();
    });
    // Bounded: a time-out or a stop kills the group, and the pipes are read
    // for the drain period at most once the child is gone.
    state.run();
  }
  // Whatever is left in the group goes with the child, as when a handle ends.
  if (!state.term_sent) signal_run(run, SIGTERM);
  if (!state.kill_sent) signal_run(run, SIGKILL);
  // Comes after the signals, since reaping frees the ids they are addressed to.
  reap_run(run);
  finished.status = state.exit_status.value_or(ExitStatus{});
  finished.timed_out = state.timed_out;
  return finished;
}

std::expected<ProcessResult, std::string> run_process(const ProcessSpec& spec, std::stop_token token) {
  // Splits one budget per stream: a maximum of 1000 with a tail of 200 gives 800 and 200. The
  // clamp keeps the subtraction below from wrapping around when the tail is larger than the
  // maximum.
  const std::size_t tail = std::min(spec.output_tail_bytes, spec.max_output_bytes);
  BoundedOutput out(spec.max_output_bytes - tail, tail);
  BoundedOutput err(spec.max_output_bytes - tail, tail);
  // The handlers may refer to these locals because they run on this thread and `run_child` returns
  // after the last call.
  auto finished = run_child(
      spec, {[&](std::string_view chunk) { out.append(chunk); }, [&](std::string_view chunk) { err.append(chunk); }},
      std::move(token));
  if (!finished) return std::unexpected(finished.error());

  // Filled in for a timed-out or cancelled run too, with the output read up to then.
  ProcessResult result;
  result.status = finished->status;
  result.timed_out = finished->timed_out;
  result.cancelled = finished->cancelled;
  result.stdout_text = out.text();
  result.stderr_text = err.text();
  result.stdout_truncated = out.cut();
  result.stderr_truncated = err.cut();
  return result;
}

}  // namespace ostrel::infra
