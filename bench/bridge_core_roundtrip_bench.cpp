// The bridge's round trip as a client outside the program sees it: the built
// `ostrel --headless` answering `get_log_profile` (the cheapest command it
// has: a name held in memory) over its WebSocket, beside the same call's bytes
// echoed by a minimal C WebSocket echo over loopback (websocket_echo_server.c),
// interleaved in the same rounds. The client is a blocking socket with
// TCP_NODELAY on one connection per server: one masked frame out, then the
// whole answer frame read (events the core sends meanwhile are passed over).
// Counters: core_p50_us / core_p99_us, echo_p50_us / echo_p99_us, and ratio
// (core p50 over echo p50); goal: at most 1.5.
//
// BRIDGE_BASE_PROGRAM=<another build's ostrel> times that program too in the
// same rounds (base_p50_us, base_ratio), for a before and after side by side.
//
// Figures of this round (15 cores shared, RelWithDebInfo, taskset -c 6-8, the
// base commit's build as BRIDGE_BASE_PROGRAM, 5 runs each):
//   load 4.7-5.5: echo p50 35-43 us (median 37.0); ratio before 1.37-1.67
//     (median 1.54), after 1.31-1.59 (median 1.44); core p50 2-4 us lower in
//     every run (before 48-63 us, after 46-60 us).
//   load 2.4-3.4: echo p50 24-30 us (median 25.8); ratio before 1.24-1.59
//     (median 1.47), after 1.20-1.52 (median 1.35).
// Where a round trip goes (p50 at load 13, from stamps in a test build, before
// this round's change): the call's way in to the handler 16.9 us (the echo's
// 14.0: an epoll wake-up, then its own receive and the WebSocket layer's frame
// read), the JSON parse 1.6, the call's closures 0.9, dispatch and command
// 0.9, the answer's text 0.5, its write 11.5 (the echo's send 9.4), the
// client's wake-up after it 3.8 (echo 4.1).
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "infra/process/process.hpp"
#include "support/headless_app.hpp"
#include "support/test_paths.hpp"

namespace {

using namespace std::chrono_literals;

// One WebSocket client connection on a blocking socket; frames are never fragmented.
class RawWebSocket {
 public:
  explicit RawWebSocket(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot connect to port " + std::to_string(port));
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string request = "GET /bridge HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    send_all(request.data(), request.size());
    std::size_t head_end;
    while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) receive();
    if (!buffer_.starts_with("HTTP/1.1 101")) throw std::runtime_error("upgrade refused: " + buffer_.substr(0, head_end));
    start_ = head_end + 4;
  }
  ~RawWebSocket() { ::close(fd_); }
  RawWebSocket(const RawWebSocket&) = delete;
  RawWebSocket& operator=(const RawWebSocket&) = delete;

  void send_text(std::string_view text) {
    frame_.assign({'\x81'});
    if (text.size() < 126) {
      frame_.push_back(static_cast<char>(0x80 | text.size()));
    } else {
      frame_.push_back(static_cast<char>(0x80 | 126));
      frame_.push_back(static_cast<char>(text.size() >> 8));
      frame_.push_back(static_cast<char>(text.size() & 0xff));
    }
    mask_ = mask_ * 1103515245u + 12345u;
    char mask[4];
    std::memcpy(mask, &mask_, 4);
    frame_.insert(frame_.end(), mask, mask + 4);
    for (std::size_t i = 0; i < text.size(); ++i) frame_.push_back(static_cast<char>(text[i] ^ mask[i % 4]));
    send_all(frame_.data(), frame_.size());
  }

  // The next frame's payload, read whole.
  std::string_view read_frame() {
    start_ += last_size_;
    need(2);
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(buffer_[start_ + i]); };
    if ((byte(0) & 0x80) == 0 || (byte(1) & 0x80) != 0) throw std::runtime_error("unexpected frame");
    std::size_t size = byte(1) & 0x7f, header = 2;
    if (size == 126) {
      need(4);
      size = std::size_t{byte(2)} << 8 | byte(3);
      header = 4;
    } else if (size == 127) {
      need(10);
      size = 0;
      for (std::size_t i = 2; i < 10; ++i) size = size << 8 | byte(i);
      header = 10;
    }
    need(header + size);
    last_size_ = header + size;
    return std::string_view(buffer_).substr(start_ + header, size);
  }

 private:
  void send_all(const char* data, std::size_t size) {
    while (size > 0) {
      auto sent = ::send(fd_, data, size, MSG_NOSIGNAL);
      if (sent <= 0) throw std::runtime_error("send failed");
      data += sent;
      size -= static_cast<std::size_t>(sent);
    }
  }
  void receive() {
    char chunk[65536];
    auto got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) throw std::runtime_error("the server closed the connection");
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
  // Makes `size` bytes from start_ available, dropping what was read before.
  void need(std::size_t size) {
    if (start_ > 0 && buffer_.size() - start_ < size) {
      buffer_.erase(0, start_);
      start_ = 0;
    }
    while (buffer_.size() - start_ < size) receive();
  }

  int fd_ = -1;
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t last_size_ = 0;
  std::string frame_;
  std::uint32_t mask_ = 0x9e3779b9u;
};

