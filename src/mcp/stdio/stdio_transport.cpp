/*
 * Runs a server as a child process and turns its output into messages a caller can wait for.
 * spawn_stdio_transport connects the child's output handlers to a shared inbox and monitor;
 * StdioInbox::take cuts the output into lines and queues the parsed messages, and receive removes
 * them under the same mutex. An overflow is final: later bytes are dropped, and receive reports it
 * once the queue is empty. After end the transport has no child, so send fails as closed.
 */
#include "mcp/stdio/stdio_transport.hpp"

#include <fmt/core.h>

#include "infra/concurrency/background_thread.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/transport/json_rpc.hpp"

namespace ostrel::mcp {
namespace {

using namespace std::chrono_literals;

// How often a waiting receive looks whether the child is still there.
constexpr auto exit_check_tick = 20ms;
// A line's room past this is made for a long line and let go once it ends.
constexpr std::size_t kept_line_room = 1u << 20;
// How long an ended child may take to exit on its own after its input closes.
std::chrono::milliseconds graceful_exit_wait() { return infra::slow_constant(2000ms); }

std::string describe_exit(const infra::ExitStatus& status) {
  if (status.exit_code) return fmt::format("connection closed: the server exited with code {}", *status.exit_code);
  if (status.signal) return fmt::format("connection closed: the server was ended by signal {}", *status.signal);
  return "connection closed: the server exited";
}

}  // namespace

void append_stderr_tail(std::string& tail, std::string_view chunk) {
  tail.append(chunk);
  // The limit counts characters but the sizes count bytes: if the last 2000 characters take 2600
  // bytes of a 3000-byte tail, the first 400 bytes are erased.
  const auto kept = infra::utf8_suffix(tail, stderr_tail_chars);
  if (kept.size() != tail.size()) tail.erase(0, tail.size() - kept.size());
}

// Shared by all copies of a monitor. The stderr handlers and the transport each hold a copy, and
// through this they see one tail and one stopped flag, both guarded by the mutex.
struct StdioStderrMonitor::State {
  std::mutex mutex;
  std::string tail;
  bool stopped = false;
};

StdioStderrMonitor::StdioStderrMonitor() : state_(std::make_shared<State>()) {}

void StdioStderrMonitor::take(std::string_view bytes) {
  std::lock_guard lock(state_->mutex);
  if (state_->stopped) return;
  // A chunk of 10000 bytes is decoded as pieces of 4096, 4096 and 1808; substr shortens the last
  // one.
  for (std::size_t start = 0; start < bytes.size(); start += stderr_read_bytes)
    append_stderr_tail(state_->tail, infra::utf8_decode_lossy(bytes.substr(start, stderr_read_bytes)));
}

void StdioStderrMonitor::read_failed(std::string_view error) {
  std::lock_guard lock(state_->mutex);
  if (state_->stopped) return;
  append_stderr_tail(state_->tail, fmt::format("[stderr read error: {}]", error));
  state_->stopped = true;
}

void StdioStderrMonitor::stop() {
  std::lock_guard lock(state_->mutex);
  state_->stopped = true;
}

std::optional<std::string> StdioStderrMonitor::stderr_excerpt() const {
  std::string text;
  {
    std::lock_guard lock(state_->mutex);
    text = state_->tail;
  }
  auto trimmed = infra::trim_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return infra::truncate_value(trimmed, stderr_excerpt_chars);
}

void stop_stdio_stderr_task(StdioStderrMonitor* monitor) {
  if (monitor) monitor->stop();
}

// Messages gather in parsed and are queued only when the whole chunk stays within the limits. A
// chunk that overflows adds none, while those queued earlier can still be received.
void StdioInbox::take(std::string_view bytes) {
  std::vector<Message> parsed;
  bool overflowed = false;
  {
    std::lock_guard lock(mutex);
    if (!overflow.empty()) return;
    // A long line gets its room once, not by doubling, which would hold two copies for a moment.
    if (partial_line.size() + bytes.size() > kept_line_room && partial_line.capacity() < mcp_max_message_bytes)
      partial_line.reserve(mcp_max_message_bytes + bytes.size());
    partial_line.append(bytes);
    // start is where the current line begins, scanned where the search resumes. With 10 bytes left
    // over and 5 arriving, the last a line end, the search begins at 10, finds 14, takes bytes 0
    // to 13 as the line and sets start to 15.
    std::size_t start = 0;
    // Only what arrived is searched for a line end: a long line is scanned once.
    for (auto end = partial_line.find('\n', scanned); end != std::string::npos; end = partial_line.find('\n', start)) {
      auto line = infra::trim_whitespace(std::string_view(partial_line).substr(start, end - start));
      start = end + 1;
      if (line.empty()) continue;
      auto message = infra::json_parse_within(line, mcp_max_message_bytes);
      if (message.too_large) {
        overflow = fmt::format("a message from the server would take more than {} bytes once read",
                               mcp_max_message_bytes);
        break;
      }
      // An object without a method is kept as an answer, even if it has no id; one with both is a
      // server request. Only a method without an id is dropped as a notification.
      if (message.value && message.value->is_object() &&
          (!message.value->contains("method") || message.value->contains("id")))
        parsed.push_back({std::move(*message.value), std::max(line.size(), message.tree_bytes)});
    }
    // start is just past the last complete line, so the unfinished rest moves to the front. All of
    // it has been searched, which is why scanned becomes its full size below.
    partial_line.erase(0, start);
    // The room a long line needed is not held for the server's life.
    if (partial_line.capacity() > kept_line_room && partial_line.size() <= kept_line_room) partial_line.shrink_to_fit();
    scanned = partial_line.size();
    std::size_t arriving = 0;
    for (const auto& message : parsed) arriving += message.bytes;
    // A reason found in the loop is kept over these two. Reaching the limit exactly is allowed: 60
    // MiB waiting plus 4 MiB arriving passes, one byte more overflows.
    if (overflow.empty() && partial_line.size() > mcp_max_message_bytes)
      overflow = fmt::format("a message from the server exceeds {} bytes", mcp_max_message_bytes);
    else if (overflow.empty() && waiting_bytes + arriving > mcp_max_message_bytes)
      overflow = fmt::format("the server sent more than {} bytes of messages nobody asked for", mcp_max_message_bytes);
    if (!overflow.empty()) {
      overflowed = true;
      // Swapping with a temporary gives the buffer back, where clear() would keep its capacity.
      std::string().swap(partial_line);
      scanned = 0;
      parsed.clear();
    } else {
      waiting_bytes += arriving;
    }
    for (auto& message : parsed) messages.push_back(std::move(message));
  }
  // parsed still counts its moved-from elements, so it is non-empty exactly when something was
  // queued. The lock is released first, so a woken receiver need not wait for it.
  if (!parsed.empty() || overflowed) changed.notify_all();
}

StdioTransport::StdioTransport(infra::ChildProcess child, std::shared_ptr<StdioInbox> inbox,
                               StdioStderrMonitor monitor)
    : child_(std::make_unique<infra::ChildProcess>(std::move(child))),
      inbox_(std::move(inbox)),
      monitor_(std::move(monitor)) {}

StdioTransport::~StdioTransport() { end(false); }

pid_t StdioTransport::pid() const { return child_ ? child_->pid() : -1; }

bool StdioTransport::running() const { return child_ && !child_->try_wait(); }

std::expected<void, std::string> StdioTransport::send(const infra::Json& message) {
  if (!child_) return std::unexpected(std::string("connection closed"));
  auto written = child_->write_stdin(infra::json_dump(message) + "\n");
  if (!written) return std::unexpected(fmt::format("connection closed: {}", written.error()));
  return {};
}

std::expected<infra::Json, std::pair<StdioTransport::ReceiveFailure, std::string>> StdioTransport::receive(
    infra::Deadline deadline, std::stop_token stop) {
  using Failure = std::pair<ReceiveFailure, std::string>;
  std::unique_lock lock(inbox_->mutex);
  while (true) {
    // The queue comes before every failure test, so a message already here is returned even if the
    // deadline has passed or a stop was requested.
    if (!inbox_->messages.empty()) {
      auto message = std::move(inbox_->messages.front());
      inbox_->messages.pop_front();
      // Gives back what take added for this message, so the limit measures only what is still
      // waiting.
      inbox_->waiting_bytes -= message.bytes;
      return std::move(message.value);
    }
    if (!inbox_->overflow.empty()) return std::unexpected(Failure{ReceiveFailure::overflow, inbox_->overflow});
    if (stop.stop_requested()) return std::unexpected(Failure{ReceiveFailure::cancelled, "E_REQUEST_CANCELLED"});
    if (infra::SteadyClock::now() >= deadline) return std::unexpected(Failure{ReceiveFailure::timed_out, "timed out"});
    if (!child_) return std::unexpected(Failure{ReceiveFailure::closed, "connection closed"});
    // Output is delivered before the exit is reported, so a message written
    // just before the exit is already in the inbox here.
    if (auto status = child_->try_wait()) {
      if (inbox_->messages.empty()) return std::unexpected(Failure{ReceiveFailure::closed, describe_exit(*status)});
      continue;
    }
    // Only take signals changed, so an exit alone would go unnoticed until the deadline. Waking
    // after 20 ms, or at the deadline if that is sooner, leads back to try_wait above.
    auto wake_at = std::min(deadline, infra::SteadyClock::now() + exit_check_tick);
    infra::wait_until(inbox_->changed, lock, stop, wake_at,
                      [&] { return !inbox_->messages.empty() || !inbox_->overflow.empty(); });
  }
}

void StdioTransport::kill_and_settle(std::chrono::milliseconds limit) {
  // child_ stays set afterwards, so end still has to take the child over.
  if (!child_) return;
  child_->kill();
  (void)child_->wait(limit);
}

void StdioTransport::end(bool graceful) {
  if (!child_) return;
  // The move leaves child_ null, so a second call, or the destructor after an explicit end,
  // returns at once. Shared ownership keeps the child alive here if the thread cannot start.
  std::shared_ptr<infra::ChildProcess> child(std::move(child_));
  child->close_stdin();
  if (!graceful) child->kill();
  // A child already killed gets no waiting time, so the thread goes straight to the reset.
  const auto wait = graceful ? graceful_exit_wait() : std::chrono::milliseconds(0);
  auto reaper = infra::BackgroundThread::start("mcp-stdio-reaper", [child, wait](std::stop_token stop) mutable {
    if (wait.count() > 0) (void)child->wait(wait, stop);
    child.reset();  // kills what is left of the group and reaps the child
  });
  // Without a thread the child is ended here, which waits for it.
  if (!reaper) child.reset();
}

std::expected<StdioTransport, std::string> spawn_stdio_transport(const infra::ProcessSpec& spec) {
  auto inbox = std::make_shared<StdioInbox>();
  StdioStderrMonitor monitor;
  // Output may arrive as soon as the child runs, so inbox and monitor exist before the spawn. The
  // handlers own their references, so late output has a place to go after the transport is gone.
  infra::ChildOutputHandlers handlers{
      .on_stdout = [inbox](std::string_view bytes) { inbox->take(bytes); },
      .on_stderr = [monitor](std::string_view bytes) mutable { monitor.take(bytes); },
      .on_stderr_error = [monitor](std::string_view error) mutable { monitor.read_failed(error); },
  };
  auto child = infra::ChildProcess::spawn(spec, std::move(handlers));
  if (!child) return std::unexpected(fmt::format("MCP stdio spawn failed: {}", child.error()));
  return StdioTransport(std::move(*child), std::move(inbox), std::move(monitor));
}

}  // namespace ostrel::mcp
