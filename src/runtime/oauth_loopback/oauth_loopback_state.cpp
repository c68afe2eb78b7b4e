/*
 * Runs one browser sign-in attempt at a time behind a listener on the loopback address. Starting
 * binds the port, creates the attempt's secrets and wake pipe, and launches a thread that serves
 * connections one by one until one yields an outcome, the deadline passes or it is stopped. The
 * thread then emits the event, closes the port and removes its attempt from the shared state.
 * Starts and cancellations are serialised by operation_lock, which stays held while they wait for
 * the thread, so the thread must get by with the short attempt_mutex_ alone.
 */
#include "runtime/oauth_loopback/oauth_loopback_state.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

#include "infra/clock.hpp"
#include "infra/concurrency/background_thread.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/hashing.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/oauth_loopback/loopback_http.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::runtime {

// A file descriptor closed when it goes.
class UniqueFd {
 public:
  // Takes ownership of the descriptor; -1 stands for none and is never closed.
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  // Leaves -1 in the source, so that exactly one of the two objects closes the descriptor.
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    // The source is emptied before reset runs, which makes self-assignment harmless: with 5 held,
    // fd_ becomes -1, reset closes nothing and 5 is stored again.
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  // Closes the old descriptor before taking the new one. Passing the descriptor already held would
  // close it and keep its dead number.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The running listener of one attempt: its cancel token, its wake pipe (which
// a cancellation or a stop writes to, so every wait ends at once) and its thread.
struct OAuthListenerTask {
  // Marks the attempt as cancelled; the serving loop looks at it after each wait.
  std::stop_source cancel;
  // Tells the thread that the stopper handles the reporting, so it must leave without an event of
  // its own.
  std::atomic<bool> stopping = false;
  UniqueFd wake_read;
  UniqueFd wake_write;
  // Empty until the thread has been started; stop_active_listener then has nothing to wait for.
  std::optional<infra::BackgroundThread> thread;

