#pragma once
// A stdio MCP server as a child process: line-delimited JSON-RPC on its
// standard input and output, its standard error collected by a monitor for
// error texts. The child leads a process group of its own; ending the
// transport kills the group and reaps the child on a background thread, so a
// caller never waits for a server that will not exit.
#include <condition_variable>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/process/process.hpp"
#include "infra/text/json.hpp"

namespace ostrel::mcp {

inline constexpr std::size_t stderr_tail_chars = 2000;
inline constexpr std::size_t stderr_read_bytes = 4096;
inline constexpr std::size_t stderr_excerpt_chars = 500;

// Appends the chunk and keeps only the last 2000 characters.
void append_stderr_tail(std::string& tail, std::string_view chunk);

// Keeps the tail of what the child writes to standard error: each read of at
// most 4096 bytes is decoded by itself (a character split across two reads
// shows as replacement characters).
class StdioStderrMonitor {
 public:
  StdioStderrMonitor();
  void take(std::string_view bytes);
  // Records a failed read of the stream; collecting ends.
  void read_failed(std::string_view error);
  // Stops collecting; later output is dropped. The tail stays readable.
  void stop();
  // The tail trimmed, cut to its first 500 characters by `truncate_value`;
  // none when it is blank.
  std::optional<std::string> stderr_excerpt() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Stops the monitor's collecting, when there is one.
void stop_stdio_stderr_task(StdioStderrMonitor* monitor);

// The messages read from the child's standard output, one JSON value a line;
// lines that are not JSON are skipped (some servers print to stdout), and so
// are notifications, which the client never reads. Whatever the server
// writes, the inbox holds at most `mcp_max_message_bytes` of it, as text and
// once read (a value takes many times its text: infra::json_parse_within): an
// unfinished line past that, a message whose value would take more, or more
// answers and requests waiting than that, is an overflow, and the rest of the
// output is read and dropped.
struct StdioInbox {
  struct Message {
    infra::Json value;
    std::size_t bytes = 0;  // what it holds: its value as counted, at least its line's length
  };
  std::mutex mutex;
  std::condition_variable_any changed;
  std::deque<Message> messages;
  std::size_t waiting_bytes = 0;  // what the messages waiting hold
  std::string partial_line;
  std::size_t scanned = 0;  // bytes of partial_line known to hold no line end
  std::string overflow;     // why the rest of the output is dropped, once it is

  void take(std::string_view bytes);
};

class StdioTransport {
 public:
  StdioTransport(infra::ChildProcess child, std::shared_ptr<StdioInbox> inbox, StdioStderrMonitor monitor);
  StdioTransport(StdioTransport&&) noexcept = default;
  StdioTransport& operator=(StdioTransport&&) noexcept = default;
  // Ends the child (see end()).
  ~StdioTransport();

  std::expected<void, std::string> send(const infra::Json& message);

  // The next message, waiting until one arrives, the deadline passes, the
  // stop token fires, or the child has gone ("connection closed: ...").
  enum class ReceiveFailure { timed_out, cancelled, closed, overflow };
  std::expected<infra::Json, std::pair<ReceiveFailure, std::string>> receive(infra::Deadline deadline,
                                                                           std::stop_token stop);

  StdioStderrMonitor& stderr_monitor() { return monitor_; }
  pid_t pid() const;
  // The child is there and has not exited.
  bool running() const;

  // Kills the child's group and waits up to `limit` for its last output, so
  // an error text sees what it wrote to standard error just before failing.
  void kill_and_settle(std::chrono::milliseconds limit);

  // Closes the child's input and hands the child to a background thread that
  // gives it a moment to exit (`graceful`) and then kills its group.
  void end(bool graceful);

 private:
  std::unique_ptr<infra::ChildProcess> child_;
  std::shared_ptr<StdioInbox> inbox_;
  StdioStderrMonitor monitor_;
};

// Starts the child with piped standard streams and its standard-error monitor.
std::expected<StdioTransport, std::string> spawn_stdio_transport(const infra::ProcessSpec& child);

}  // namespace ostrel::mcp
