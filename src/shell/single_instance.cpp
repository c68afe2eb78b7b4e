/*
 * Decides by a file lock which process is the running instance and passes later launches to it
 * over a Unix socket. claim_single_instance tries the lock, and on success start_listening binds
 * the socket and starts one thread that polls the listening socket, a wake-up pipe and the
 * connected peers. Otherwise try_hand_over sends one JSON line and waits for one line back.
 * Whoever holds the lock owns the socket path, so the lock is taken before the socket is made and
 * released after it is removed. Launches reach the handler under handler_mutex, and those that
 * come before serve() wait in a queue.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "infra/config/environment.hpp"
#include "infra/files/path_status.hpp"
#include "infra/hashing.hpp"
#include "infra/text/json.hpp"
#include "infra/log/log.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/files/unique_fd.hpp"

namespace ostrel::shell {
namespace fs = std::filesystem;
using infra::UniqueFd;
using namespace std::chrono_literals;

namespace {

// 1,048,576 bytes. It is compared after a chunk without a newline has been added, so the buffer
// can pass it by up to one 4096-byte read.
constexpr std::size_t max_request_bytes = 1 << 20;
// Peers whose message is still arriving; a new one past this closes the oldest.
constexpr std::size_t max_pending_peers = 16;
// Must stay a single line, ending in a newline, of a JSON object whose "ok" is true: try_hand_over
// reads up to the newline and takes anything else as a refusal.
constexpr const char* ack_line = "{\"ok\":true}\n";

// Takes the error number as an argument, so a caller can save errno before a clean-up call
// overwrites it.
std::string errno_text(std::string_view what, const fs::path& path, int err) {
  return fmt::format("{} {}: {}", what, path.string(), std::strerror(err));
}

// XDG_RUNTIME_DIR is used only when it is safe to use:
// an absolute folder owned by this user and closed to everyone else.
bool runtime_dir_usable(const fs::path& dir) {
  if (dir.empty() || !dir.is_absolute()) return false;
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return false;
  // The mask 077 picks the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is
  // turned down.
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Makes only the last folder of the path, so its parent must exist. A folder that is already there
// goes through the same checks as a new one.
std::expected<void, std::string> ensure_private_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(errno_text("Cannot create the instance folder", dir, errno));
  }
  struct stat info {};
  // lstat looks at the entry itself, so a link fails the folder test below instead of being
  // followed to its target.
  if (::lstat(dir.c_str(), &info) != 0) return std::unexpected(errno_text("Cannot read the instance folder", dir, errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected("The instance folder is not a plain folder: " + dir.string());
  if (info.st_uid != ::geteuid()) return std::unexpected("The instance folder belongs to another user: " + dir.string());
  // The mask covers the set-id and sticky bits too, so a folder made as 02700 under a set-group-id
  // parent is also brought to 0700.
  if ((info.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
    return std::unexpected(errno_text("Cannot close the instance folder", dir, errno));
  }
  return {};
}

std::expected<sockaddr_un, std::string> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The path needs room for its closing zero byte. sun_path has 108 bytes on Linux, so 107
  // characters fit and 108 are refused, where cutting the path short would name another socket.
  if (text.size() >= sizeof(address.sun_path)) {
    return std::unexpected("The instance socket path is too long: " + text);
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Asks the kernel for the user at the other end, which the peer cannot set in its message. When
// the question fails, the peer counts as a stranger.
bool peer_is_same_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == ::geteuid();
}

// The limit holds for each single send or recv, not for a whole exchange.
void set_io_timeout(int fd, std::chrono::milliseconds timeout) {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  timeval value{};
  // timeval wants whole seconds and a remainder below one million: 1500 ms becomes 1 s and 500,000
  // microseconds.
  value.tv_sec = static_cast<time_t>(micros / 1'000'000);
  value.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof(value));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof(value));
}

// Loops because send may take only part of the bytes. On false, some of them may already have
// reached the peer.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, a peer that has closed would raise SIGPIPE and by default end this
    // process; with it, the call fails with EPIPE.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// "closed" means the stream ended before a newline came. Only "failed" leaves a meaningful errno
// for the caller.
enum class ReadOutcome { line, closed, failed, too_long };

// Reads up to the first newline (not included).
ReadOutcome read_line(int fd, std::string& line, std::size_t limit) {
  char buffer[4096];
  while (true) {
    ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadOutcome::failed;
    if (got == 0) return ReadOutcome::closed;
    line.append(buffer, static_cast<std::size_t>(got));
    if (auto end = line.find('\n'); end != std::string::npos) {
      line.resize(end);
      return ReadOutcome::line;
    }
    // Tested only while no newline has been found, so a line that ends within the last chunk is
    // accepted even when it is slightly over the limit.
    if (line.size() > limit) return ReadOutcome::too_long;
  }
}

// The newline ends the message, so json_dump has to write it on one line. A line break inside an
// argument does no harm, since JSON writes it as an escape.
std::string encode_request(const LaunchRequest& launch) {
  infra::OrderedJson message = {{"arguments", launch.arguments}, {"working_dir", launch.working_dir}};
  return infra::json_dump(message) + "\n";
}

// Takes a message whole or not at all: one argument that is not a text rejects the launch. An
// empty argument list is valid, and other keys are ignored.
std::optional<LaunchRequest> decode_request(std::string_view line) {
  auto message = infra::json_parse_within(line).value;
  if (!message || !message->is_object()) return std::nullopt;
  auto arguments = message->find("arguments");
  auto working_dir = message->find("working_dir");
  if (arguments == message->end() || !arguments->is_array()) return std::nullopt;
  if (working_dir == message->end() || !working_dir->is_string()) return std::nullopt;
  LaunchRequest launch;
  for (const auto& argument : *arguments) {
    if (!argument.is_string()) return std::nullopt;
    launch.arguments.push_back(argument.get<std::string>());
  }
  launch.working_dir = working_dir->get<std::string>();
  return launch;
}

enum class HandOver { done, nobody_listening };

// Connects to the running instance and hands the launch over. "Nobody listening"
// covers a socket without a listener and a listener that went away before it
// acknowledged: the caller retries, and may take the lock itself meanwhile.
std::expected<HandOver, std::string> try_hand_over(const fs::path& socket_path, const sockaddr_un& address,
                                                   const LaunchRequest& launch) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(errno_text("Cannot create a socket for", socket_path, errno));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // ENOENT means the socket file is not there yet or is already gone, ECONNREFUSED that nobody
    // listens on it. Both can occur while the other instance starts or stops, so they are not
    // failures.
    if (errno == ECONNREFUSED || errno == ENOENT || errno == EAGAIN) return HandOver::nobody_listening;
    return std::unexpected(errno_text("Cannot connect to the running instance at", socket_path, errno));
  }
  // Checked before anything is sent, so the arguments never go to another user's process.
  if (!peer_is_same_user(fd.get())) {
    return std::unexpected("The instance socket belongs to another user: " + socket_path.string());
  }
  // Bounds the wait for the acknowledgement, which comes only after the launch was handled or
  // queued. When it runs out, recv fails with EAGAIN and the result is an error, not another try.
  set_io_timeout(fd.get(), infra::slow_constant(10s));
  if (!send_all(fd.get(), encode_request(launch))) {
    if (errno == EPIPE || errno == ECONNRESET) return HandOver::nobody_listening;
    return std::unexpected(errno_text("Cannot hand the launch to the running instance at", socket_path, errno));
  }
  std::string answer;
  switch (read_line(fd.get(), answer, 256)) {
    case ReadOutcome::line:
      if (auto ack = infra::json_parse_within(answer).value; ack && ack->is_object() && ack->value("ok", false)) return HandOver::done;
      return std::unexpected("The running instance refused the launch");
    case ReadOutcome::closed:
      // The stream ended without an answer, so the caller may send the same launch again on its
      // next round.
      return HandOver::nobody_listening;
    case ReadOutcome::failed:
      if (errno == ECONNRESET) return HandOver::nobody_listening;
      return std::unexpected(errno_text("The running instance did not acknowledge the launch at", socket_path, errno));
    case ReadOutcome::too_long:
      break;
  }
  return std::unexpected("The running instance refused the launch");
}

}  // namespace

// Shared by the accepting thread and the threads that call serve() and stop(). It sits on the heap
// and must stay there until the thread is joined, because the thread holds a plain pointer to it.
struct InstanceListener::State {
  fs::path socket_path;
  UniqueFd lock;
  UniqueFd listening;
  // The accepting thread polls the read end; one byte written to the other end makes it leave its
  // loop.
  UniqueFd wake_read;
  UniqueFd wake_write;
  std::thread acceptor;

  std::mutex handler_mutex;  // held while a launch is handed over, so launches keep their order
  Handler handler;
  std::deque<LaunchRequest> waiting;

  // Separate from handler_mutex because stop() holds it while joining. The accepting thread may
  // need handler_mutex to finish its last launch, so sharing one mutex could deadlock.
  std::mutex stop_mutex;
  bool stopped = false;

  // Runs on the accepting thread and returns only when the launch was handled or queued, which is
  // what lets read_from acknowledge it afterwards.
  void deliver(LaunchRequest launch) {
    std::lock_guard lock(handler_mutex);
    if (!handler) {
      waiting.push_back(std::move(launch));
      return;
    }
    handle_locked(std::move(launch));
  }

  // Called with handler_mutex held; a failing handler costs only its launch.
  void handle_locked(LaunchRequest launch) {
    try {
      handler(std::move(launch));
    } catch (const std::exception& error) {
      infra::log_args("WARN", "[single-instance] handling a later launch failed: {}", error.what());
    }
  }

  // A later launch whose message is still arriving. It has a fixed time for the
  // whole message, so a slow peer cannot hold the listener.
  struct Peer {
    UniqueFd fd;
    std::string received;
    std::chrono::steady_clock::time_point deadline;
  };

  void take_connection(UniqueFd connection, std::deque<Peer>& peers) {
    if (!peer_is_same_user(connection.get())) {
      infra::log_text("WARN", "[single-instance] refused a connection from another user");
      return;
    }
    // New peers go to the back and erasing keeps their order, so the front is the oldest. With 16
    // pending, the 17th connection closes that one, whose launch then finds its stream ended.
    if (peers.size() >= max_pending_peers) peers.pop_front();
    peers.push_back(Peer{std::move(connection), {}, std::chrono::steady_clock::now() + infra::slow_constant(5s)});
  }

  // Reads what the peer has sent; answers true when the peer is done with.
  bool read_from(Peer& peer) {
    char buffer[4096];
    while (true) {
      ssize_t got = ::recv(peer.fd.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      // EAGAIN only means that no more bytes are here yet, so the peer stays; another error ends
      // it.
      if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
      // The peer closed before its newline, so the partial message is dropped without an answer.
      if (got == 0) return true;
      peer.received.append(buffer, static_cast<std::size_t>(got));
      auto end = peer.received.find('\n');
      if (end == std::string::npos) {
        if (peer.received.size() > max_request_bytes) return true;
        continue;
      }
      peer.received.resize(end);
      auto launch = decode_request(peer.received);
      if (!launch) {
        infra::log_text("WARN", "[single-instance] ignored a malformed launch message");
        return true;
      }
      // Handed over before the acknowledgement goes out: in the other order, a sender could leave
      // satisfied and this process could still end with the launch undone.
      deliver(std::move(*launch));
      ::send(peer.fd.get(), ack_line, std::strlen(ack_line), MSG_NOSIGNAL | MSG_DONTWAIT);
      return true;
    }
  }

  // Serves later launches one at a time: peers are read as their bytes come,
  // and each complete message is handed over before the next is read.
  void accept_loop() {
    std::deque<Peer> peers;
    std::vector<pollfd> watched;
    while (true) {
      auto now = std::chrono::steady_clock::now();
      // Done before the timeout is worked out, so the time left for each remaining peer is above
      // zero.
      std::erase_if(peers, [&](const Peer& peer) { return peer.deadline <= now; });
      // With no peers, -1 lets poll sleep until a connection or the wake-up comes.
      int timeout_ms = -1;
      for (const auto& peer : peers) {
        // Rounded up, so 0.4 ms left gives 1 ms. Rounding down would give 0, and the loop would
        // spin until the deadline passed.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(peer.deadline - now).count();
        timeout_ms = timeout_ms < 0 ? static_cast<int>(left) : std::min(timeout_ms, static_cast<int>(left));
      }
      // The two fixed entries take places 0 and 1, so peer i is found at i + 2 below.
      watched.assign({{listening.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}});
      for (const auto& peer : peers) watched.push_back({peer.fd.get(), POLLIN, 0});
      if (::poll(watched.data(), watched.size(), timeout_ms) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The byte is never read, so the pipe stays readable, and a stop() that comes during a
      // handler is seen at the next poll.
      if (watched[1].revents != 0) return;
      // Peers first, from the back, so erasing keeps the indices of those not yet seen.
      for (std::size_t i = peers.size(); i-- > 0;) {
        if (watched[i + 2].revents != 0 && read_from(peers[i])) peers.erase(peers.begin() + static_cast<long>(i));
      }
      // New connections come after the peers: take_connection changes the queue, and a new peer
      // has no entry in `watched` for this round.
      if ((watched[0].revents & POLLIN) == 0) continue;
      int connection = ::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (connection < 0) {
        // Out of descriptors and the like: do not spin on the pending connection.
        if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) std::this_thread::sleep_for(50ms);
        continue;
      }
      take_connection(UniqueFd(connection), peers);
    }
  }
};

InstanceListener::InstanceListener(std::unique_ptr<State> state) : state_(std::move(state)) {}

InstanceListener::~InstanceListener() { stop(); }

// Launches queued so far run on the calling thread. handler_mutex is held throughout, so one that
// arrives meanwhile waits its turn, and the handler must not call serve() itself.
void InstanceListener::serve(Handler handler) {
  std::lock_guard lock(state_->handler_mutex);
  state_->handler = std::move(handler);
  while (!state_->waiting.empty()) {
    LaunchRequest launch = std::move(state_->waiting.front());
    state_->waiting.pop_front();
    state_->handle_locked(std::move(launch));
  }
}

// Joins the thread that runs the handler, so it must be called from another thread. A second call,
// such as the destructor's after an explicit stop(), returns at once, and one made at the same
// time waits for the first.
void InstanceListener::stop() {
  std::lock_guard lock(state_->stop_mutex);
  if (state_->stopped) return;
  state_->stopped = true;
  char byte = 1;
  while (::write(state_->wake_write.get(), &byte, 1) < 0 && errno == EINTR) {
  }
  // Waits for a handler that is still running. Only after this is the listening socket closed, so
  // the thread never polls a closed descriptor.
  if (state_->acceptor.joinable()) state_->acceptor.join();
  state_->listening.reset();
  ::unlink(state_->socket_path.c_str());  // still under our lock: the socket is ours
  // Released last: once the lock is free, the next instance may bind the same path, and a later
  // unlink would remove its socket.
  state_->lock.reset();
}

const fs::path& InstanceListener::socket_path() const { return state_->socket_path; }

std::expected<fs::path, std::string> single_instance_dir(const fs::path& user_data_root) {
  std::error_code ec;
  // The folder name and so the lock depend on this path, so two spellings of one root, such as
  // with and without "/./", must come out the same.
  fs::path root = infra::canonical_path(user_data_root, ec);
  if (ec) return std::unexpected(fmt::format("Cannot resolve the user-data root {}: {}", user_data_root.string(), ec.message()));
  fs::path runtime_dir = infra::environment_value("XDG_RUNTIME_DIR").value_or("");
  // The hash keeps the socket path short: "/run/user/1000" gives 52 characters however long the
  // root is. The other folder adds 24 to the root, so there a root may have at most 83.
  fs::path dir = runtime_dir_usable(runtime_dir)
                     ? runtime_dir / ("ostrel-" + infra::sha256_hex(root.native()).substr(0, 16))
                     : root / ".instance";
  if (auto made = ensure_private_dir(dir); !made) return std::unexpected(made.error());
  return dir;
}

namespace {

// Owns the lock from here on. Each failing return destroys what was made so far and releases the
// lock.
std::expected<std::unique_ptr<InstanceListener>, std::string> start_listening(const fs::path& socket_path,
                                                                              const sockaddr_un& address,
                                                                              UniqueFd lock) {
  auto state = std::make_unique<InstanceListener::State>();
  state->socket_path = socket_path;
  // We hold the lock, so whatever socket is there was left by an instance that ended.
  if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(errno_text("Cannot remove the old instance socket", socket_path, errno));
  }
  state->listening = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!state->listening) return std::unexpected(errno_text("Cannot create a socket for", socket_path, errno));
  // bind makes the socket file and fails when one exists, hence the unlink above. From here on,
  // failing paths remove the file again.
  if (::bind(state->listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return std::unexpected(errno_text("Cannot bind the instance socket", socket_path, errno));
  }
  // The folder is closed to others already; the mode is a second fence.
  if (::chmod(socket_path.c_str(), 0600) != 0 || ::listen(state->listening.get(), 16) != 0) {
    int err = errno;
    ::unlink(socket_path.c_str());
    return std::unexpected(errno_text("Cannot listen on the instance socket", socket_path, err));
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    int err = errno;
    ::unlink(socket_path.c_str());
    return std::unexpected(errno_text("Cannot create a wake-up pipe for", socket_path, err));
  }
  state->wake_read = UniqueFd(wake[0]);
  state->wake_write = UniqueFd(wake[1]);
  state->lock = std::move(lock);
  InstanceListener::State* raw = state.get();
  try {
    // A plain pointer is enough: moving the unique_ptr leaves the State where it is, and the
    // listener's destructor joins the thread before the State goes.
    raw->acceptor = std::thread([raw] { raw->accept_loop(); });
  } catch (const std::system_error& error) {
    ::unlink(socket_path.c_str());
    return std::unexpected(fmt::format("Cannot start the instance listener: {}", error.what()));
  }
  return std::make_unique<InstanceListener>(std::move(state));
}

}  // namespace

std::expected<InstanceClaim, std::string> claim_single_instance(const fs::path& instance_dir,
                                                                const LaunchRequest& launch) {
  const fs::path socket_path = instance_dir / "instance.sock";
  const fs::path lock_path = instance_dir / "instance.lock";
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected(address.error());
  // The file is left in place on stopping; if it were removed, two processes could each lock a
  // different file of that name. O_CLOEXEC keeps the lock out of started programs, which could
  // otherwise hold it after this process ends.
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return std::unexpected(errno_text("Cannot open the instance lock", lock_path, errno));

  // The running instance may be starting (lock taken, not yet listening) or
  // stopping (no longer listening, lock not yet released): retry for a while.
  const auto deadline = std::chrono::steady_clock::now() + infra::slow_constant(10s);
  while (true) {
    // Tried again before each hand-over, so this launch takes over as soon as the other instance
    // lets go. LOCK_NB returns at once instead of waiting.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      auto listener = start_listening(socket_path, *address, std::move(lock));
      if (!listener) return std::unexpected(listener.error());
      return InstanceClaim(std::move(*listener));
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return std::unexpected(errno_text("Cannot lock", lock_path, errno));
    }
    auto handed = try_hand_over(socket_path, *address, launch);
    // Another process has the lock, so a failed hand-over is an answer of its own kind and not an
    // error of the folder.
    if (!handed) return InstanceClaim(Unanswered{handed.error()});
    if (*handed == HandOver::done) return InstanceClaim(HandedOver{});
    // Looked at after an attempt, so at least one is made; an attempt that waits for an answer can
    // itself run past the deadline.
    if (std::chrono::steady_clock::now() >= deadline) {
      return InstanceClaim(Unanswered{"The running instance does not answer at " + socket_path.string()});
    }
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace ostrel::shell