  // The pipe is non-blocking, so this cannot hang. The result can be ignored, since a full pipe is
  // readable already. The byte is not read back, so later waits on this task end at once too.
  void wake() const {
    char byte = 1;
    [[maybe_unused]] auto wrote = ::write(wake_write.get(), &byte, 1);
  }
};

namespace {

// Covers the whole attempt, however many connections it serves.
constexpr std::chrono::seconds listener_lifetime{300};
constexpr std::chrono::seconds request_read_limit{300};
// Bounds how long a start or a cancellation can be held up by a thread that does not end.
constexpr std::chrono::seconds stop_wait_limit{3};

std::string system_error_text(int error) { return std::strerror(error); }

// Waits for `fd` to become ready for `events`, the wake pipe to be written or,
// when given, `other` to become readable, until `deadline`.
enum class Ready { fd, woken, deadline, other };
// When several things are ready at once the wake pipe wins, then fd, then other, so a stop is not
// delayed by pending traffic.
Ready wait_ready(int fd, short events, const OAuthListenerTask& task, infra::Deadline deadline, int other = -1) {
  while (true) {
    // Rounded down to whole milliseconds: with less than one left the count is 0 and the wait is
    // over. Computed afresh in each round, so interruptions do not lengthen the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - infra::SteadyClock::now());
    if (left.count() <= 0) return Ready::deadline;
    pollfd fds[3] = {{fd, events, 0}, {task.wake_read.get(), POLLIN, 0}, {other, POLLIN, 0}};
    // poll takes an int, and a larger count would be cut to a wrong, possibly negative value,
    // which means waiting forever.
    const int timeout = static_cast<int>(std::min<long long>(left.count(), std::numeric_limits<int>::max()));
    const int ready = ::poll(fds, other >= 0 ? 3 : 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (fds[1].revents != 0) return Ready::woken;
    // Any event counts, including a hang-up or socket error, which poll reports unasked; the
    // following call on fd then returns the detail.
    if (ready > 0 && fds[0].revents != 0) return Ready::fd;
    if (ready > 0 && other >= 0 && fds[2].revents != 0) return Ready::other;
  }
}

// One accepted connection, read within its own limit and given up at once
// when the listener is stopped. Until its first byte it also gives way to a
// connection waiting on the listener: a browser opens connections it never
// sends on, and one of those must not hold up the request that matters.
class SocketStream : public LoopbackStream {
 public:
  // Owns the connection but merely borrows the task and the listener's descriptor, so both must
  // outlive the stream.
  SocketStream(UniqueFd fd, const OAuthListenerTask& task, infra::Deadline read_deadline, int listener)
      : fd_(std::move(fd)), task_(task), read_deadline_(read_deadline), listener_(listener) {}

  std::expected<std::size_t, std::string> read(char* buffer, std::size_t size) override {
    // Once a byte has arrived, -1 takes the listener out of the wait, and a request that has begun
    // is no longer dropped for a newer connection.
    switch (wait_ready(fd_.get(), POLLIN, task_, read_deadline_, received_any_ ? -1 : listener_)) {
      case Ready::deadline:
        // This flag and gave_way let the handler tell these endings from other read errors without
        // comparing texts.
        timed_out = true;
        return std::unexpected(std::string("timed out"));
      case Ready::woken:
        return std::unexpected(std::string("the listener stopped"));
      case Ready::other:
        gave_way = true;
        return std::unexpected(std::string("gave way to the next connection"));
      case Ready::fd:
        break;
    }
    const auto got = ::recv(fd_.get(), buffer, size, 0);
    if (got < 0) return std::unexpected(system_error_text(errno));
    // Zero means the peer has ended its sending side; it is passed on as the end of the request
    // and does not count as data.
    if (got > 0) received_any_ = true;
    return static_cast<std::size_t>(got);
  }
  std::expected<std::size_t, std::string> write(std::string_view bytes) override {
    // Without MSG_NOSIGNAL, writing to a connection the browser has closed would raise SIGPIPE,
    // which ends the process by default.
    const auto wrote = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (wrote < 0) return std::unexpected(system_error_text(errno));
    return static_cast<std::size_t>(wrote);
  }
  std::expected<void, std::string> shutdown_send() override {
    if (::shutdown(fd_.get(), SHUT_WR) != 0) return std::unexpected(system_error_text(errno));
    return {};
  }

  bool timed_out = false;
  bool gave_way = false;

 private:
  UniqueFd fd_;
  const OAuthListenerTask& task_;
  infra::Deadline read_deadline_;
  int listener_;
  bool received_any_ = false;
};

bool is_loopback_peer(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  }
  // An address of any other family is treated as foreign and refused.
  return false;
}

std::expected<UniqueFd, std::string> bind_listener(std::uint16_t port) {
  // Close-on-exec keeps a child program from inheriting the socket and holding the port after this
  // one has closed it.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::unexpected(system_error_text(errno));
  // Lets a new attempt bind while the last one's closed connections linger;
  // a port another program listens on is still refused.
  int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, std::string(loopback_host).c_str(), &address.sin_addr);
  // errno is read while building the return value, before the descriptor's destructor calls close
  // and might change it.
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 16) != 0)
    return std::unexpected(system_error_text(errno));
  return fd;
}

// What one attempt's listener knows.
struct ListenerInputs {
  // Shared ownership keeps the state alive for clear_if_session even if the rest of the program
  // has let go of it.
  std::shared_ptr<OAuthLoopbackState> state;
  OAuthEventSink emit;
  // Identifies the attempt inside the program; unlike oauth_state it is not put into any URL.
  std::string session_id;
  std::string oauth_state;
  // Stays in the program until the token exchange; the browser sees just the challenge derived
  // from it.
  std::string code_verifier;
  std::string redirect_uri;
  std::string language;
};