// The C echo, started as a program of its own.
class EchoServer {
 public:
  EchoServer() {
    ostrel::infra::ProcessSpec spec;
    spec.program = (ostrel::test::build_dir() / "bench" / "websocket_echo_server").string();
    spec.die_with_parent = true;
    ostrel::infra::ChildOutputHandlers handlers;
    handlers.on_stdout = [this](std::string_view chunk) {
      std::lock_guard lock(mutex_);
      output_.append(chunk);
      changed_.notify_all();
    };
    auto child = ostrel::infra::ChildProcess::spawn(spec, std::move(handlers));
    if (!child) throw std::runtime_error(child.error());
    child_.emplace(std::move(*child));
    const std::string marker = "listening on http://127.0.0.1:";
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 10s, [&] { return output_.find('/', marker.size()) != std::string::npos; }))
      throw std::runtime_error("the echo server printed no address");
    std::from_chars(output_.data() + marker.size(), output_.data() + output_.size(), port_);
  }
  std::uint16_t port() const { return port_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  std::uint16_t port_ = 0;
  std::optional<ostrel::infra::ChildProcess> child_;
};

// A running core and its connection, the window token sent.
struct Core {
  explicit Core(std::filesystem::path program) : app(ostrel::test::HeadlessApp::Options{.program = std::move(program)}) {
    socket.send_text(R"({"token":")" + app.token() + R"("})");
  }
  ostrel::test::HeadlessApp app;
  RawWebSocket socket{app.port()};
  std::int64_t next_id = 1;
  std::vector<double> micros;
};

std::string call_text(std::int64_t id) {
  return R"({"id":)" + std::to_string(id) + R"(,"cmd":"get_log_profile","args":{}})";
}

double core_round_trip_us(Core& core) {
  const std::int64_t id = core.next_id++;
  const std::string call = call_text(id);
  const std::string answer_start = R"({"id":)" + std::to_string(id) + ",";
  auto start = std::chrono::steady_clock::now();
  core.socket.send_text(call);
  std::string_view frame;
  do frame = core.socket.read_frame();
  while (frame.starts_with(R"({"event":)"));
  auto end = std::chrono::steady_clock::now();
  if (!frame.starts_with(answer_start) || frame.find(R"("ok":true)") == std::string_view::npos)
    throw std::runtime_error("unexpected answer: " + std::string(frame));
  return std::chrono::duration<double, std::micro>(end - start).count();
}

double echo_round_trip_us(RawWebSocket& echo, const std::string& call) {
  auto start = std::chrono::steady_clock::now();
  echo.send_text(call);
  auto frame = echo.read_frame();
  auto end = std::chrono::steady_clock::now();
  if (frame != call) throw std::runtime_error("the echo answered other bytes");
  return std::chrono::duration<double, std::micro>(end - start).count();
}

double percentile(std::vector<double> values, std::size_t per_cent) {
  std::ranges::sort(values);
  return values[values.size() * per_cent / 100];
}

}  // namespace

static void BM_CoreBridgeRoundTrip(benchmark::State& state) {
  EchoServer echo_server;
  RawWebSocket echo(echo_server.port());
  std::vector<Core*> cores;
  Core core(ostrel::test::ostrel_executable());
  cores.push_back(&core);
  std::optional<Core> base;
  if (const char* program = std::getenv("BRIDGE_BASE_PROGRAM")) cores.push_back(&base.emplace(program));
  // The start-up's deferred work (the runtime's copy and the like) is over by then.
  std::this_thread::sleep_for(3s);
  const std::string call = call_text(1'000'000);
  for (int i = 0; i < 2000; ++i) {
    echo_round_trip_us(echo, call);
    for (auto* c : cores) core_round_trip_us(*c);
  }
  // Every core call follows an echo call, as a driver alternating the two
  // servers sees it (a core call right after a core call comes back faster,
  // which would flatter it). With a second core the two take turns going first.
  std::vector<double> echo_micros;
  for (auto _ : state) {
    for (auto* c : cores) {
      echo_micros.push_back(echo_round_trip_us(echo, call));
      c->micros.push_back(core_round_trip_us(*c));
    }
    std::ranges::reverse(cores);
  }
  const double echo_p50 = percentile(echo_micros, 50);
  state.counters["echo_p50_us"] = echo_p50;
  state.counters["echo_p99_us"] = percentile(echo_micros, 99);
  state.counters["core_p50_us"] = percentile(core.micros, 50);
  state.counters["core_p99_us"] = percentile(core.micros, 99);
  state.counters["ratio"] = percentile(core.micros, 50) / echo_p50;
  if (base) {
    state.counters["base_p50_us"] = percentile(base->micros, 50);
    state.counters["base_p99_us"] = percentile(base->micros, 99);
    state.counters["base_ratio"] = percentile(base->micros, 50) / echo_p50;
  }
}
BENCHMARK(BM_CoreBridgeRoundTrip)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);