// Keep serving (none) or the attempt's outcome.
std::optional<OAuthLoopbackResultEvent> handle_loopback_connection(SocketStream& stream, const sockaddr_storage& peer,
                                                                   const ListenerInputs& inputs,
                                                                   const std::stop_token& stop) {
  // Checked before a single byte is read, so a foreign peer cannot occupy the reader.
  if (!is_loopback_peer(peer)) {
    (void)write_plain_response(stream, 403, "Forbidden", "Forbidden");
    return std::nullopt;
  }
  auto line = read_http_request(stream);
  if (!line) {
    if (stream.gave_way) return std::nullopt;  // closed unanswered: it sent nothing
    // The remaining failures, among them a reset connection, a malformed line or a stop, share one
    // plain answer; the exact reason is not sent.
    if (stream.timed_out) (void)write_plain_response(stream, 408, "Request Timeout", "OAuth callback request timed out");
    else (void)write_plain_response(stream, 400, "Bad Request", "Bad request");
    return std::nullopt;
  }
  auto url = parse_request_url(line->target);
  if (!url) {
    (void)write_plain_response(stream, 400, "Bad Request", "Bad request");
    return std::nullopt;
  }
  // Comes before the paths, so another method on "/auth/callback" cannot end the attempt.
  if (line->method != "GET") {
    (void)write_plain_response(stream, 405, "Method Not Allowed", "Method not allowed");
    return std::nullopt;
  }
  // Answers the browser and ends the attempt with the same error. Page and event both pass through
  // sanitize_error, so they show the same text.
  const auto fail = [&](std::uint16_t status, const std::string& error) {
    (void)write_html_response(stream, status, "Sign-in failed", auth_failure_html_page(inputs.language, sanitize_error(error)));
    return OAuthLoopbackResultEvent::failed(error);
  };
  // The program opens this local address first; the long authorize URL is built when the browser
  // asks for it.
  if (url->path == "/auth/start") {
    bool matches = false;
    // Any state pair may match here, while validate_callback looks at the first one.
    for (const auto& [name, value] : query_pairs(*url)) matches = matches || (name == "state" && value == inputs.oauth_state);
    if (!matches) {
      (void)write_plain_response(stream, 400, "Bad Request", "Invalid sign-in state");
      return std::nullopt;
    }
    auto authorize = build_authorize_url(infra::env_config(infra::get_current_env()), inputs.oauth_state,
                                         inputs.code_verifier);
    if (!authorize) return fail(500, authorize.error());
    (void)write_redirect_response(stream, *authorize);
    // The attempt goes on: the sign-in server sends the browser back to "/auth/callback" on a new
    // connection, handled by a later round of the loop.
    return std::nullopt;
  }
  if (url->path == "/auth/callback") {
    auto code = validate_callback(*url, inputs.oauth_state);
    if (!code) return fail(400, code.error());
    // Runs on the listener thread, so further connections wait in the backlog meanwhile. The
    // redirect address and verifier must belong to the authorize request that produced the code.
    auto token = exchange_oauth_code_with_redirect_uri_impl(*code, inputs.redirect_uri, inputs.code_verifier, stop);
    if (!token) return fail(500, token.error());
    (void)write_html_response(stream, 200, "Sign-in complete", auth_success_html_page(inputs.language));
    // The outcome stands even if the success page could not be delivered, because the token has
    // already been obtained.
    return OAuthLoopbackResultEvent{.status = "succeeded", .token = std::move(*token)};
  }
  (void)write_plain_response(stream, 404, "Not Found", "Not found");
  // Side requests such as "/favicon.ico" end here and leave the attempt running.
  return std::nullopt;
}

void serve_loopback_login(UniqueFd listener, const std::shared_ptr<OAuthListenerTask>& task,
                          const ListenerInputs& inputs, const std::stop_token& stop) {
  // Set once before the loop, so connections that lead nowhere do not extend the attempt.
  const auto deadline = infra::deadline_after(infra::slow_constant(listener_lifetime));
  std::optional<OAuthLoopbackResultEvent> outcome;
  while (!outcome) {
    const Ready ready = wait_ready(listener.get(), POLLIN, *task, deadline);
    // Tested before anything else, since the stopper emits "cancelled" itself and a second event
    // must not follow. The state needs no clearing either: take_active has already removed the
    // attempt.
    if (task->stopping.load() || stop.stop_requested()) return;  // stopped: the stopper reports it
    if (ready == Ready::woken || task->cancel.stop_requested()) {
      outcome = OAuthLoopbackResultEvent::cancelled();
      break;
    }
    if (ready == Ready::deadline) {
      outcome = OAuthLoopbackResultEvent::expired();
      break;
    }
    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    UniqueFd connection(::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &peer_size, SOCK_CLOEXEC));
    // The client may have gone between poll and accept; the loop just waits for the next one.
    if (connection.get() < 0) continue;
    // A connection that sends nothing (a browser's idle pre-connection) holds the listener at most until
    // the attempt's own end, never past it.
    SocketStream stream(std::move(connection), *task,
                        std::min(deadline, infra::deadline_after(infra::slow_constant(request_read_limit))),
                        listener.get());
    outcome = handle_loopback_connection(stream, peer, inputs, stop);
    // A stop can arrive while a request is being handled, for example during the token exchange.
    // The outcome is then dropped, as the stopper has spoken for the attempt.
    if (task->stopping.load()) return;
  }
  if (inputs.emit) inputs.emit(outcome->to_json());
  // The port is released before the attempt leaves the state, so a start that finds no active
  // attempt does not run into this listener's own socket.
  listener.reset();
  inputs.state->clear_if_session(inputs.session_id);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares against max - b because a + b itself could wrap. With a = max - 5 and b = 10, a is
  // above max - 10 and the result is max, where a wrapped sum would look long expired.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

infra::OrderedJson OAuthLoopbackStartResponse::to_json() const {
  infra::OrderedJson out = infra::OrderedJson::object();
  out["start_url"] = start_url;
  out["redirect_uri"] = redirect_uri;
  out["expires_at_ms"] = expires_at_ms;
  return out;
}

OAuthLoopbackResultEvent OAuthLoopbackResultEvent::failed(std::string_view error) {
  // A blank error turns into the general failure text, so a failed event always has something to
  // show.
  return {.status = "failed", .error = sanitize_error(error)};
}

infra::OrderedJson OAuthLoopbackResultEvent::to_json() const {
  infra::OrderedJson out = infra::OrderedJson::object();
  out["status"] = status;
  // Token and error are left out when unset, not written as null.
  if (token) out["token"] = token->to_json();
  if (error) out["error"] = *error;
  return out;
}

void OAuthLoopbackState::set_active(ActiveOAuthLoopbackLogin login) {
  std::lock_guard lock(attempt_mutex_);
  active_ = std::move(login);
}

std::optional<ActiveOAuthLoopbackLogin> OAuthLoopbackState::take_active() {
  std::lock_guard lock(attempt_mutex_);
  // Takes the attempt and empties the slot under one lock, so two callers cannot both stop the
  // same attempt.
  return std::exchange(active_, std::nullopt);
}

void OAuthLoopbackState::clear_if_session(std::string_view session_id) {
  std::lock_guard lock(attempt_mutex_);
  // The session check matters when an old thread finishes late: it must not remove the attempt
  // that has since replaced its own.
  if (active_ && active_->session_id == session_id) active_.reset();
}

std::optional<OAuthLoopbackStartResponse> OAuthLoopbackState::active_response_if_valid(std::uint64_t now_ms) {
  std::lock_guard lock(attempt_mutex_);
  // The end is exclusive: with expires_at_ms at 1000, a call at 999 gets the attempt and one at
  // 1000 does not.
  if (!active_ || now_ms >= active_->expires_at_ms) return std::nullopt;
  return OAuthLoopbackStartResponse{active_->start_url, active_->redirect_uri, active_->expires_at_ms};
}

// Removes the 4 hyphens from the 36 characters of a UUID. The remaining 32 hex digits can go into
// a query unescaped, which start_url relies on.
std::string compact_uuid() {
  std::string id = infra::uuid_v4();
  std::erase(id, '-');
  return id;
}

// Expects an attempt already taken out of the state. A null emit stops it silently, as start does
// with an expired one.
std::expected<void, std::string> stop_active_listener(const ActiveOAuthLoopbackLogin& login, const OAuthEventSink* emit) {
  const auto& task = login.listener;
  if (!task) return {};
  task->cancel.request_stop();
  if (emit && *emit) (*emit)(OAuthLoopbackResultEvent::cancelled().to_json());
  // Stored before the wake, so that the thread woken by the byte finds the flag set and leaves
  // without reporting.
  task->stopping.store(true);
  task->wake();
  if (!task->thread) return {};
  // Reaches the token exchange through the stop token it was given, which the wake pipe does not
  // do.
  task->thread->request_stop();
  if (!task->thread->wait_finished(infra::deadline_after(infra::slow_constant(stop_wait_limit))))
    return std::unexpected(std::string("Timed out waiting for local OAuth listener to stop"));
  return {};
}

std::expected<OAuthLoopbackStartResponse, std::string> start_oauth_loopback_login_impl(
    const std::shared_ptr<OAuthLoopbackState>& state, const OAuthEventSink& emit,
    const std::optional<std::string>& ui_language) {
  std::lock_guard operation(state->operation_lock);
  const std::uint64_t now_ms = infra::now_unix_millis();
  // A second start during a live attempt gets the same URLs back; that attempt keeps its first
  // event sink and language.
  if (auto live = state->active_response_if_valid(now_ms)) return *live;
  // The expired listener may still hold the port, so it has to end before the new bind. If it does
  // not end in time, the start fails here.
  if (auto expired = state->take_active())
    if (auto stopped = stop_active_listener(*expired, nullptr); !stopped) return std::unexpected(stopped.error());

  const std::uint16_t port = oauth_loopback_port();
  auto listener = bind_listener(port);
  if (!listener)
    return std::unexpected(
        fmt::format("Unable to start local OAuth callback on http://{}:{}: {}", loopback_host, port, listener.error()));
  ListenerInputs inputs{.state = state, .emit = emit, .redirect_uri = oauth_loopback_redirect_uri()};
  // Fresh values for each attempt, so a callback left over from an earlier one fails the state
  // comparison.
  inputs.oauth_state = compact_uuid();
  inputs.session_id = compact_uuid();
  inputs.code_verifier = new_code_verifier();
  const std::optional<std::string_view> language =
      ui_language ? std::optional<std::string_view>(*ui_language) : std::nullopt;
  // An absent or unrecognised preference falls back to English pages.
  inputs.language = normalize_ui_language_pref(language).value_or("en");

  ActiveOAuthLoopbackLogin login{
      .session_id = inputs.session_id,
      .start_url = fmt::format("http://{}:{}/auth/start?state={}", loopback_host, port, inputs.oauth_state),
      .redirect_uri = inputs.redirect_uri,
      .expires_at_ms = saturating_add(now_ms, oauth_attempt_lifetime_ms),
      .listener = std::make_shared<OAuthListenerTask>()};
  int pipe_fds[2];
  // Both ends are non-blocking, which wake relies on, and close-on-exec.
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0)
    return std::unexpected(fmt::format("Unable to start local OAuth callback on http://{}:{}: {}", loopback_host,
                                       port, system_error_text(errno)));
  login.listener->wake_read.reset(pipe_fds[0]);
  login.listener->wake_write.reset(pipe_fds[1]);

  auto thread = infra::BackgroundThread::start(
      "OAuth sign-in listener",
      [socket = std::make_shared<UniqueFd>(std::move(*listener)), task = login.listener,
       inputs = std::move(inputs)](std::stop_token stop) mutable {
        serve_loopback_login(std::move(*socket), task, inputs, stop);
      });
  if (!thread)
    return std::unexpected(fmt::format("Unable to start local OAuth callback on http://{}:{}: {}", loopback_host,
                                       port, thread.error()));
  // Stored before the attempt becomes active, so whoever takes it from the state also finds the
  // thread to wait for.
  login.listener->thread = std::move(*thread);
  // Copied out first, because the next line moves login away.
  OAuthLoopbackStartResponse response{login.start_url, login.redirect_uri, login.expires_at_ms};
  state->set_active(std::move(login));
  return response;
}

std::expected<void, std::string> cancel_oauth_loopback_login_impl(OAuthLoopbackState& state,
                                                                  const OAuthEventSink& emit) {
  std::lock_guard operation(state.operation_lock);
  auto login = state.take_active();
  // Cancelling with nothing active succeeds and emits no event.
  if (!login) return {};
  return stop_active_listener(*login, &emit);
}

}  // namespace ostrel::runtime
